// The read-ahead's threads over POSIX threads, and how long they wait for the
// file system: the times a thread gave up the processor of its own accord.

#include "platform/readahead/directory_lister.h"

#include <pthread.h>
#include <sys/resource.h>

namespace read_ahead {

// A listing that gave up the processor this often waited for the disk.
const std::uint64_t WAITS_OF_A_WAITING_LISTING = 2;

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

std::uint64_t thread_waits()
{
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<std::uint64_t>(usage.ru_nvcsw);
}

} // namespace read_ahead
