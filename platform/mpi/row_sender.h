#pragma once
// A rank other than 0: the rows of the subtree it walks go to rank 0 as they
// are written, in ROWS messages (platform/mpi/rank_protocol.h). Rank 0 takes
// each into its row budget before it takes the next, so a walk that writes
// faster than rank 0 can keep waits here: at most one message is out while the
// next one fills.

#include "frontend/byte_total.h"

#include <cstddef>
#include <cstdint>

// From now on, standard output of this process goes to rank 0 as rows.
void send_rows_to_rank_0();
bool rows_go_to_rank_0();

// Adds the text to the rows on their way; sends a message whenever one is full.
void send_rows(const char *text, std::size_t length);

// The walk of the subtree is over: the rows not yet sent go with its bytes and
// entries in the last message, and this returns once rank 0 has taken it.
void send_walk_end(ByteTotal bytes, std::int64_t entries);
