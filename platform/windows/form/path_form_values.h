#pragma once
// Paths on Windows: drive letters, '\' between components. The program holds
// them in UTF-8; the system takes them in UTF-16, at most 32,767 units in the
// extended-length form, and one UTF-16 unit needs at most three UTF-8 bytes.

#include <cstddef>

inline constexpr char PATH_SEPARATOR = '\\';

// The longest path Windows accepts, in UTF-16 units, terminator included.
inline constexpr std::size_t WIDE_PATH_BUFFER_SIZE = 32768;

inline constexpr std::size_t UTF8_BYTES_PER_UTF16_UNIT = 3;

inline constexpr std::size_t PATH_BUFFER_SIZE = UTF8_BYTES_PER_UTF16_UNIT * WIDE_PATH_BUFFER_SIZE;

// A listed name has fewer than MAX_PATH (260) UTF-16 units.
inline constexpr std::size_t NAME_BUFFER_SIZE = UTF8_BYTES_PER_UTF16_UNIT * 260;
