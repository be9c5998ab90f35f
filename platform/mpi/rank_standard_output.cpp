// Standard output of dirstat-mpi: rank 0 writes the report as dirstat does;
// any other rank's rows go to rank 0 (platform/mpi/row_sender.h).

#include "platform/standard_output.h"

#include "platform/mpi/row_sender.h"

#include <cerrno>
#include <cstdio>

int write_standard_output(const char *text, std::size_t length)
{
    if (rows_go_to_rank_0()) {
        send_rows(text, length);
        return 0;
    }
    errno = 0;
    if (std::fwrite(text, 1, length, stdout) == length)
        return 0;
    return errno != 0 ? errno : EIO;
}
