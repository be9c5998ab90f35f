// A test order for the read-ahead's workers: the last job of the schedule that
// can be opened, the schedule's head included, so that listings finish in
// nearly the reverse of the order the walk asks for them. At the end it says on standard error how often a worker took a job out
// of the walk's order, so that a test can tell the order really was upset.

#include "platform/posix/readahead_state.h"

#include <cstdio>
#include <cstdlib>

namespace read_ahead {
namespace {

unsigned long out_of_order = 0;

void report_out_of_order()
{
    std::fprintf(stderr, "read-ahead jobs taken out of the walk's order: %lu\n", out_of_order);
}

Job *last_that_can_be_opened(Job **first)
{
    Job *last = nullptr;
    *first = nullptr;
    for (Job *job = schedule_head; job != nullptr; job = job->next)
        if (can_be_opened_by_worker(*job)) {
            if (*first == nullptr)
                *first = job;
            last = job;
        }
    return last;
}

} // namespace

Job *pick_job_for_worker()
{
    static const bool registered = std::atexit(report_out_of_order) == 0;
    (void)registered;
    Job *first = nullptr;
    Job *last = last_that_can_be_opened(&first);
    if (last != first)
        ++out_of_order;
    return last;
}

} // namespace read_ahead
