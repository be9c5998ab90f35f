// Directory listing over getdents64 and fstatat: the directory is read in large
// batches and each entry is examined relative to the open directory, so no full
// path is resolved per entry and directories need no examination at all.

#include "platform/dos_find.h"
#include "platform/posix/directory_anchors.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t LISTING_BATCH_SIZE = 64 * 1024;

// The search that HDIR_SYSTEM stands for: the open directory and the batch of
// raw entries read from it but not yet delivered.
struct SystemSearch {
    int directory = -1;
    char path[PATH_BUFFER_SIZE]; // the directory as the pattern names it
    std::size_t next = 0;
    std::size_t filled = 0;
    alignas(dirent64) char batch[LISTING_BATCH_SIZE];
};

SystemSearch system_search;

void end_system_search()
{
    if (system_search.directory >= 0)
        close(system_search.directory);
    system_search.directory = -1;
    system_search.next = 0;
    system_search.filled = 0;
}

APIRET result_for_errno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_PATH_NOT_FOUND;
    }
}

// The next raw entry of the open search, reading a new batch when the last one
// is used up; nullptr at the end of the listing or on a read error.
const dirent64 *next_raw_entry()
{
    if (system_search.next >= system_search.filled) {
        const ssize_t filled = getdents64(system_search.directory, system_search.batch, sizeof system_search.batch);
        if (filled <= 0)
            return nullptr;
        system_search.filled = static_cast<std::size_t>(filled);
        system_search.next = 0;
    }
    const auto *entry = reinterpret_cast<const dirent64 *>(system_search.batch + system_search.next);
    system_search.next += entry->d_reclen;
    return entry;
}

bool is_dot_or_dot_dot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

void describe_entry(const dirent64 &entry, FILEFINDBUF3L &found)
{
    std::memcpy(found.achName, entry.d_name, std::strlen(entry.d_name) + 1);
    found.cbFile = 0;
    found.attrFile = (entry.d_name[0] == '.' && !is_dot_or_dot_dot(entry.d_name)) ? FILE_HIDDEN : 0;
    if (entry.d_type == DT_DIR) {
        found.attrFile |= FILE_DIRECTORY;
        return;
    }
    struct stat status;
    // An entry that vanished or cannot be examined keeps size 0 and is no directory.
    if (fstatat(system_search.directory, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR(status.st_mode)) {
        found.attrFile |= FILE_DIRECTORY;
        return;
    }
    found.cbFile = static_cast<ULONGLONG>(status.st_size);
    if ((status.st_mode & S_IWUSR) == 0)
        found.attrFile |= FILE_READONLY;
}

} // namespace

APIRET DosFindFirst(const char *pattern, PHDIR handle, [[maybe_unused]] ULONG attributes, void *find_buffer,
                    ULONG buffer_length, PULONG entry_count, ULONG info_level)
{
    // Every entry is listed whatever the attribute mask: the program always asks for all of them.
    if (handle == nullptr || *handle != HDIR_SYSTEM)
        return ERROR_INVALID_HANDLE;
    if (info_level != FIL_STANDARDL)
        return ERROR_INVALID_LEVEL;
    if (find_buffer == nullptr || buffer_length < sizeof(FILEFINDBUF3L))
        return ERROR_BUFFER_OVERFLOW;
    if (pattern == nullptr || entry_count == nullptr || *entry_count < 1)
        return ERROR_INVALID_PARAMETER;
    end_system_search();

    const std::size_t pattern_length = std::strlen(pattern);
    constexpr std::size_t wildcard_length = sizeof SEARCH_ALL_NAMES - 1;
    if (pattern_length < wildcard_length ||
        std::strcmp(pattern + pattern_length - wildcard_length, SEARCH_ALL_NAMES) != 0)
        return ERROR_INVALID_PARAMETER;
    const std::size_t directory_length = pattern_length - wildcard_length;
    if (directory_length > 0 && pattern[directory_length - 1] != PATH_SEPARATOR)
        return ERROR_INVALID_PARAMETER;
    if (directory_length >= PATH_BUFFER_SIZE)
        return ERROR_FILENAME_EXCED_RANGE;

    char *const directory = system_search.path;
    std::memcpy(directory, pattern, directory_length);
    directory[directory_length] = '\0';
    const int opened = directory_length > 0 ? open_directory(directory, directory_length) : open_directory(".", 1);
    if (opened < 0)
        return result_for_errno(errno);
    system_search.directory = opened;

    const APIRET first = DosFindNext(HDIR_SYSTEM, find_buffer, buffer_length, entry_count);
    if (first != NO_ERROR)
        end_system_search();
    return first;
}

APIRET DosFindNext(HDIR handle, void *find_buffer, ULONG buffer_length, PULONG entry_count)
{
    if (handle != HDIR_SYSTEM || system_search.directory < 0)
        return ERROR_INVALID_HANDLE;
    if (find_buffer == nullptr || buffer_length < sizeof(FILEFINDBUF3L) || entry_count == nullptr)
        return ERROR_INVALID_PARAMETER;
    const dirent64 *entry = next_raw_entry();
    if (entry == nullptr) {
        *entry_count = 0;
        return ERROR_NO_MORE_FILES;
    }
    describe_entry(*entry, *static_cast<FILEFINDBUF3L *>(find_buffer));
    *entry_count = 1;
    return NO_ERROR;
}

APIRET DosFindClose(HDIR handle)
{
    if (handle != HDIR_SYSTEM || system_search.directory < 0)
        return ERROR_INVALID_HANDLE;
    anchor_directory(system_search.directory, system_search.path, std::strlen(system_search.path));
    system_search.directory = -1;
    end_system_search();
    return NO_ERROR;
}
