// The program with other numbers of walkers than the machine's (FIRST_WALKERS
// at the start, MOST_WALKERS at most), for the end-to-end tests.

#include "frontend/dirstat_entry.h"
#include "tree/walkers.h"

int main(int argc, char **argv)
{
    set_walker_counts(FIRST_WALKERS, MOST_WALKERS);
    return run_dirstat(argc, argv);
}
