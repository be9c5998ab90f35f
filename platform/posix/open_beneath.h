#pragma once

// Opens relative (a path of directories, each followed by a separator) below
// the directory anchor (a descriptor, or AT_FDCWD) for listing, one component
// at a time and without following any link. Gives the descriptor, or -1 with
// errno set.
int open_beneath_one_by_one(int anchor, const char *relative);
