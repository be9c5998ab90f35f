// Folders opened and listed over FindFirstFileExW / FindNextFileW (large
// fetch, no short names) on the extended-length UTF-16 form of their paths: a
// subfolder's path is its parent's with its name appended as listed, so that
// the start folder alone is made absolute. Names come back in UTF-8.
//
// A link to a folder is never asked to be opened: the listing marks it
// (FILE_LINK_POINT), and a folder so marked is no plain subdirectory.

#include "platform/listing/directory_lister.h"

#include "platform/listing/packed_entry.h"
#include "platform/windows/extended_path.h"
#include "platform/windows/find_attributes.h"
#include "platform/windows/wide_text.h"

#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>

namespace listing {

struct OpenDirectory {
    HANDLE search;
    // FindFirstFileExW opens the search and delivers its first entry with it:
    // kept here until the first read.
    bool first_unread;
    WIN32_FIND_DATAW first;
    // The folder's absolute extended-length path, ending in a backslash, for
    // its subfolders; followed by the search pattern in the same buffer.
    std::size_t path_length;
    wchar_t *pattern;
};

namespace {

constexpr wchar_t WIDE_SEARCH_ALL_NAMES[] = L"*.*";
constexpr std::size_t WIDE_SEARCH_ALL_LENGTH = sizeof WIDE_SEARCH_ALL_NAMES / sizeof(wchar_t) - 1;
// The longest folder path that leaves room for the pattern and the terminator.
constexpr std::size_t LONGEST_WIDE_DIRECTORY = WIDE_PATH_BUFFER_SIZE - WIDE_SEARCH_ALL_LENGTH - 1;

// The last start folder's extended-length path, which open_below_start
// extends. Written and read by the walk's thread; the lock keeps it whole
// should another thread ever open one.
std::mutex start_lock;
wchar_t start_path[WIDE_PATH_BUFFER_SIZE];
std::size_t start_length = 0;

APIRET result_for_error(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND: // nothing listed, not even "." (an empty drive root)
    case ERROR_NO_MORE_FILES:
        return ERROR_NO_MORE_FILES;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return ERROR_ACCESS_DENIED;
    case ERROR_FILENAME_EXCED_RANGE:
        return ERROR_FILENAME_EXCED_RANGE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_SYSTEM_RESOURCES:
        return ERROR_TOO_MANY_OPEN_FILES;
    default: // not found, no folder, drive not ready, bad name
        return ERROR_PATH_NOT_FOUND;
    }
}

// Why a listing ended after its first entry: NO_ERROR at its end.
APIRET listing_failure(DWORD error)
{
    if (error == ERROR_NO_MORE_FILES)
        return NO_ERROR;
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ? ERROR_NOT_ENOUGH_MEMORY
                                                                          : ERROR_READ_FAULT;
}

std::size_t pack_found(const WIN32_FIND_DATAW &data, char *record)
{
    FILEFINDBUF3L found;
    describe_found_entry(data, found);
    return pack_entry(found, std::strlen(found.achName), record);
}

// A folder of the path prefix (prefix_length units) followed by below (UTF-8,
// below_length bytes, each name ended by a separator, appended as it stands):
// its search opened, its first entry taken.
APIRET open_folder(const wchar_t *prefix, std::size_t prefix_length, const char *below, std::size_t below_length,
                   OpenDirectory *&opened)
{
    // A name takes no more UTF-16 units than UTF-8 bytes.
    const std::size_t room = prefix_length + below_length + WIDE_SEARCH_ALL_LENGTH + 1;
    auto *directory = new (std::nothrow) OpenDirectory;
    wchar_t *pattern = new (std::nothrow) wchar_t[room];
    if (directory == nullptr || pattern == nullptr) {
        delete directory;
        delete[] pattern;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::wmemcpy(pattern, prefix, prefix_length);
    const std::size_t length = prefix_length + utf8_to_utf16(below, below_length, pattern + prefix_length, below_length);
    if (length > LONGEST_WIDE_DIRECTORY) {
        delete directory;
        delete[] pattern;
        return ERROR_FILENAME_EXCED_RANGE;
    }
    std::wmemcpy(pattern + length, WIDE_SEARCH_ALL_NAMES, WIDE_SEARCH_ALL_LENGTH + 1);
    directory->search = FindFirstFileExW(pattern, FindExInfoBasic, &directory->first, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH);
    if (directory->search == INVALID_HANDLE_VALUE) {
        const APIRET result = result_for_error(GetLastError());
        delete directory;
        delete[] pattern;
        return result;
    }
    directory->first_unread = true;
    directory->path_length = length;
    directory->pattern = pattern;
    opened = directory;
    return NO_ERROR;
}

} // namespace

APIRET open_start_directory(const char *path, std::size_t length, OpenDirectory *&opened)
{
    const std::lock_guard<std::mutex> held(start_lock);
    start_length = 0;
    std::size_t resolved_length = 0;
    const APIRET resolved = extended_directory_path(path, length, start_path, resolved_length);
    if (resolved != NO_ERROR)
        return resolved;
    // Paths below resolve from it even when it cannot be listed: they fail as they would on their own.
    start_length = resolved_length;
    return open_folder(start_path, start_length, "", 0, opened);
}

APIRET open_subdirectory(OpenDirectory &parent, const char *name, std::size_t name_length, OpenDirectory *&opened)
{
    char below[NAME_BUFFER_SIZE + 1];
    std::memcpy(below, name, name_length);
    below[name_length] = PATH_SEPARATOR;
    return open_folder(parent.pattern, parent.path_length, below, name_length + 1, opened);
}

APIRET open_below_start(const char *relative, std::size_t length, OpenDirectory *&opened)
{
    const std::lock_guard<std::mutex> held(start_lock);
    if (start_length == 0)
        return ERROR_PATH_NOT_FOUND;
    return open_folder(start_path, start_length, relative, length, opened);
}

std::size_t read_entries(OpenDirectory &directory, char *batch, std::size_t capacity, bool &ended,
                         APIRET &failure)
{
    // An entry is only fetched while the batch has room for any.
    std::size_t packed = 0;
    ended = false;
    failure = NO_ERROR;
    if (directory.first_unread) {
        directory.first_unread = false;
        packed += pack_found(directory.first, batch);
    }
    WIN32_FIND_DATAW data;
    while (capacity - packed >= MAX_PACKED_ENTRY_SIZE) {
        if (!FindNextFileW(directory.search, &data)) {
            ended = true;
            // A listing cut short must not pass for a whole one.
            failure = listing_failure(GetLastError());
            break;
        }
        packed += pack_found(data, batch + packed);
    }
    return packed;
}

// The listing gives every entry's size and kind: none is left to examine.
void examine_entries(OpenDirectory &, char *, std::size_t, std::size_t) {}

void close_directory(OpenDirectory *directory)
{
    FindClose(directory->search);
    delete[] directory->pattern;
    delete directory;
}

} // namespace listing
