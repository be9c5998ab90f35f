// Directory listing over getdents64 and fstatat: a directory is read in large
// batches and each entry is examined relative to the open directory, so no full
// path is resolved per entry and directories need no examination at all. Most
// directories have been listed ahead by the read-ahead's workers by the time
// the walk asks; the rest are listed here, on the walk's thread.

#include "platform/dos_find.h"
#include "platform/find_request.h"
#include "platform/posix/directory_anchors.h"
#include "platform/posix/directory_entries.h"
#include "platform/posix/readahead.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t LISTING_BATCH_SIZE = 64 * 1024;

// The search that HDIR_SYSTEM stands for: a listing read ahead, or an open
// directory with the batch of raw entries read from it but not yet delivered.
struct SystemSearch {
    bool open = false;
    bool buffered = false;
    read_ahead::Job *job = nullptr; // predicts the subdirectories of a directory listed here
    int directory = -1;
    char path[PATH_BUFFER_SIZE]; // the directory as the pattern names it
    std::size_t path_length = 0;
    std::size_t next = 0;
    std::size_t filled = 0;
    alignas(dirent64) char batch[LISTING_BATCH_SIZE];
};

SystemSearch system_search;

void end_system_search()
{
    if (!system_search.open)
        return;
    if (system_search.buffered) {
        end_buffered_listing(system_search.job);
    } else if (!end_direct_listing(system_search.job, system_search.directory)) {
        anchor_directory(system_search.directory, system_search.path, system_search.path_length);
    } else if (!is_below_anchor(system_search.path, system_search.path_length)) {
        // The read-ahead keeps the descriptor for the subdirectories; a copy anchors the paths below it.
        const int copy = fcntl(system_search.directory, F_DUPFD_CLOEXEC, 0);
        if (copy >= 0)
            anchor_directory(copy, system_search.path, system_search.path_length);
    }
    system_search.open = false;
    system_search.buffered = false;
    system_search.job = nullptr;
    system_search.directory = -1;
    system_search.next = 0;
    system_search.filled = 0;
}

bool out_of_descriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

// Opens the directory by its path; when the process has run out of descriptors
// the read-ahead and the anchors give theirs back first, so that a directory is
// never reported unsearchable for want of our own descriptors.
int open_by_path(const char *directory, std::size_t length)
{
    const char *path = length > 0 ? directory : ".";
    const int opened = open_directory(path, length > 0 ? length : 1);
    if (opened >= 0 || !out_of_descriptors(errno))
        return opened;
    give_back_descriptors();
    release_anchors();
    return open_directory(path, length > 0 ? length : 1);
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

} // namespace

APIRET DosFindFirst(const char *pattern, PHDIR handle, [[maybe_unused]] ULONG attributes, void *find_buffer,
                    ULONG buffer_length, PULONG entry_count, ULONG info_level)
{
    // Every entry is listed whatever the attribute mask: the program always asks for all of them.
    std::size_t directory_length = 0;
    const APIRET accepted = accept_find_request(pattern, handle, find_buffer, buffer_length, entry_count, info_level,
                                                end_system_search, directory_length);
    if (accepted != NO_ERROR)
        return accepted;
    if (directory_length >= PATH_BUFFER_SIZE)
        return ERROR_FILENAME_EXCED_RANGE;

    char *const directory = system_search.path;
    std::memcpy(directory, pattern, directory_length);
    directory[directory_length] = '\0';
    system_search.path_length = directory_length;

    const WalkRequest request = take_request(directory, directory_length);
    system_search.job = request.job;
    if (request.buffered) {
        system_search.buffered = true;
    } else {
        int opened = request.directory;
        if (opened < 0 && request.failure == NO_ERROR)
            opened = open_by_path(directory, directory_length);
        if (opened < 0) {
            const APIRET failure = request.failure != NO_ERROR ? request.failure : result_for_errno(errno);
            end_direct_listing(request.job, -1);
            system_search.job = nullptr;
            return failure;
        }
        system_search.directory = opened;
        system_search.job = begin_direct_listing(request.job, opened, directory_length);
    }
    system_search.open = true;

    const APIRET first = DosFindNext(HDIR_SYSTEM, find_buffer, buffer_length, entry_count);
    // An empty listing fails like one that cannot be opened.
    if (first != NO_ERROR)
        end_system_search();
    return first;
}

APIRET DosFindNext(HDIR handle, void *find_buffer, ULONG buffer_length, PULONG entry_count)
{
    if (handle != HDIR_SYSTEM || !system_search.open)
        return ERROR_INVALID_HANDLE;
    if (find_buffer == nullptr || buffer_length < sizeof(FILEFINDBUF3L) || entry_count == nullptr)
        return ERROR_INVALID_PARAMETER;
    auto &found = *static_cast<FILEFINDBUF3L *>(find_buffer);
    if (system_search.buffered) {
        const APIRET result = next_buffered_entry(system_search.job, found);
        *entry_count = result == NO_ERROR ? 1 : 0;
        return result;
    }
    const dirent64 *entry = next_raw_entry();
    if (entry == nullptr) {
        *entry_count = 0;
        return ERROR_NO_MORE_FILES;
    }
    describe_entry(system_search.directory, *entry, found);
    if (system_search.job != nullptr && is_walked_subdirectory(found))
        predict_subdirectory(system_search.job, found.achName);
    *entry_count = 1;
    return NO_ERROR;
}

APIRET DosFindClose(HDIR handle)
{
    if (handle != HDIR_SYSTEM || !system_search.open)
        return ERROR_INVALID_HANDLE;
    end_system_search();
    return NO_ERROR;
}
