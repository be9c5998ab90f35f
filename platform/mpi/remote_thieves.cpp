#include "platform/mpi/remote_thieves.h"

#include "platform/mpi/polled_messages.h"
#include "platform/mpi/rank_protocol.h"
#include "tree/segments.h"
#include "tree/walk_directory.h"
#include "tree/walkers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace rank_protocol;

namespace {

// Each thief's message from its rank, received here and copied into the rows at once.
alignas(RowsHeader) char messages[MAX_REMOTE_THIEVES][ROWS_MESSAGE_SIZE];

[[noreturn]] void end_for_message(int rank, const char *what)
{
    char text[128];
    std::snprintf(text, sizeof text, "rank %d sent %s", rank, what);
    end_job(text);
}

ByteTotal walk_on_rank(std::size_t thief, const char *path, Segment *rows)
{
    const int rank = static_cast<int>(thief) + 1;
    send_polled(path, std::strlen(path), rank, WALK_TAG);
    char *const message = messages[thief];
    for (;;) {
        int tag = 0;
        const std::size_t length = receive_polled(rank, ROWS_TAG, message, ROWS_MESSAGE_SIZE, tag);
        RowsHeader header;
        if (length < sizeof header)
            end_for_message(rank, "rows without their header");
        std::memcpy(&header, message, sizeof header);
        if (header.last > 1 || header.entries < 0)
            end_for_message(rank, "a header that makes no sense");
        if (length > sizeof header)
            write_rows(rows, message + sizeof header, length - sizeof header);
        if (header.last == 1) {
            total_entries += header.entries;
            return static_cast<ByteTotal>(header.bytes_high) << 64 | header.bytes_low;
        }
    }
}

int thieves_for(int ranks)
{
    return std::min(ranks - 1, static_cast<int>(MAX_REMOTE_THIEVES));
}

} // namespace

bool start_remote_thieves(int ranks, const char *start_path)
{
    const int thieves = thieves_for(ranks);
    MPI_Request requests[MAX_REMOTE_THIEVES];
    for (int thief = 0; thief < thieves; ++thief)
        MPI_Isend(start_path, static_cast<int>(std::strlen(start_path)), MPI_BYTE, thief + 1, START_TAG,
                  MPI_COMM_WORLD, &requests[thief]);
    bool every_one_opened = true;
    for (int thief = 0; thief < thieves; ++thief) {
        wait_polled(requests[thief]);
        char opened = 0;
        int tag = 0;
        if (receive_polled(thief + 1, START_RESULT_TAG, &opened, 1, tag) != 1 || (opened != 0 && opened != 1))
            end_for_message(thief + 1, "a start result that makes no sense");
        every_one_opened = every_one_opened && opened == 1;
    }
    if (every_one_opened)
        set_remote_thieves(static_cast<std::size_t>(thieves), walk_on_rank);
    return every_one_opened;
}

void stop_ranks(int ranks)
{
    for (int rank = 1; rank < ranks; ++rank)
        send_polled(nullptr, 0, rank, STOP_TAG);
}
