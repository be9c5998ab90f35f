#pragma once
// Rank 0's side of the conversation with the listing ranks: every MPI call is
// made by one thread of its own, so that the walk's and the read-ahead's
// threads only hand it orders and sleep until their answers arrive (which is
// what has the read-ahead start more threads while listings wait).

#include "platform/mpi/rank_protocol.h"

#include <cstddef>
#include <cstdint>

namespace rank_calls {

// Starts the communicating thread for a job of ranks ranks (MPI initialised,
// this process rank 0). False when no thread can be started.
bool start(int ranks);
int rank_count();

// Sends order (with path_length bytes of path) to rank and waits for its answer;
// gives the answer, in the calling thread's own buffer until its next call.
const char *call(int rank, rank_protocol::OrderHeader order, const char *path, std::size_t &answer_length);
// Sends an order that has no answer and waits until it is sent.
void tell(int rank, rank_protocol::OrderHeader order);

// The normal end: every rank is told to stop, the thread ends.
void finish();
// Ends the job from any thread: every rank is told to stop, MPI is finalised
// and the process exits with status.
[[noreturn]] void end_job(int status);

// How often the calling thread has waited for an answer.
std::uint64_t answers_waited_for();

} // namespace rank_calls
