#pragma once
// Independent reasoning about the MB text and the path folding, for tests.

#include "frontend/byte_total.h"

#include <cstdint>
#include <string>
#include <vector>

// bytes / 1,024,000 as the exact decimal expansion of the double quotient,
// rounded half up to 16 significant digits and then to two decimals.
std::string expected_megabytes(ByteTotal bytes);

// The characters of a UTF-8 text: a lead byte with its continuation bytes.
std::vector<std::string> characters(const std::string &text);

// The folding of a path to limit characters, one step after the other.
std::string folded_step_by_step(const std::string &path, unsigned limit);
