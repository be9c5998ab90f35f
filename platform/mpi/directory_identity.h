#pragma once
// Where a rank is: which directory a path names on its machine, as its inode
// number, which a shared file system gives alike on every client, so that rank
// 0 and another rank know they mean the same directory
// (platform/mpi/rank_protocol.h); and the machine's name, for messages.

#include "platform/mpi/rank_protocol.h"

#include <cstddef>
#include <cstdint>

// The start directory, opened as named, links followed; NO_INODE when it does
// not open. Called before the walk's first search, which changes the current directory.
std::uint64_t start_directory_inode(const char *start_path);

// A directory below the start directory (its first start_length bytes), opened
// as the walk opens it, following no link; NO_INODE when it does not open.
// Only once the walk's first search has opened the start directory.
std::uint64_t inode_below_start(const char *path, std::size_t start_length);

// The name of this machine, terminated, for messages that say where a rank runs.
void name_this_host(char (&host)[rank_protocol::HOST_NAME_SIZE]);
