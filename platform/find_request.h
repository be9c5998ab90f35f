#pragma once
// The checks a listing layer makes of a DosFindFirst call before it touches the
// file system; the same on every platform.

#include "dos_find.h"

#include <cstddef>

// The opening of every DosFindFirst, before it touches the file system: checks
// the call (the handle HDIR_SYSTEM or HDIR_CREATE, the level FIL_STANDARDL, a
// buffer that holds a FILEFINDBUF3L, one entry asked for) and the pattern: a
// directory (empty, or ending in a separator) followed by SEARCH_ALL_NAMES.
// Gives NO_ERROR and the length of the directory part, or the result to return.
APIRET accept_find_request(const char *pattern, PHDIR handle, const void *find_buffer, ULONG buffer_length,
                           PULONG entry_count, ULONG info_level, std::size_t &directory_length);
