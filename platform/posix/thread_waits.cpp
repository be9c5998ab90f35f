// How long a thread waits for the file system: the times it gave up the
// processor of its own accord. Cold, a small directory often waits once, for
// the block that holds its inodes.

#include "platform/thread_waits.h"

#include <sys/resource.h>

std::uint64_t thread_waits()
{
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<std::uint64_t>(usage.ru_nvcsw);
}
