#pragma once
// Opening directories for searches. The first directory searched is the start
// of the walk, opened as the user named it; every later one below it is opened
// without following a link at any depth: relative to its parent when the
// calling thread still holds the parent open from its own last searches, else
// by its path below the start. A thread keeps the directories of its last few
// searches open while its next ones go below them, so that a walk down a deep
// tree opens each directory relative to its parent.

#include "platform/listing/directory_lister.h"

#include <cstddef>

namespace listing {

// Opens the directory of path (length bytes, empty or ending in a separator).
// When the process has no handle left, waits for one of the other searches to
// give its directory back; fails with ERROR_TOO_MANY_OPEN_FILES only when no
// other is open.
APIRET open_for_search(const char *path, std::size_t length, OpenDirectory *&opened);

// The search of path, which open_for_search opened, is over: its directory is
// kept for the calling thread's next searches below it, or closed.
void done_with_directory(const char *path, std::size_t length, OpenDirectory *directory);

} // namespace listing
