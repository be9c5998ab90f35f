#pragma once
// Opening directories of a walk relative to directories opened before.

#include <cstddef>

// Opens the directory with the given path (length characters) for listing,
// relative to its deepest anchored ancestor when there is one; below an anchor
// no symbolic link is followed. Gives the descriptor, or -1 with errno set.
int open_directory(const char *directory, std::size_t length);

// Takes over the descriptor of a directory whose listing is done and keeps it
// as the deepest anchor (or closes it when it cannot serve as one).
void anchor_directory(int directory, const char *path, std::size_t length);
