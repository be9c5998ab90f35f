// A single root: one drive, whose current directory is the process's.

#include "platform/current_directory.h"
#include "platform/path_form.h"
#include "platform/posix/current_directory_path.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
constexpr ULONG ONLY_DRIVE = 1;
// The absolute path of the current directory as last given, final separator included.
char current_path[PATH_BUFFER_SIZE];
std::size_t current_length = 0;
} // namespace

bool names_current_directory(const char *path, std::size_t length)
{
    return current_length > 0 && length == current_length && std::memcmp(path, current_path, length) == 0;
}

APIRET DosQueryCurrentDisk(PULONG drive_number, PULONG drive_map)
{
    *drive_number = ONLY_DRIVE;
    *drive_map = 1u << (ONLY_DRIVE - 1);
    return NO_ERROR;
}

APIRET DosQueryCurrentDir([[maybe_unused]] ULONG drive_number, char *directory, PULONG length)
{
    char absolute[PATH_BUFFER_SIZE];
    // Fails when the directory was removed or its path does not fit the platform's limit.
    if (getcwd(absolute, sizeof absolute) == nullptr || absolute[0] != PATH_SEPARATOR)
        return errno == ERANGE || errno == ENAMETOOLONG ? ERROR_BUFFER_OVERFLOW : ERROR_PATH_NOT_FOUND;
    const char *below_root = absolute + 1;
    const std::size_t needed = std::strlen(below_root) + 1;
    if (needed > *length) {
        *length = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(directory, below_root, needed);
    // The walk reaches the current directory through the process's own hold on
    // it, not from the root again: a directory on the way may be closed to this user.
    std::size_t path_length = needed; // the root's separator and the rest, without the terminator
    if (absolute[path_length - 1] != PATH_SEPARATOR && path_length + 1 < sizeof absolute) {
        absolute[path_length++] = PATH_SEPARATOR;
        absolute[path_length] = '\0';
    }
    if (absolute[path_length - 1] == PATH_SEPARATOR) {
        std::memcpy(current_path, absolute, path_length);
        current_length = path_length;
    }
    return NO_ERROR;
}

ULONG write_drive_root([[maybe_unused]] ULONG drive_number, char *buffer)
{
    buffer[0] = PATH_SEPARATOR;
    buffer[1] = '\0';
    return 1;
}
