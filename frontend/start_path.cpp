/*
 * Builds the start path in the caller's buffer, from the single argument or from the current drive
 * and directory, and ends it in exactly the separator it lacks.
 */
#include "frontend/start_path.h"

#include "platform/current_directory.h"

#include <cstring>

namespace {

void write_default_start_path(char (&start_path)[PATH_BUFFER_SIZE])
{
    ULONG drive = 0;
    ULONG drive_map = 0;
    DosQueryCurrentDisk(&drive, &drive_map);
    char root[DRIVE_ROOT_BUFFER_SIZE];
    const ULONG root_length = write_drive_root(drive, root);
    // The root goes in without a terminator; the directory written behind it brings one, and on
    // failure the fallback overwrites the root too.
    std::memcpy(start_path, root, root_length);
    // Leaves room for the final separator.
    auto room = static_cast<ULONG>(MAX_DIRECTORY_PATH_LENGTH - root_length);
    if (DosQueryCurrentDir(drive, start_path + root_length, &room) != NO_ERROR)
        std::memcpy(start_path, CURRENT_DIRECTORY_PATH, sizeof CURRENT_DIRECTORY_PATH);
}

} // namespace

const char *missing_final_separator(const char *path)
{
    const std::size_t length = std::strlen(path);
    return length > 0 && path[length - 1] != PATH_SEPARATOR ? PATH_SEPARATOR_TEXT : "";
}

bool settle_start_path(char (&start_path)[PATH_BUFFER_SIZE], int argc, const char *const *argv)
{
    if (argc == 2) {
        // The separator counts only when it is missing: an argument of exactly
        // MAX_DIRECTORY_PATH_LENGTH bytes passes if it already ends in one.
        const char *argument = argv[1];
        const std::size_t length = std::strlen(argument);
        // An empty argument names no directory; appending a separator would make it the root.
        if (length == 0 || length + std::strlen(missing_final_separator(argument)) > MAX_DIRECTORY_PATH_LENGTH)
            return false;
        std::memcpy(start_path, argument, length + 1);
    } else {
        write_default_start_path(start_path);
    }
    // A current directory that is the root already ends in a separator and stays unchanged.
    std::strcat(start_path, missing_final_separator(start_path));
    return true;
}
