// How long a thread of the read-ahead on rank 0 waits: for the file system, as
// in the program itself, and for answers from other ranks, each of which counts
// as a listing that waited.

#include "platform/readahead/directory_lister.h"

#include "platform/mpi/rank_calls.h"

#include <algorithm>
#include <sys/resource.h>

namespace read_ahead {

const std::uint64_t WAITS_OF_A_WAITING_LISTING = 2;

// Each thread waits for one listing at a time, wherever it is listed: as many
// as keep each rank's file system client busy, within the slots.
std::size_t read_ahead_thread_limit()
{
    const auto ranks = static_cast<std::size_t>(rank_calls::rank_count());
    return std::min(MAX_READ_AHEAD_THREADS, READ_AHEAD_THREADS_FOR_ONE_CLIENT * ranks);
}

std::uint64_t thread_waits()
{
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<std::uint64_t>(usage.ru_nvcsw) + rank_calls::answers_waited_for() * WAITS_OF_A_WAITING_LISTING;
}

} // namespace read_ahead
