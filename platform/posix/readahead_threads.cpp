// The read-ahead's threads over POSIX threads.

#include "platform/readahead/directory_lister.h"

#include <pthread.h>
#include <sched.h>

namespace read_ahead {
namespace {

// Workers list one batch at a time and do not recurse.
constexpr std::size_t WORKER_STACK_SIZE = 256 * 1024;

struct ThreadStart {
    void (*body)(std::size_t);
    std::size_t slot;
};

pthread_t threads[MAX_READ_AHEAD_THREADS];
ThreadStart starts[MAX_READ_AHEAD_THREADS];

// A worker woken for a request must not take the processor from the walk's
// thread, which hands out the requests and delivers what they listed: cold,
// with both processors busy examining, the walk waited more for a processor
// than it ran, and the workers then waited for it. As batch threads they give
// way; where the hint is refused they run as before.
void give_way_to_the_walk()
{
    const sched_param parameters{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameters);
}

void *run(void *start)
{
    const auto *thread = static_cast<const ThreadStart *>(start);
    give_way_to_the_walk();
    thread->body(thread->slot);
    return nullptr;
}

} // namespace

bool start_read_ahead_thread(std::size_t slot, void (*body)(std::size_t slot))
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    starts[slot] = {body, slot};
    const bool started = pthread_attr_setstacksize(&attributes, WORKER_STACK_SIZE) == 0 &&
                         pthread_create(&threads[slot], &attributes, run, &starts[slot]) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

void join_read_ahead_thread(std::size_t slot)
{
    pthread_join(threads[slot], nullptr);
}

} // namespace read_ahead
