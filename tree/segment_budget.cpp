#include "tree/segments.h"

// Rows of subtrees finished ahead of their turn: 512 KiB holds some 6,000
// rows. Walkers seldom wait for it on the bench's trees, and a tree walked
// keeps resident memory near du's (bench/README.md has the figures).
const std::size_t SEGMENT_BUDGET = 512 * 1024;
