#pragma once
// The budgets of the read-ahead. The program's values stand in
// readahead_limits.cpp; a test build links smaller ones to drive the read-ahead
// to its limits on small trees.

#include "platform/readahead/packed_entry.h"

#include <cstddef>

namespace read_ahead {

// Requests: each holds one batch of listed entries from the moment it is
// submitted until the walk has delivered them, so that their number and the
// batch size bound the memory of everything listed ahead.
inline constexpr std::size_t MOST_REQUESTS = 64;
inline constexpr std::size_t LARGEST_BATCH = 16 * 1024;
extern const std::size_t REQUEST_COUNT;   // at most MOST_REQUESTS, at least 2
extern const std::size_t BATCH_CAPACITY;  // at most LARGEST_BATCH, at least SMALLEST_BATCH
inline constexpr std::size_t SMALLEST_BATCH = 2 * MAX_PACKED_ENTRY_SIZE + 64;

// Predicted directories (a record each, with its name) at most; a directory
// whose subdirectories find no more room has the rest listed by the walk itself.
extern const std::size_t RECORD_COUNT;

// Workers open only directories among the schedule's first SCHEDULE_WINDOW, so
// that they stay close to the walk in its order.
extern const std::size_t SCHEDULE_WINDOW;

} // namespace read_ahead
