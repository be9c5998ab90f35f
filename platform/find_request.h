#pragma once
// The checks a listing layer makes of a DosFindFirst call before it touches the
// file system; the same on every platform.

#include "dos_find.h"

#include <cstddef>

// NO_ERROR when the handle is HDIR_SYSTEM, the level FIL_STANDARDL, the buffer
// holds a FILEFINDBUF3L and one entry is asked for; else the result to give.
APIRET check_find_arguments(const char *pattern, PHDIR handle, const void *find_buffer, ULONG buffer_length,
                            PULONG entry_count, ULONG info_level);

// NO_ERROR and the length of the directory part when the pattern is a directory
// (empty, or ending in a separator) followed by SEARCH_ALL_NAMES; else
// ERROR_INVALID_PARAMETER.
APIRET split_search_pattern(const char *pattern, std::size_t &directory_length);
