#pragma once
// The budgets of the read-ahead. The program's values stand in
// readahead_limits.cpp; a test build links smaller ones to drive the read-ahead
// to its limits on small trees.

#include "platform/readahead/packed_entry.h"

#include <cstddef>

namespace read_ahead {

// Requests: small records, as many as enough listings in flight need where each
// of them waits for the file system. A request that lists holds a batch of
// listed entries from the moment it is submitted until the walk has delivered
// them, so that the batches bound the memory of everything listed ahead: a
// small one for each request (most directories fit in it whole) and a few
// large ones for listings that are known to go on. Each large batch is one trip
// through the walk: with 16 KiB ones, a cold walk of one directory of 200,000
// files took a few percent longer. Cold, nearly every request holds a small
// batch waiting for the walk, and the pages they touch were most of the
// process's own memory: 1.5 KiB still holds a directory of some fifty entries
// whole, while 1 KiB sent one directory of /usr in thirty to a second trip.
// Where a name may take more bytes than that allows twice (Windows), 2 KiB.
inline constexpr std::size_t MOST_REQUESTS = 256;
inline constexpr std::size_t SMALLEST_BATCH = 2 * MAX_PACKED_ENTRY_SIZE + 64;
inline constexpr std::size_t SMALL_BATCH = SMALLEST_BATCH <= 1536 ? 1536 : 2 * 1024;
inline constexpr std::size_t LARGEST_BATCH = 64 * 1024;
inline constexpr std::size_t MOST_LARGE_BATCHES = 32;
// Where most first listings go on past a small batch (a tree of directories of
// a hundred files each), they are read into medium ones: one trip instead of three.
inline constexpr std::size_t MEDIUM_BATCH = 4 * 1024;
// A listing of up to some fifteen entries, once complete, is kept in this much.
inline constexpr std::size_t TINY_BATCH = 512;
static_assert(TINY_BATCH < SMALLEST_BATCH && SMALL_BATCH <= MEDIUM_BATCH && MEDIUM_BATCH <= LARGEST_BATCH);
extern const std::size_t REQUEST_COUNT;        // at most MOST_REQUESTS, at least 2
extern const std::size_t SMALL_BATCH_CAPACITY; // at most SMALL_BATCH, at least SMALLEST_BATCH
extern const std::size_t MEDIUM_BATCH_CAPACITY; // at most MEDIUM_BATCH, at least SMALL_BATCH_CAPACITY
extern const std::size_t LARGE_BATCH_CAPACITY; // at most LARGEST_BATCH, at least SMALL_BATCH_CAPACITY
extern const std::size_t LARGE_BATCH_COUNT;    // at most MOST_LARGE_BATCHES

// Predicted directories (a record each, with its name) at most; a directory
// whose subdirectories find no more room has the rest listed by the walk itself.
extern const std::size_t RECORD_COUNT;

// Workers open only directories among the schedule's first SCHEDULE_WINDOW, so
// that they stay close to the walk in its order.
extern const std::size_t SCHEDULE_WINDOW;

} // namespace read_ahead
