#pragma once
// How long the calling thread has waited for the file system.

#include <cstdint>

// A count that grows while the calling thread waits (the times it gave up the
// processor, or the time it spent off it); the walk starts further walkers
// while listings wait. May stay 0 where it is unknown.
std::uint64_t thread_waits();
