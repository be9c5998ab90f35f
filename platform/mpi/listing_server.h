#pragma once
// A rank other than 0: lists directories for rank 0 until it says stop.

// Serves rank 0's orders (platform/mpi/rank_protocol.h); gives the process's
// exit status. MPI is initialised; its calls are made on the calling thread only.
int serve_listings(int rank);
