#pragma once
// How often the calling thread has waited for the file system in the listing
// calls: what tells a walk on a slow or cold file system from one on cached
// data, where waiting for a lock or for another thread does not count.

#include <cstdint>

// The count of the calling thread, grown only while counting is on.
std::uint64_t file_system_waits();

// Counting costs a system call around each call to the file system: the walk
// turns it on for the calling thread only for the listings it samples.
void count_file_system_waits(bool on);
