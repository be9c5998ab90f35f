#pragma once
// The stack the walk runs on.

// Runs body(argument) on a stack that holds the deepest walk the path limit
// allows, whatever the process's own stack limit, and waits for it to end: on a
// thread of its own, or, when none can be started, on a stack of that size
// entered from the calling thread. False when no such stack can be had (memory
// has run out); body has not run then.
bool run_on_walk_thread(void (*body)(void *), void *argument);
