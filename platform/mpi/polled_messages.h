#pragma once
// Sending and receiving without Open MPI's blocking calls, which keep a
// processor busy while they wait: the walkers and the file system's clients
// on the same machine need it more. Any thread may call these (the library
// runs with MPI_THREAD_MULTIPLE).

#include <cstddef>
#include <mpi.h>

// Waits for request to complete, testing it now and then.
void wait_polled(MPI_Request &request);

// Sends length bytes to rank under tag and waits until the buffer is free again.
void send_polled(const void *message, std::size_t length, int rank, int tag);

// Receives the next message from rank under tag (MPI_ANY_TAG: any) into
// buffer, once its length is known to fit capacity; gives its length and tag.
// A message that does not fit ends the job.
std::size_t receive_polled(int rank, int tag, void *buffer, std::size_t capacity, int &received_tag);

// Ends the whole job at once, status 1, after one line on standard error
// naming this rank and what went wrong.
[[noreturn]] void end_job(const char *what);

// Ends the whole job at once, status 1, without a word.
[[noreturn]] void abort_job();
