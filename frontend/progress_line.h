#pragma once
// A line on standard error that shows how far the walk has got, kept up to
// date while it runs, when standard error is a terminal and standard output is
// not (platform/progress_terminal.h). It is never part of the report.

// Before the walk: the line appears once the walk has run for a second.
void start_progress_line();

// After the walk: the line stops and is erased.
void end_progress_line();

// Before a message on standard error, from any thread: the line is erased and
// not drawn again.
void erase_progress_line();
