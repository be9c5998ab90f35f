// Standard output of dirstat-mpi: rank 0 writes the report as dirstat does;
// any other rank's rows go to rank 0 (platform/mpi/row_sender.h).

#include "platform/standard_output.h"

#include "platform/mpi/polled_messages.h"
#include "platform/mpi/row_sender.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int write_standard_output(const char *text, std::size_t length)
{
    if (rows_go_to_rank_0()) {
        send_rows(text, length);
        return 0;
    }
    errno = 0;
    if (std::fwrite(text, 1, length, stdout) == length)
        return 0;
    // A report nobody can receive ends the job here and now: the other ranks
    // would otherwise wait for orders until mpirun ends them, if it does so
    // for a rank that only exits. A reader gone early is no error worth a word,
    // as in dirstat.
    const int error = errno != 0 ? errno : EIO;
    if (error == EPIPE)
        abort_job();
    char what[96];
    std::snprintf(what, sizeof what, "write error: %s", std::strerror(error));
    end_job(what);
}
