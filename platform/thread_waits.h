#pragma once
// How long the calling thread has waited, for anything.

#include <cstdint>

// A count that grows while the calling thread waits (the times it gave up the
// processor, or whole milliseconds spent off it); the listing calls count it
// around their calls to the file system. May stay 0 where it is unknown.
std::uint64_t thread_waits();
