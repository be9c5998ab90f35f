#pragma once

#include <cstddef>
#include <cstdint>

// Room for the largest value (2^64 - 1 bytes) with its terminator.
inline constexpr std::size_t MEGABYTES_TEXT_SIZE = 24;

// Writes bytes / BYTES_PER_MB with two decimals. The double quotient is first
// rounded to 16 significant digits, then to two decimals, each time with halves
// rounded up, so that exact halves such as 0.125 show as 0.13.
void format_megabytes(std::uint64_t bytes, char (&text)[MEGABYTES_TEXT_SIZE]);
