#pragma once
// Paths on POSIX systems: one root, '/' between components, bytes as the file
// system holds them.

#include <cstddef>

inline constexpr char PATH_SEPARATOR = '/';

// PATH_MAX.
inline constexpr std::size_t PATH_BUFFER_SIZE = 4096;

// NAME_MAX bytes and the terminator.
inline constexpr std::size_t NAME_BUFFER_SIZE = 256;
