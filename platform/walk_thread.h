#pragma once
// The threads the walk runs on.

#include "platform/path_form.h"

#include <cstddef>

// Levels of the walk a walker's stack holds: two walks down to the path limit
// (a directory per two characters of path), one on top of the other, since a
// walker waiting for a subtree another one walks walks a further one meanwhile.
inline constexpr std::size_t WALKER_STACK_LEVELS = 2 * (MAX_DIRECTORY_PATH_LENGTH / 2 + 1) + 8;

// Walkers at most, the first of them the thread of run_on_walk_thread.
inline constexpr std::size_t MAX_WALKERS = 64;

// Runs body(argument) on a stack of WALKER_STACK_LEVELS levels, whatever the
// process's own stack limit, and waits for it to end: on a thread of its own,
// or, when none can be started, on a stack of that size entered from the
// calling thread. False when no such stack can be had (memory has run out);
// body has not run then.
bool run_on_walk_thread(void (*body)(void *), void *argument);

// Starts a further walker running body(slot) on a stack like that one; false
// when none can be started. Slots 1 to MAX_WALKERS - 1, each started at most
// once until it is joined.
bool start_walker_thread(std::size_t slot, void (*body)(std::size_t slot));
// Waits for the walker of a slot that was started to end.
void join_walker_thread(std::size_t slot);

// The processors this process may run on.
std::size_t processor_count();
