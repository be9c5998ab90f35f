// Workers open directories in the order the walk will ask for them: the first
// job of the schedule's window that can be opened, passing over its head,
// which the walk lists itself when it gets there (where a chain of first
// subdirectories leaves the workers nothing else to do, handing each directory
// to a worker and waiting for it would cost more than listing it). A test
// build links a different order here to show that the report does not depend on it.

#include "platform/posix/readahead_state.h"

namespace read_ahead {

Job *pick_job_for_worker()
{
    if (schedule_head == nullptr)
        return nullptr;
    std::size_t position = 1;
    for (Job *job = schedule_head->next; job != nullptr && position < SCHEDULE_WINDOW; job = job->next, ++position)
        if (can_be_opened_by_worker(*job))
            return job;
    return nullptr;
}

} // namespace read_ahead
