#include "platform/mpi/start_directory.h"

#include "platform/dos_find.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool start_directory_opens(const char *start_path)
{
    // Not a search: on POSIX systems the first search makes the start directory
    // the current one, and the walk's own first search would then miss a relative path.
    const int descriptor = open(start_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return false;
    close(descriptor);
    return true;
}

bool open_start_directory_for_walks(const char *start_path, int rank)
{
    char pattern[PATH_BUFFER_SIZE];
    std::snprintf(pattern, sizeof pattern, "%s%s", start_path, SEARCH_ALL_NAMES);
    HDIR search = HDIR_CREATE;
    ULONG count = 1;
    FILEFINDBUF3L found;
    errno = 0;
    const APIRET result = DosFindFirst(pattern, &search, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARDL);
    if (result == NO_ERROR) {
        DosFindClose(search);
        return true;
    }
    const int error = errno;
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    char reason[64];
    if (error == 0)
        std::snprintf(reason, sizeof reason, "error %u", static_cast<unsigned>(result));
    std::fprintf(stderr, "dirstat-mpi: rank %d on %s: cannot open the start directory \"%s\": %s\n", rank, host,
                 start_path, error != 0 ? std::strerror(error) : reason);
    return false;
}
