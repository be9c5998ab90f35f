#pragma once
// Rank 0's side: the other ranks as thieves of its walkers (tree/walkers.h),
// thief i walking on rank i + 1.

// Sends the start path to the ranks that will walk and waits for each to open
// it; then the walkers' next walk_tree has those ranks take subtrees. False
// when some rank could not (it has said why).
bool start_remote_thieves(int ranks, const char *start_path);

// Tells every other rank, thief or not, that the job is over.
void stop_ranks(int ranks);
