#pragma once

#include "frontend/byte_total.h"

#include <cstddef>

// Room for the largest value (2^128 - 1 bytes: 33 integer digits) with its terminator.
inline constexpr std::size_t MEGABYTES_TEXT_SIZE = 40;

// Writes bytes / BYTES_PER_MB with two decimals. The double quotient is first
// rounded to 16 significant digits, then to two decimals, each time with halves
// rounded up, so that exact halves such as 0.125 show as 0.13.
void format_megabytes(ByteTotal bytes, char (&text)[MEGABYTES_TEXT_SIZE]);
