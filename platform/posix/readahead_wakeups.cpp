// Who waits for what, so that an event wakes only a thread that waits for it:
// idle workers for jobs, workers for chunks, the walk for its listing.

#include "platform/posix/readahead_state.h"

namespace read_ahead {
namespace {

pthread_cond_t work_available = PTHREAD_COND_INITIALIZER;
pthread_cond_t chunks_available = PTHREAD_COND_INITIALIZER;
pthread_cond_t walk_may_go_on = PTHREAD_COND_INITIALIZER;
std::size_t idle_workers = 0;
std::size_t wakeups_pending = 0; // signalled idle workers that have not woken yet
std::size_t workers_waiting_for_chunks = 0;
bool walk_waiting = false;

} // namespace

void wake_a_worker()
{
    if (idle_workers > wakeups_pending) {
        ++wakeups_pending;
        pthread_cond_signal(&work_available);
    }
}

void wake_all_workers()
{
    if (idle_workers > 0) {
        wakeups_pending = idle_workers;
        pthread_cond_broadcast(&work_available);
    }
}

void wake_chunk_waiters()
{
    if (workers_waiting_for_chunks > 0)
        pthread_cond_broadcast(&chunks_available);
}

void wake_the_walk()
{
    if (walk_waiting)
        pthread_cond_signal(&walk_may_go_on);
}

void wait_for_work()
{
    ++idle_workers;
    pthread_cond_wait(&work_available, &lock);
    --idle_workers;
    if (wakeups_pending > 0)
        --wakeups_pending;
}

void wait_for_chunks()
{
    ++workers_waiting_for_chunks;
    pthread_cond_wait(&chunks_available, &lock);
    --workers_waiting_for_chunks;
}

void wait_as_the_walk()
{
    walk_waiting = true;
    pthread_cond_wait(&walk_may_go_on, &lock);
    walk_waiting = false;
}

} // namespace read_ahead
