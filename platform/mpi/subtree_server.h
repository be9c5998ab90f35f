#pragma once
// A rank other than 0: opens the start directory rank 0 names, then walks each
// subtree rank 0's thief sends it with walkers of its own, its rows going back
// to rank 0 as they are written, until rank 0 says stop.

// Serves rank 0 (MPI initialised with MPI_THREAD_MULTIPLE); gives the exit status.
int serve_subtrees(int rank);
