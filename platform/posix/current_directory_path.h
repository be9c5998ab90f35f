#pragma once
// The current directory as the walk may start from it.

#include <cstddef>

// Whether path (length bytes) is the absolute path DosQueryCurrentDir gave for
// the current directory: the walk then opens it through the process's own hold
// on it, not from the root again, since a directory on the way may be closed
// to this user.
bool names_current_directory(const char *path, std::size_t length);
