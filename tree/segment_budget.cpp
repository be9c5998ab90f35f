#include "tree/segments.h"

// Rows of subtrees finished ahead of their turn: 2 MiB holds some 25,000 rows,
// more than the stolen subtrees of a tree of 20,000 directories ever held in the bench.
const std::size_t SEGMENT_BUDGET = 2 * 1024 * 1024;
