#pragma once
// The report's way out: standard output in the form the platform's console or
// files expect.

#include <cstddef>

// Writes a piece of the report (UTF-8 text, "\n" line ends, as the program holds
// it) to standard output; returns 0, or an errno value (EPIPE when the reader
// has gone).
int write_standard_output(const char *text, std::size_t length);
