/*
 * Sets the read-ahead's budgets, those for requests and batches at their upper bounds.
 */
#include "platform/readahead/readahead_limits.h"

namespace read_ahead {

const std::size_t REQUEST_COUNT = MOST_REQUESTS;
const std::size_t SMALL_BATCH_CAPACITY = SMALL_BATCH;
const std::size_t MEDIUM_BATCH_CAPACITY = MEDIUM_BATCH;
const std::size_t LARGE_BATCH_CAPACITY = LARGEST_BATCH;
const std::size_t LARGE_BATCH_COUNT = MOST_LARGE_BATCHES;
// 65,536 records, of which directories listed ahead may use 32,768.
const std::size_t RECORD_COUNT = 1 << 16;
const std::size_t SCHEDULE_WINDOW = 256;

} // namespace read_ahead
