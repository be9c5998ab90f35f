// dirstat over MPI: rank 0 walks and prints as the program does, the other
// ranks list directories for its read-ahead (platform/mpi/rank_lister.cpp).
// Started as mpirun -n N dirstat-mpi [VERZEICHNIS], with dirstat's arguments.

#include "frontend/dirstat_entry.h"
#include "platform/mpi/listing_server.h"
#include "platform/mpi/rank_calls.h"

#include <cstdio>
#include <mpi.h>

int main(int argc, char **argv)
{
    int provided = MPI_THREAD_SINGLE;
    if (MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided) != MPI_SUCCESS)
        return 1;
    int rank = 0;
    int ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    if (provided < MPI_THREAD_SERIALIZED) {
        if (rank == 0)
            std::fprintf(stderr, "dirstat-mpi: this MPI library cannot be called from a thread of its own\n");
        MPI_Finalize();
        return 1;
    }
    if (rank != 0) {
        const int status = serve_listings(rank);
        MPI_Finalize();
        return status;
    }
    if (!rank_calls::start(ranks)) {
        std::fprintf(stderr, "dirstat-mpi: cannot start a thread to talk to the other ranks with\n");
        MPI_Abort(MPI_COMM_WORLD, 1);
    }
    const int status = run_dirstat(argc, argv);
    rank_calls::finish();
    MPI_Finalize();
    return status;
}
