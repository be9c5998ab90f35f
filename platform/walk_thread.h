#pragma once
// The walk recurses once per directory level, so it runs on a thread whose
// stack holds the deepest walk the path limit allows.

// Runs body(argument) on a thread of its own and waits for it; false when no
// such thread could be started.
bool run_on_walk_thread(void (*body)(void *), void *argument);
