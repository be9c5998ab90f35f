#pragma once
// Rank 0's side: the other ranks as thieves of its walkers (tree/walkers.h),
// thief i walking on rank i + 1.

#include <cstdint>

// Sends the start path, with the inode number of the start directory here, to
// the ranks that will walk and waits for each to open it; then the walkers'
// next walk_tree has those ranks take subtrees. False when some rank could not
// or found another directory there (it has said why).
bool start_remote_thieves(int ranks, const char *start_path, std::uint64_t start_inode);

// Tells every other rank, thief or not, that the job is over.
void stop_ranks(int ranks);
