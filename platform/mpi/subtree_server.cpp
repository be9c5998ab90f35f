#include "platform/mpi/subtree_server.h"

#include "platform/mpi/polled_messages.h"
#include "platform/mpi/rank_protocol.h"
#include "platform/mpi/row_sender.h"
#include "platform/mpi/start_directory.h"
#include "platform/walk_thread.h"
#include "tree/walk_directory.h"
#include "tree/walkers.h"

#include <cstdio>
#include <cstring>

using namespace rank_protocol;

namespace {

struct Service {
    int rank;
    char start[PATH_BUFFER_SIZE];
    std::size_t start_length;
};

// Takes rank 0's next order into path (terminated); gives its tag.
int next_order(char (&path)[PATH_BUFFER_SIZE], std::size_t &length)
{
    int tag = 0;
    length = receive_polled(0, MPI_ANY_TAG, path, LARGEST_ORDER, tag);
    path[length] = '\0';
    return tag;
}

// A path rank 0 may send: no terminator inside, ending in a separator, and for
// a subtree, below the start path.
bool path_fits(const char *path, std::size_t length, const Service &service, bool subtree)
{
    if (length == 0 || std::strlen(path) != length || path[length - 1] != PATH_SEPARATOR)
        return false;
    return !subtree || (length > service.start_length && std::memcmp(path, service.start, service.start_length) == 0);
}

[[noreturn]] void end_for_order(int tag)
{
    char what[96];
    std::snprintf(what, sizeof what, "an order from rank 0 that cannot be taken (tag %d)", tag);
    end_job(what);
}

// Orders until STOP; runs on a walk thread, as the walk itself must.
void serve_orders(void *argument)
{
    Service &service = *static_cast<Service *>(argument);
    char path[PATH_BUFFER_SIZE];
    std::size_t length = 0;
    int tag = next_order(path, length);
    if (tag == STOP_TAG)
        return;
    if (tag != START_TAG || !path_fits(path, length, service, false))
        end_for_order(tag);
    std::memcpy(service.start, path, length + 1);
    service.start_length = length;
    const char opened = open_start_directory_for_walks(service.start, service.rank) ? 1 : 0;
    send_polled(&opened, 1, 0, START_RESULT_TAG);
    // A rank without the start directory only waits to be told to stop.
    for (;;) {
        tag = next_order(path, length);
        if (tag == STOP_TAG)
            return;
        if (tag != WALK_TAG || opened == 0 || !path_fits(path, length, service, true))
            end_for_order(tag);
        total_entries = 0;
        const ByteTotal bytes = walk_tree(path);
        send_walk_end(bytes, total_entries);
    }
}

} // namespace

int serve_subtrees(int rank)
{
    static Service service{rank, {}, 0};
    send_rows_to_rank_0();
    if (!run_on_walk_thread(serve_orders, &service))
        end_job("no memory for the walk's stack");
    return 0;
}
