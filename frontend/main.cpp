/*
 * Passes the command line on unchanged; the report's status becomes the exit code.
 */
#include "frontend/dirstat_entry.h"

int main(int argc, char **argv)
{
    return run_dirstat(argc, argv);
}
