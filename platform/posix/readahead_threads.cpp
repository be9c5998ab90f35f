// The read-ahead's threads over POSIX threads.

#include "platform/readahead/directory_lister.h"

#include <pthread.h>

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

void *run(void *start)
{
    const auto *thread = static_cast<const ThreadStart *>(start);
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
