#pragma once

#include "platform/path_form.h"

// Settles where the walk starts: the one argument when there is exactly one,
// else the current directory (or CURRENT_DIRECTORY_PATH when it has no name),
// always ending in a separator. Returns false when the argument names no
// directory that fits a path buffer: it is empty or too long.
bool settle_start_path(char (&start_path)[PATH_BUFFER_SIZE], int argc, const char *const *argv);

// The separator that settle_start_path appends to path: PATH_SEPARATOR_TEXT,
// or "" when path is empty or already ends in a separator.
const char *missing_final_separator(const char *path);
