#pragma once
// Standard output, where the report goes.

#include <cstddef>

// Writes length bytes of the report, UTF-8 text with "\n" line ends as the
// program holds it, to standard output in the form the platform's console and
// files expect. Gives 0, or the errno value of the failure (EPIPE when the
// reader has gone).
int write_standard_output(const char *text, std::size_t length);
