// A process in which no thread of the read-ahead can be started, as under a
// limit on processes: the walk lists everything itself.

#include "platform/readahead/directory_lister.h"

namespace read_ahead {

const std::uint64_t WAITS_OF_A_WAITING_LISTING = 2;

bool start_read_ahead_thread(std::size_t, void (*)(std::size_t))
{
    return false;
}

void join_read_ahead_thread(std::size_t) {}

std::size_t read_ahead_thread_limit()
{
    return READ_AHEAD_THREADS_FOR_ONE_CLIENT;
}

std::uint64_t thread_waits()
{
    return 0;
}

} // namespace read_ahead
