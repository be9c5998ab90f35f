// Rank 1 of a dirstat-mpi job that answers a walk order with a message rank 0
// must refuse: longer than its buffer ("long"), shorter than a header
// ("short"), with a header that makes no sense ("header"), under a tag no
// answer has ("tag"), or saying it finds another directory there, from a host
// whose name is longer than any ("host"). Rank 0 should end the job; this rank
// then waits until it is ended.
// Usage: mpirun -n 1 dirstat-mpi DIR : -n 1 mpi_rogue_rank long|short|header|tag|host

#include "platform/mpi/rank_protocol.h"

#include <cstring>
#include <mpi.h>
#include <vector>

using namespace rank_protocol;

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    const char *kind = argc > 1 ? argv[1] : "";
    std::vector<char> order(LARGEST_ORDER);
    MPI_Recv(order.data(), static_cast<int>(order.size()), MPI_BYTE, 0, START_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    const char opened = 1;
    MPI_Send(&opened, 1, MPI_BYTE, 0, START_RESULT_TAG, MPI_COMM_WORLD);
    MPI_Recv(order.data(), static_cast<int>(order.size()), MPI_BYTE, 0, WALK_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    std::vector<char> message(ROWS_MESSAGE_SIZE + 1, 'x');
    std::size_t length = message.size();
    int tag = ROWS_TAG;
    if (std::strcmp(kind, "tag") == 0 || std::strcmp(kind, "host") == 0) {
        tag = std::strcmp(kind, "tag") == 0 ? START_RESULT_TAG : OTHER_DIRECTORY_TAG;
        length = HOST_NAME_SIZE;
    } else if (std::strcmp(kind, "short") == 0) {
        length = sizeof(RowsHeader) - 1;
    } else if (std::strcmp(kind, "header") == 0) {
        const RowsHeader header{0, 0, 1, 7, 0};
        std::memcpy(message.data(), &header, sizeof header);
        length = sizeof header;
    }
    MPI_Send(message.data(), static_cast<int>(length), MPI_BYTE, 0, tag, MPI_COMM_WORLD);
    MPI_Recv(order.data(), static_cast<int>(order.size()), MPI_BYTE, 0, STOP_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    MPI_Finalize();
    return 0;
}
