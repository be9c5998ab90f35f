#pragma once
// Opening directories of a walk by their paths, relative to directories opened
// before (anchors), so that nothing below the start directory is resolved
// through a symbolic link and deep paths are not resolved from the root again.
// Used from the walk's thread only.

#include <cstddef>

// Opens the directory with the given path (length characters, ending in a
// separator) for listing, relative to its deepest anchored ancestor when there
// is one; below an anchor no symbolic link is followed. Gives the descriptor,
// or -1 with errno set.
int open_directory(const char *directory, std::size_t length);

// Takes over the descriptor of a directory whose listing is done and keeps it
// as the deepest anchor (or closes it when it cannot serve as one).
void anchor_directory(int directory, const char *path, std::size_t length);

// Whether an anchor lies on the directory's path (or is the directory itself).
bool is_below_anchor(const char *directory, std::size_t length);

// Anchors the process's current directory for its absolute path (ending in a
// separator): the walk then reaches it the way the process can, not from the root.
void anchor_current_directory(const char *path, std::size_t length);

// Closes every anchor but the shallowest, when descriptors run out.
void release_anchors();

// Opens relative (a path of directories, each followed by a separator) below
// anchor one component at a time without following links; the way taken where
// the kernel refuses openat2.
int open_beneath_one_by_one(int anchor, const char *relative);
