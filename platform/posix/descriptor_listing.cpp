// Directories opened and listed over openat, getdents64 and fstatat: a
// subdirectory is opened relative to its parent's descriptor, never through a
// link, and each entry is examined relative to its open directory, so no full
// path is resolved per entry and directories need no examination at all. The
// listing and the examining are separate steps, so that the entries of one
// large listing can be examined on several threads.

#include "platform/posix/descriptor_listing.h"

#include "platform/posix/current_directory_path.h"
#include "platform/posix/directory_entries.h"
#include "platform/posix/open_beneath.h"
#include "platform/listing/directory_lister.h"
#include "platform/listing/packed_entry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace posix_listing {
namespace {

constexpr int DIRECTORY_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
// The largest raw entry getdents64 writes for a name of NAME_BUFFER_SIZE - 1 bytes;
// a batch is read on while at least this much of it is free.
constexpr std::size_t LARGEST_RAW_ENTRY = offsetof(dirent64, d_name) + NAME_BUFFER_SIZE + 8;

// Whether the current directory is the last start directory, from which
// open_below_start resolves paths without holding a descriptor of its own.
bool start_is_current = false;

APIRET result_of_open(int error)
{
    return error == EMFILE || error == ENFILE ? ERROR_TOO_MANY_OPEN_FILES : result_for_errno(error);
}

APIRET take_descriptor(int result, int &descriptor)
{
    if (result < 0)
        return result_of_open(errno);
    descriptor = result;
    return NO_ERROR;
}

// Copies the path of length bytes into buffer with a terminator; false when it does not fit.
bool terminated(const char *path, std::size_t length, char (&buffer)[PATH_BUFFER_SIZE])
{
    if (length >= sizeof buffer)
        return false;
    std::memcpy(buffer, path, length);
    buffer[length] = '\0';
    return true;
}

} // namespace

APIRET open_start(const char *path, std::size_t length, int &opened)
{
    char start[PATH_BUFFER_SIZE];
    if (!terminated(path, length, start))
        return ERROR_FILENAME_EXCED_RANGE;
    const bool current = length == 0 || names_current_directory(path, length);
    const int descriptor = open(current ? "." : start, DIRECTORY_OPEN_FLAGS);
    // Paths below the start directory are resolved from it as the current
    // directory, which costs no descriptor: with one descriptor left the walk
    // still goes on.
    start_is_current = descriptor >= 0 && fchdir(descriptor) == 0;
    return take_descriptor(descriptor, opened);
}

APIRET open_subdirectory(int parent, const char *name, int &opened)
{
    return take_descriptor(openat(parent, name, DIRECTORY_OPEN_FLAGS | O_NOFOLLOW), opened);
}

APIRET open_below_start(const char *relative, std::size_t length, int &opened)
{
    if (!start_is_current)
        return ERROR_ACCESS_DENIED;
    char path[PATH_BUFFER_SIZE];
    if (!terminated(relative, length, path))
        return ERROR_FILENAME_EXCED_RANGE;
    open_how how{};
    how.flags = DIRECTORY_OPEN_FLAGS;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long descriptor = syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
    // Where openat2 is missing or refused (some sandboxes answer EPERM) the path is taken one component at a time.
    if (descriptor < 0 && (errno == ENOSYS || errno == EPERM))
        return take_descriptor(open_beneath_one_by_one(AT_FDCWD, path), opened);
    return take_descriptor(static_cast<int>(descriptor), opened);
}

std::size_t read_entries(int directory, char *batch, std::size_t capacity, bool &ended, APIRET &failure)
{
    // Raw entries are read behind those packed already and packed in place: a
    // packed entry is never longer than its raw one.
    std::size_t packed = 0;
    ended = false;
    failure = NO_ERROR;
    for (;;) {
        // Raw entries are 8-byte aligned.
        const std::size_t raw_start = (packed + alignof(dirent64) - 1) & ~(alignof(dirent64) - 1);
        if (capacity - raw_start < LARGEST_RAW_ENTRY)
            break;
        const ssize_t filled = getdents64(directory, batch + raw_start, capacity - raw_start);
        if (filled == 0) {
            ended = true;
            break;
        }
        if (filled < 0) {
            // EINVAL: the next entry does not fit what is left of the batch; the next batch takes it.
            if (errno == EINVAL && packed > 0)
                break;
            // A listing cut short (EIO, a file system server gone) must not pass for a whole one.
            ended = true;
            failure = errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_READ_FAULT;
            break;
        }
        const char *raw = batch + raw_start;
        for (std::size_t offset = 0; offset < static_cast<std::size_t>(filled);) {
            const auto &entry = *reinterpret_cast<const dirent64 *>(raw + offset);
            offset += entry.d_reclen;
            FILEFINDBUF3L found;
            bool needs_examination;
            const std::size_t name_length = list_entry(entry, found, needs_examination);
            if (needs_examination)
                found.attrFile |= listing::ENTRY_UNEXAMINED;
            packed += pack_entry(found, name_length, batch + packed);
        }
    }
    return packed;
}

void examine_entries(int directory, char *batch, std::size_t from, std::size_t to)
{
    for (std::size_t offset = from; offset < to;) {
        char *record = batch + offset;
        std::size_t name_length;
        const char *packed = packed_name(record, name_length);
        offset += PACKED_NAME_OFFSET + name_length;
        ULONG attributes = packed_attributes(record);
        if ((attributes & listing::ENTRY_UNEXAMINED) == 0)
            continue;
        char name[NAME_BUFFER_SIZE];
        std::memcpy(name, packed, name_length);
        name[name_length] = '\0';
        attributes &= ~listing::ENTRY_UNEXAMINED;
        ULONGLONG size = 0;
        examine_entry(directory, name, attributes, size);
        set_packed_examination(record, attributes, size);
    }
}


} // namespace posix_listing
