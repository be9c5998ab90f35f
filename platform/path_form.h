#pragma once
// How this platform writes paths. The program builds, extends and shortens paths
// only with these values, so it carries no platform conditionals of its own.
// The build puts the platform's own header path_form_values.h (platform/posix/form/
// or platform/windows/form/) on the include path: the separator, PATH_BUFFER_SIZE
// (the largest path the platform accepts, terminator included) and
// NAME_BUFFER_SIZE (room for one entry name with its terminator).

#include <path_form_values.h>

#include <cstddef>

// A directory is searched with its path followed by this pattern.
inline constexpr char SEARCH_ALL_NAMES[] = "*.*";

// The longest directory path (final separator included) that still leaves room
// for the search pattern and the terminator in a path buffer.
inline constexpr std::size_t MAX_DIRECTORY_PATH_LENGTH = PATH_BUFFER_SIZE - sizeof SEARCH_ALL_NAMES;

// Where the walk starts when the current directory cannot be named.
inline constexpr char CURRENT_DIRECTORY_PATH[] = {'.', PATH_SEPARATOR, '\0'};

// The separator as a text of its own, for output written in pieces.
inline constexpr char PATH_SEPARATOR_TEXT[] = {PATH_SEPARATOR, '\0'};
