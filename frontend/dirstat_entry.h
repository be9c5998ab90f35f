#pragma once

// Writes the whole report for the directory named on the command line (or the
// current one) to standard output and gives the exit status.
int run_dirstat(int argc, const char *const *argv);
