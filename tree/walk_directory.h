#pragma once

#include "frontend/byte_total.h"
#include "platform/path_form.h"
#include "tree/subdir_list.h"

#include <atomic>
#include <cstdint>

struct Walker;

// Entries counted in all directories searched so far, by every walker.
extern std::atomic<std::int64_t> total_entries;

// Walks the directory whose path, ending in a separator and at most
// MAX_DIRECTORY_PATH_LENGTH long, stands in path: writes a row for it after the
// rows of everything below it (or the invalid-directory message when it cannot
// be searched) and gives back the bytes of the directory and everything below
// it. The buffer is extended in place for each subdirectory and holds the
// directory's path again on return, so a walk of any depth needs one path
// buffer. Other walkers may take subtrees of it meanwhile (tree/walkers.h).
ByteTotal walk_directory(Walker &walker, char (&path)[PATH_BUFFER_SIZE]);

// Walks the count subdirectories of subdirs (not empty), in order, below the
// directory whose path is the first length bytes of path; gives their bytes.
// The list's nodes are released as they are walked.
ByteTotal walk_subdirectories(Walker &walker, char (&path)[PATH_BUFFER_SIZE], std::size_t length,
                              SubdirList subdirs, std::size_t count);
