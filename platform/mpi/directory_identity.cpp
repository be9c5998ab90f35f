/*
 * Opens a directory by one of two routes and reduces it to its inode number, keeping no descriptor
 * open; it also fetches the machine's name.
 */
#include "platform/mpi/directory_identity.h"

#include "platform/posix/descriptor_listing.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes over the descriptor and closes it, even when fstat fails; a negative one from a failed
// open gives NO_INODE.
std::uint64_t inode_of(int descriptor)
{
    if (descriptor < 0)
        return rank_protocol::NO_INODE;
    struct stat status;
    const bool examined = fstat(descriptor, &status) == 0;
    close(descriptor);
    return examined ? static_cast<std::uint64_t>(status.st_ino) : rank_protocol::NO_INODE;
}

} // namespace

std::uint64_t start_directory_inode(const char *start_path)
{
    return inode_of(open(start_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
}

std::uint64_t inode_below_start(const char *path, std::size_t start_length)
{
    int descriptor = -1;
    // "/data/a/" with start_length 6 leaves "a/".
    const char *relative = path + start_length;
    if (posix_listing::open_below_start(relative, std::strlen(relative), descriptor) != NO_ERROR)
        return rank_protocol::NO_INODE;
    return inode_of(descriptor);
}

void name_this_host(char (&host)[rank_protocol::HOST_NAME_SIZE])
{
    host[0] = '\0';
    gethostname(host, sizeof host - 1);
    // gethostname may leave a truncated name unterminated.
    host[sizeof host - 1] = '\0';
}
