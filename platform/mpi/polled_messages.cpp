#include "platform/mpi/polled_messages.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <thread>

namespace {

// A wait looks again at once, then ever less often, up to this interval: a few
// thousand looks a second cost next to nothing, and a subtree's walk on a file
// system worth spreading takes longer than that.
constexpr auto FIRST_PAUSE = std::chrono::microseconds(10);
constexpr auto LONGEST_PAUSE = std::chrono::microseconds(250);

// Calls done() until it gives true, pausing between calls.
template <typename Done>
void poll_until(Done done)
{
    auto pause = FIRST_PAUSE;
    while (!done()) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, LONGEST_PAUSE);
    }
}

int own_rank()
{
    int rank = -1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

} // namespace

void wait_polled(MPI_Request &request)
{
    poll_until([&] {
        int done = 0;
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        return done != 0;
    });
}

void send_polled(const void *message, std::size_t length, int rank, int tag)
{
    MPI_Request request;
    MPI_Isend(message, static_cast<int>(length), MPI_BYTE, rank, tag, MPI_COMM_WORLD, &request);
    wait_polled(request);
}

std::size_t receive_polled(int rank, int tag, void *buffer, std::size_t capacity, int &received_tag)
{
    MPI_Message message;
    MPI_Status status;
    poll_until([&] {
        int arrived = 0;
        MPI_Improbe(rank, tag, MPI_COMM_WORLD, &arrived, &message, &status);
        return arrived != 0;
    });
    int length = 0;
    MPI_Get_count(&status, MPI_BYTE, &length);
    if (length == MPI_UNDEFINED || length < 0 || static_cast<std::size_t>(length) > capacity) {
        char what[128];
        std::snprintf(what, sizeof what, "rank %d sent a message of %d bytes under tag %d, more than it may",
                      status.MPI_SOURCE, length, status.MPI_TAG);
        end_job(what);
    }
    MPI_Mrecv(buffer, length, MPI_BYTE, &message, &status);
    received_tag = status.MPI_TAG;
    return static_cast<std::size_t>(length);
}

void end_job(const char *what)
{
    std::fprintf(stderr, "dirstat-mpi: rank %d: %s\n", own_rank(), what);
    abort_job();
}

void abort_job()
{
    MPI_Abort(MPI_COMM_WORLD, 1);
    std::_Exit(1);
}
