#include "platform/mpi/subtree_server.h"

#include "platform/mpi/directory_identity.h"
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

struct Order {
    int tag;
    std::uint64_t inode;
    char path[PATH_BUFFER_SIZE]; // terminated
    std::size_t length;
};

[[noreturn]] void end_for_order(int tag)
{
    char what[96];
    std::snprintf(what, sizeof what, "an order from rank 0 that cannot be taken (tag %d)", tag);
    end_job(what);
}

// Takes rank 0's next order.
void next_order(Order &order)
{
    char message[LARGEST_ORDER];
    const std::size_t length = receive_polled(0, MPI_ANY_TAG, message, sizeof message, order.tag);
    if (order.tag == STOP_TAG)
        return;
    OrderHeader header;
    if (length < sizeof header)
        end_for_order(order.tag);
    std::memcpy(&header, message, sizeof header);
    order.inode = header.inode;
    order.length = length - sizeof header;
    std::memcpy(order.path, message + sizeof header, order.length);
    order.path[order.length] = '\0';
}

// A path rank 0 may send: no terminator inside, ending in a separator, and for
// a subtree, below the start path.
bool path_fits(const Order &order, const Service &service, bool subtree)
{
    const char *path = order.path;
    const std::size_t length = order.length;
    if (length == 0 || std::strlen(path) != length || path[length - 1] != PATH_SEPARATOR)
        return false;
    return !subtree || (length > service.start_length && std::memcmp(path, service.start, service.start_length) == 0);
}

// Whether the subtree's directory here is the one rank 0 found; when rank 0
// found none, the walk says what is wrong with it, as dirstat's would.
bool is_rank_0s(const Order &order, const Service &service)
{
    return order.inode == NO_INODE || inode_below_start(order.path, service.start_length) == order.inode;
}

// Orders until STOP; runs on a walk thread, as the walk itself must.
void serve_orders(void *argument)
{
    Service &service = *static_cast<Service *>(argument);
    Order order;
    next_order(order);
    if (order.tag == STOP_TAG)
        return;
    if (order.tag != START_TAG || !path_fits(order, service, false))
        end_for_order(order.tag);
    std::memcpy(service.start, order.path, order.length + 1);
    service.start_length = order.length;
    const char opened = open_start_directory_for_walks(service.start, order.inode, service.rank) ? 1 : 0;
    send_polled(&opened, 1, 0, START_RESULT_TAG);
    // A rank without the start directory only waits to be told to stop.
    for (;;) {
        next_order(order);
        if (order.tag == STOP_TAG)
            return;
        if (order.tag != WALK_TAG || opened == 0 || !path_fits(order, service, true))
            end_for_order(order.tag);
        if (!is_rank_0s(order, service)) {
            char host[HOST_NAME_SIZE];
            name_this_host(host);
            send_polled(host, std::strlen(host), 0, OTHER_DIRECTORY_TAG);
            continue;
        }
        total_entries = 0;
        const ByteTotal bytes = walk_tree(order.path);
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
