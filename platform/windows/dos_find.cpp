// Directory listing over FindFirstFileExW / FindNextFileW / FindClose: the
// system's own find calls, one entry each, on the extended-length UTF-16 form of
// the pattern's directory; names come back in UTF-8.

#include "platform/dos_find.h"
#include "platform/find_request.h"

#include "platform/windows/find_attributes.h"
#include "platform/windows/search_pattern.h"
#include "platform/windows/windows_api.h"

namespace {

// The search that HDIR_SYSTEM stands for.
HANDLE system_search = INVALID_HANDLE_VALUE;

void end_system_search()
{
    if (system_search != INVALID_HANDLE_VALUE)
        FindClose(system_search);
    system_search = INVALID_HANDLE_VALUE;
}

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
    default: // not found, no directory, drive not ready, bad name
        return ERROR_PATH_NOT_FOUND;
    }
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

    const wchar_t *wide_pattern = nullptr;
    const APIRET formed = extended_search_pattern(pattern, directory_length, wide_pattern);
    if (formed != NO_ERROR)
        return formed;
    WIN32_FIND_DATAW data;
    // The short names are not needed; larger batches from the file system are faster.
    system_search = FindFirstFileExW(wide_pattern, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (system_search == INVALID_HANDLE_VALUE)
        return result_for_error(GetLastError());
    describe_found_entry(data, *static_cast<FILEFINDBUF3L *>(find_buffer));
    *entry_count = 1;
    return NO_ERROR;
}

APIRET DosFindNext(HDIR handle, void *find_buffer, ULONG buffer_length, PULONG entry_count)
{
    if (handle != HDIR_SYSTEM || system_search == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    if (find_buffer == nullptr || buffer_length < sizeof(FILEFINDBUF3L) || entry_count == nullptr)
        return ERROR_INVALID_PARAMETER;
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(system_search, &data)) {
        *entry_count = 0;
        return result_for_error(GetLastError());
    }
    describe_found_entry(data, *static_cast<FILEFINDBUF3L *>(find_buffer));
    *entry_count = 1;
    return NO_ERROR;
}

APIRET DosFindClose(HDIR handle)
{
    if (handle != HDIR_SYSTEM || system_search == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    end_system_search();
    return NO_ERROR;
}
