#pragma once
// Standard error as a terminal, for a line that shows how far the walk has got,
// and the thread that keeps it up to date.

#include <cstddef>

// Whether standard error is a terminal (a console on Windows) while standard
// output is not: the report then goes to a file or a pipe and the user sees
// nothing else while the walk runs.
bool progress_terminal_wanted();

// The width of standard error's terminal in characters; 80 when it does not say.
unsigned progress_terminal_width();

// Writes length bytes of UTF-8 text to standard error's terminal as they stand.
void write_progress_terminal(const char *text, std::size_t length);

// Starts body on a small thread of its own that nobody joins; false when none can be started.
bool start_progress_thread(void (*body)());
