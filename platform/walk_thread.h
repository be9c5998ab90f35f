#pragma once
// The thread the walk runs on.

// Runs body(argument) on a thread of its own whose stack holds the deepest walk
// the path limit allows, whatever the process's own stack limit, and waits for
// it to end. False when no such thread can be started; body has not run then.
bool run_on_walk_thread(void (*body)(void *), void *argument);
