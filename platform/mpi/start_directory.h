#pragma once
// The start directory on a rank other than 0, opened by the path rank 0
// settled, so that the subtrees rank 0's thieves send are found below it.

#include <cstdint>

// Opens the start directory for the walks to come, so that every later search
// below it follows no link at any depth, once it is known to be the directory
// rank 0 found there (inode, platform/mpi/directory_identity.h). False, after
// one line on standard error naming the rank and its host, when it cannot be
// opened or is another directory.
bool open_start_directory_for_walks(const char *start_path, std::uint64_t inode, int rank);
