// A test order for the read-ahead's workers: none. The walk then opens and
// lists every directory itself, below its parent's descriptor or by its path,
// however long it stalls; tests use it to reach those opens at a moment they choose.

#include "platform/posix/readahead_state.h"

namespace read_ahead {

Job *pick_job_for_worker()
{
    return nullptr;
}

} // namespace read_ahead
