/*
 * Hands subtrees from rank 0's walkers to other ranks and copies the rows that come back into the
 * caller's segment. The start exchange must come first: it records the start path's length, which
 * the inode lookups need, and registers walk_on_rank with the walkers. From then on a call sends
 * one path and blocks until the rank marks its last message. An answer that breaks the protocol
 * ends the whole job.
 */
#include "platform/mpi/remote_thieves.h"

#include "platform/mpi/directory_identity.h"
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
// Of every subtree's path: the start path's length.
std::size_t start_length = 0;

[[noreturn]] void end_for_message(int rank, const char *what)
{
    char text[128];
    std::snprintf(text, sizeof text, "rank %d sent %s", rank, what);
    end_job(text);
}

// An order: the inode number, then the path (at most MAX_DIRECTORY_PATH_LENGTH bytes); gives its length.
std::size_t make_order(char (&order)[LARGEST_ORDER], std::uint64_t inode, const char *path)
{
    const OrderHeader header{inode};
    std::memcpy(order, &header, sizeof header);
    const std::size_t length = std::strlen(path);
    // The walk enters no directory whose path leaves no room for a search pattern.
    if (length > MAX_DIRECTORY_PATH_LENGTH)
        end_job("a path longer than an order holds");
    std::memcpy(order + sizeof header, path, length);
    // The path's length is not sent: the receiver subtracts the header, so a 20-byte path makes a
    // 28-byte order.
    return sizeof header + length;
}

void send_walk_order(int rank, std::uint64_t inode, const char *path)
{
    char order[LARGEST_ORDER];
    send_polled(order, make_order(order, inode, path), rank, WALK_TAG);
}

// The rank found another directory at path than rank 0 did, which rank 0 still finds there.
[[noreturn]] void end_for_other_directory(int rank, const char *host, std::size_t host_length, const char *path)
{
    if (host_length >= HOST_NAME_SIZE)
        end_for_message(rank, "a host name longer than any");
    char text[PATH_BUFFER_SIZE + HOST_NAME_SIZE + 96];
    // The name arrives without a terminator, so its length has to bound the print.
    std::snprintf(text, sizeof text, "rank %d on %.*s finds another directory at \"%s\" than rank 0", rank,
                  static_cast<int>(host_length), host, path);
    end_job(text);
}

// Holds one exchange with one rank from order to last row. Calls for different thieves may
// overlap, since each has its own buffer; two for the same thief would mix their answers.
ByteTotal walk_on_rank(std::size_t thief, const char *path, Segment *rows)
{
    const int rank = static_cast<int>(thief) + 1;
    std::uint64_t inode = inode_below_start(path, start_length);
    send_walk_order(rank, inode, path);
    char *const message = messages[thief];
    for (;;) {
        int tag = 0;
        const std::size_t length = receive_polled(rank, MPI_ANY_TAG, message, ROWS_MESSAGE_SIZE, tag);
        if (tag == OTHER_DIRECTORY_TAG) {
            const std::uint64_t now = inode_below_start(path, start_length);
            if (now == inode)
                end_for_other_directory(rank, message, length, path);
            // The tree changed between the two looks: the rank looks again for what is there now.
            inode = now;
            // The rank compares before it walks, so no rows of this subtree have arrived yet and a
            // repeated order duplicates none. With NO_INODE the rank compares nothing and walks.
            send_walk_order(rank, inode, path);
            continue;
        }
        if (tag != ROWS_TAG)
            end_for_message(rank, "a message under a tag it may not use");
        RowsHeader header;
        // The buffer still holds earlier messages, so a short one would be completed with stale
        // bytes.
        if (length < sizeof header)
            end_for_message(rank, "rows without their header");
        std::memcpy(&header, message, sizeof header);
        if (header.last > 1 || header.entries < 0)
            end_for_message(rank, "a header that makes no sense");
        if (length > sizeof header)
            write_rows(rows, message + sizeof header, length - sizeof header);
        // Checked after the text is written, because the last message can carry rows too.
        if (header.last == 1) {
            total_entries += header.entries;
            // Widened before the shift, as shifting a 64-bit value by 64 is undefined; high 1 and
            // low 5 give 2^64 + 5.
            return static_cast<ByteTotal>(header.bytes_high) << 64 | header.bytes_low;
        }
    }
}

// Four ranks give three thieves, a single rank none. Ranks above the cap get no START and simply
// wait for STOP.
int thieves_for(int ranks)
{
    return std::min(ranks - 1, static_cast<int>(MAX_REMOTE_THIEVES));
}

} // namespace

bool start_remote_thieves(int ranks, const char *start_path, std::uint64_t start_inode)
{
    const int thieves = thieves_for(ranks);
    start_length = std::strlen(start_path);
    char order[LARGEST_ORDER];
    const std::size_t length = make_order(order, start_inode, start_path);
    // All pending sends share the one order buffer, which must stay unchanged until each request
    // has completed.
    MPI_Request requests[MAX_REMOTE_THIEVES];
    for (int thief = 0; thief < thieves; ++thief)
        MPI_Isend(order, static_cast<int>(length), MPI_BYTE, thief + 1, START_TAG, MPI_COMM_WORLD, &requests[thief]);
    bool every_one_opened = true;
    for (int thief = 0; thief < thieves; ++thief) {
        wait_polled(requests[thief]);
        char opened = 0;
        int tag = 0;
        if (receive_polled(thief + 1, START_RESULT_TAG, &opened, 1, tag) != 1 || (opened != 0 && opened != 1))
            end_for_message(thief + 1, "a start result that makes no sense");
        // A refusal does not leave the loop: the remaining sends must still complete and their
        // answers be taken.
        every_one_opened = every_one_opened && opened == 1;
    }
    if (every_one_opened)
        set_remote_thieves(static_cast<std::size_t>(thieves), walk_on_rank);
    return every_one_opened;
}

// The messages are empty; a rank looks at the tag before it expects a header.
void stop_ranks(int ranks)
{
    for (int rank = 1; rank < ranks; ++rank)
        send_polled(nullptr, 0, rank, STOP_TAG);
}
