// Budgets small enough that ordinary test trees use them up: few requests with
// batches of two entries or so, few records, a short window.

#include "platform/readahead/readahead_limits.h"

namespace read_ahead {

const std::size_t REQUEST_COUNT = 4;
const std::size_t SMALL_BATCH_CAPACITY = SMALLEST_BATCH;
const std::size_t MEDIUM_BATCH_CAPACITY = SMALLEST_BATCH;
const std::size_t LARGE_BATCH_CAPACITY = SMALLEST_BATCH + MAX_PACKED_ENTRY_SIZE;
const std::size_t LARGE_BATCH_COUNT = 1;
const std::size_t RECORD_COUNT = 24;
const std::size_t SCHEDULE_WINDOW = 6;

} // namespace read_ahead
