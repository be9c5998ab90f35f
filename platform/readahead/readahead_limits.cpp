#include "platform/readahead/readahead_limits.h"

namespace read_ahead {

const std::size_t REQUEST_COUNT = MOST_REQUESTS;
const std::size_t BATCH_CAPACITY = LARGEST_BATCH;
const std::size_t RECORD_COUNT = 1 << 16;
const std::size_t SCHEDULE_WINDOW = 128;

} // namespace read_ahead
