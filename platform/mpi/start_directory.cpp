/*
 * Checks that the start path leads to the directory rank 0 found, then opens it with a search that
 * is closed at once. Either failure prints one line and returns false without ending the job, so
 * the caller can still answer rank 0.
 */
#include "platform/mpi/start_directory.h"

#include "platform/dos_find.h"
#include "platform/mpi/directory_identity.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// One line on standard error: the rank, its host, what is wrong.
void say_what_is_wrong(int rank, const char *what)
{
    char host[rank_protocol::HOST_NAME_SIZE];
    name_this_host(host);
    std::fprintf(stderr, "dirstat-mpi: rank %d on %s: %s\n", rank, host, what);
}

} // namespace

bool open_start_directory_for_walks(const char *start_path, std::uint64_t inode, int rank)
{
    char what[PATH_BUFFER_SIZE + 160];
    // Before the search, which makes the start directory the current one: a
    // relative start path would name another directory from there.
    const std::uint64_t here = start_directory_inode(start_path);
    // When the directory cannot be identified here, the search below runs anyway and supplies the
    // reason for the failure.
    if (here != rank_protocol::NO_INODE && here != inode) {
        std::snprintf(what, sizeof what,
                      "the start directory \"%s\" is another directory here than on rank 0 (inode %llu here, %llu there)",
                      start_path, static_cast<unsigned long long>(here), static_cast<unsigned long long>(inode));
        say_what_is_wrong(rank, what);
        return false;
    }
    char pattern[PATH_BUFFER_SIZE];
    std::snprintf(pattern, sizeof pattern, "%s%s", start_path, SEARCH_ALL_NAMES);
    HDIR search = HDIR_CREATE;
    ULONG count = 1;
    FILEFINDBUF3L found;
    // Cleared so that a failure which leaves errno alone is not explained by an older error.
    errno = 0;
    const APIRET result = DosFindFirst(pattern, &search, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARDL);
    if (result == NO_ERROR) {
        // One entry is enough: only the opening matters here, not what the directory holds.
        DosFindClose(search);
        return true;
    }
    // Saved at once, since the formatting calls that follow may change errno.
    const int error = errno;
    char reason[64];
    // Without an errno the result code is all there is to show: a result of 3 reads "error 3".
    if (error == 0)
        std::snprintf(reason, sizeof reason, "error %u", static_cast<unsigned>(result));
    std::snprintf(what, sizeof what, "cannot open the start directory \"%s\": %s", start_path,
                  error != 0 ? std::strerror(error) : reason);
    say_what_is_wrong(rank, what);
    return false;
}
