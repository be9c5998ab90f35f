#pragma once
// The walk's invariants, each with a name. They cost a comparison or two per
// directory, so every build checks them; a broken one stops the program with
// its name on standard error rather than let it print a wrong report.

#include "frontend/progress_line.h"

#include <cstdio>
#include <cstdlib>

#define WALK_ASSERT(name, condition)                                                                                   \
    ((condition) ? static_cast<void>(0) : walk_invariant_broken(#name, __FILE__, __LINE__))

[[noreturn]] inline void walk_invariant_broken(const char *name, const char *file, int line)
{
    erase_progress_line();
    std::fprintf(stderr, "dirstat: invariant %s broken at %s:%d\n", name, file, line);
    std::abort();
}
