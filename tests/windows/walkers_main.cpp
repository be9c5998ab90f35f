// The entry of a test build of the program: the walkers it starts with and
// runs at most are WALKERS, whatever the processors, and the steals they made
// go to standard error at the end, so that a test knows the walk was shared out.

#include "tree/walkers.h"

#include <cstdio>

// The program's own entry (platform/windows/wide_main.cpp), renamed for this build.
int program_wmain(int argc, wchar_t **argv);

int wmain(int argc, wchar_t **argv)
{
    set_walker_counts(WALKERS, WALKERS);
    const int status = program_wmain(argc, argv);
    std::fprintf(stderr, "steals: %zu\n", steals_so_far());
    return status;
}
