#include "tree/segments.h"

// Two chunks: the rows of any stolen subtree of a test tree pass it, so walkers wait for the head.
const std::size_t SEGMENT_BUDGET = 2 * ROW_CHUNK_SIZE;
