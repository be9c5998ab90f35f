#pragma once
// The text of the line that shows how far the walk has got.

#include "platform/path_form.h"
#include "tree/walk_progress.h"

#include <cstddef>

// Room for the counts and a whole path.
inline constexpr std::size_t PROGRESS_TEXT_SIZE = PATH_BUFFER_SIZE + 128;

// Writes the counts of progress and the path (control characters masked in
// place; its beginning left out when it is too long) as one line of fewer
// characters than width, so that it never wraps on a terminal that wide.
// Gives its length in bytes.
std::size_t format_progress_text(char (&line)[PROGRESS_TEXT_SIZE], unsigned width, const WalkProgress &progress,
                                 char (&path)[PATH_BUFFER_SIZE]);
