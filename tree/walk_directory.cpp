#include "tree/walk_directory.h"

#include "frontend/report_output.h"
#include "platform/dos_find.h"
#include "tree/subdir_list.h"

#include <cstring>

std::int64_t total_entries = 0;

namespace {

constexpr ULONG EVERY_ENTRY = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY | FILE_ARCHIVED;

// Walks the subdirectory name of the directory whose path has length characters.
ByteTotal walk_subdirectory(char (&path)[PATH_BUFFER_SIZE], std::size_t length, const char *name)
{
    const std::size_t name_length = std::strlen(name);
    if (length + name_length + 1 > MAX_DIRECTORY_PATH_LENGTH) {
        write_invalid_directory({path, name, PATH_SEPARATOR_TEXT});
        return 0;
    }
    std::memcpy(path + length, name, name_length);
    path[length + name_length] = PATH_SEPARATOR;
    path[length + name_length + 1] = '\0';
    const ByteTotal bytes = walk_directory(path);
    path[length] = '\0';
    return bytes;
}

} // namespace

ByteTotal walk_directory(char (&path)[PATH_BUFFER_SIZE])
{
    const std::size_t length = std::strlen(path);
    std::memcpy(path + length, SEARCH_ALL_NAMES, sizeof SEARCH_ALL_NAMES);
    HDIR handle = HDIR_SYSTEM;
    ULONG count = 1;
    FILEFINDBUF3L found;
    const APIRET opened = DosFindFirst(path, &handle, EVERY_ENTRY, &found, sizeof found, &count, FIL_STANDARDL);
    path[length] = '\0';
    if (opened != NO_ERROR) {
        write_invalid_directory({path});
        return 0;
    }

    ByteTotal bytes = 0;
    std::int64_t entries = 0;
    SubdirList pending{};
    do {
        bytes += found.cbFile;
        if (is_plain_subdirectory(found.attrFile, found.achName) && !append_subdir(pending, found.achName))
            abandon_walk_out_of_memory();
        ++entries;
    } while (DosFindNext(handle, &found, sizeof found, &count) == NO_ERROR);
    DosFindClose(handle);

    while (pending.head != nullptr) {
        bytes += walk_subdirectory(path, length, pending.head->name);
        release_first_subdir(pending);
    }
    total_entries += entries;
    write_directory_row(path, bytes, entries);
    return bytes;
}
