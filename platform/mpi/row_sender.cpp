#include "platform/mpi/row_sender.h"

#include "platform/mpi/polled_messages.h"
#include "platform/mpi/rank_protocol.h"

#include <algorithm>
#include <cstring>
#include <mpi.h>
#include <mutex>

using namespace rank_protocol;

namespace {

constexpr std::size_t TEXT_ROOM = ROWS_MESSAGE_SIZE - sizeof(RowsHeader);

struct Message {
    MPI_Request request = MPI_REQUEST_NULL;
    alignas(RowsHeader) char bytes[ROWS_MESSAGE_SIZE];
};

// One message fills while the other may be on its way. Rows come from one
// walker at a time (under the walk's output lock), the end from the walk's
// own thread once its walkers are gone; the lock makes that plain here.
std::mutex lock;
Message messages[2];
std::size_t filling = 0;
std::size_t text_filled = 0;
bool sending = false;

// Sends the message that fills with header and the text so far, and waits
// until the other one, to be filled next, is off.
void send_filling(const RowsHeader &header)
{
    Message &full = messages[filling];
    std::memcpy(full.bytes, &header, sizeof header);
    // Synchronous: it completes once rank 0 takes it, so rank 0 holds at most
    // one message of this rank that it has not asked for, whatever the transport's eager limit.
    MPI_Issend(full.bytes, static_cast<int>(sizeof header + text_filled), MPI_BYTE, 0, ROWS_TAG, MPI_COMM_WORLD,
               &full.request);
    filling = 1 - filling;
    text_filled = 0;
    wait_polled(messages[filling].request);
}

} // namespace

void send_rows_to_rank_0()
{
    sending = true;
}

bool rows_go_to_rank_0()
{
    return sending;
}

void send_rows(const char *text, std::size_t length)
{
    const std::lock_guard<std::mutex> held(lock);
    while (length > 0) {
        if (text_filled == TEXT_ROOM)
            send_filling(RowsHeader{0, 0, 0, 0, 0});
        const std::size_t part = std::min(length, TEXT_ROOM - text_filled);
        std::memcpy(messages[filling].bytes + sizeof(RowsHeader) + text_filled, text, part);
        text_filled += part;
        text += part;
        length -= part;
    }
}

void send_walk_end(ByteTotal bytes, std::int64_t entries)
{
    const std::lock_guard<std::mutex> held(lock);
    send_filling(RowsHeader{static_cast<std::uint64_t>(bytes), static_cast<std::uint64_t>(bytes >> 64), entries, 1, 0});
    wait_polled(messages[1 - filling].request);
}
