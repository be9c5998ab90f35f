// How long a thread of the read-ahead on rank 0 waits: for the file system, as
// in the program itself, and for answers from other ranks, each of which counts
// as a listing that waited.

#include "platform/readahead/directory_lister.h"

#include "platform/mpi/rank_calls.h"

#include <sys/resource.h>

namespace read_ahead {

const std::uint64_t WAITS_OF_A_WAITING_LISTING = 2;

std::uint64_t thread_waits()
{
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<std::uint64_t>(usage.ru_nvcsw) + rank_calls::answers_waited_for() * WAITS_OF_A_WAITING_LISTING;
}

} // namespace read_ahead
