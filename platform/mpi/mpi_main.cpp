// dirstat over MPI: rank 0 walks and prints as dirstat does, and the other
// ranks walk whole subtrees that its thieves take, each with walkers and a file
// system client of its own (platform/mpi/remote_thieves.h, subtree_server.h).
// Started as mpirun -n N dirstat-mpi [VERZEICHNIS], with dirstat's arguments.

#include "frontend/dirstat_entry.h"
#include "frontend/start_path.h"
#include "platform/mpi/directory_identity.h"
#include "platform/mpi/remote_thieves.h"
#include "platform/mpi/subtree_server.h"

#include <cstdio>
#include <mpi.h>

namespace {

int run_rank_0(int ranks, int argc, char **argv)
{
    // The other ranks walk only below a start directory that rank 0 opens; for
    // any other, dirstat's report says what is wrong, and they are not asked.
    char start_path[PATH_BUFFER_SIZE] = "";
    if (ranks > 1 && settle_start_path(start_path, argc, argv)) {
        const std::uint64_t start_inode = start_directory_inode(start_path);
        if (start_inode != rank_protocol::NO_INODE && !start_remote_thieves(ranks, start_path, start_inode)) {
            stop_ranks(ranks);
            return 1;
        }
    }
    const int status = run_dirstat(argc, argv);
    stop_ranks(ranks);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    int provided = MPI_THREAD_SINGLE;
    if (MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &provided) != MPI_SUCCESS)
        return 1;
    int rank = 0;
    int ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    // Each thief on rank 0 talks to its rank from its own thread, and any walker
    // of another rank may send its rows.
    if (provided < MPI_THREAD_MULTIPLE) {
        if (rank == 0)
            std::fprintf(stderr, "dirstat-mpi: this MPI library cannot be called from several threads at once\n");
        MPI_Finalize();
        return 1;
    }
    const int status = rank == 0 ? run_rank_0(ranks, argc, argv) : serve_subtrees(rank);
    MPI_Finalize();
    return status;
}
