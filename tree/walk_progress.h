#pragma once
// How far the walk has got, for a display of its progress while it runs. Off
// unless asked for, so that a walk nobody watches pays one load per directory.

#include "frontend/byte_total.h"
#include "platform/path_form.h"

#include <cstdint>

struct WalkProgress {
    std::int64_t directories; // listed to their end
    std::int64_t entries;     // in those directories
    std::uint64_t bytes;      // of those entries (stops at 2^64 - 1)
};

// From now on the walkers count what they list and hand out their paths.
void count_walk_progress();

// A walker listed a directory of entries holding bytes.
void note_directory_listed(std::int64_t entries, ByteTotal bytes);

// A walker is about to list the directory at path: the next walker to get
// here after ask_for_walked_path keeps its path for walk_progress_so_far.
void offer_walked_path(const char *path);
void ask_for_walked_path();

// What was counted so far; copies the last path kept into path ("" if none).
WalkProgress walk_progress_so_far(char (&path)[PATH_BUFFER_SIZE]);
