// The listing calls over the read-ahead, the same on every platform: the
// platform's part is how a directory is opened and listed (directory_lister.h).

#include "platform/dos_find.h"

#include "platform/find_request.h"
#include "platform/readahead/readahead.h"

APIRET DosFindFirst(const char *pattern, PHDIR handle, [[maybe_unused]] ULONG attributes, void *find_buffer,
                    ULONG buffer_length, PULONG entry_count, ULONG info_level)
{
    // Every entry is listed whatever the attribute mask: the program always asks for all of them.
    std::size_t directory_length = 0;
    const APIRET accepted = accept_find_request(pattern, handle, find_buffer, buffer_length, entry_count, info_level,
                                                leave_listing, directory_length);
    if (accepted != NO_ERROR)
        return accepted;
    if (directory_length > MAX_DIRECTORY_PATH_LENGTH)
        return ERROR_FILENAME_EXCED_RANGE;
    const APIRET entered = enter_directory(pattern, directory_length);
    if (entered != NO_ERROR)
        return entered;
    // An empty listing fails like one that cannot be opened.
    const APIRET first = next_entry(*static_cast<FILEFINDBUF3L *>(find_buffer));
    if (first != NO_ERROR)
        leave_listing();
    *entry_count = first == NO_ERROR ? 1 : 0;
    return first;
}

APIRET DosFindNext(HDIR handle, void *find_buffer, ULONG buffer_length, PULONG entry_count)
{
    if (handle != HDIR_SYSTEM || !is_listing_open())
        return ERROR_INVALID_HANDLE;
    if (find_buffer == nullptr || buffer_length < sizeof(FILEFINDBUF3L) || entry_count == nullptr)
        return ERROR_INVALID_PARAMETER;
    const APIRET result = next_entry(*static_cast<FILEFINDBUF3L *>(find_buffer));
    *entry_count = result == NO_ERROR ? 1 : 0;
    return result;
}

APIRET DosFindClose(HDIR handle)
{
    if (handle != HDIR_SYSTEM || !is_listing_open())
        return ERROR_INVALID_HANDLE;
    leave_listing();
    return NO_ERROR;
}
