// How long a thread of the read-ahead waits for the file system: the times it
// gave up the processor of its own accord.

#include "platform/readahead/directory_lister.h"

#include <sys/resource.h>

namespace read_ahead {

// A listing that gave up the processor at all waited for the disk: cold, a
// small directory often waits once, for the block that holds its inodes.
const std::uint64_t WAITS_OF_A_WAITING_LISTING = 1;

std::size_t read_ahead_thread_limit()
{
    return READ_AHEAD_THREADS_FOR_ONE_CLIENT;
}

std::uint64_t thread_waits()
{
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<std::uint64_t>(usage.ru_nvcsw);
}

} // namespace read_ahead
