// Drive letters: drive 1 is A:, 3 is C:. Each drive has a current directory of
// its own; the process's current directory lies on the current drive, or on
// none when it is a network path.

#include "platform/current_directory.h"
#include "platform/path_form.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_api.h"

#include <cwchar>

namespace {

constexpr ULONG NO_DRIVE = 0;
constexpr ULONG LETTERS = 26;

// The drive of a path that begins with a letter and a colon, else NO_DRIVE.
ULONG drive_of(const wchar_t *path)
{
    const wchar_t letter = path[0] >= L'a' && path[0] <= L'z' ? static_cast<wchar_t>(path[0] - L'a' + L'A') : path[0];
    if (letter >= L'A' && letter <= L'Z' && path[1] == L':')
        return static_cast<ULONG>(letter - L'A' + 1);
    return NO_DRIVE;
}

// The current directory of a drive, or the process's own for NO_DRIVE; its length, 0 on failure.
DWORD current_directory_of(ULONG drive_number, wchar_t (&directory)[WIDE_PATH_BUFFER_SIZE])
{
    if (drive_number == NO_DRIVE || drive_number > LETTERS)
        return GetCurrentDirectoryW(WIDE_PATH_BUFFER_SIZE, directory);
    // "X:" names the drive's current directory.
    const wchar_t drive[] = {static_cast<wchar_t>(L'A' + drive_number - 1), L':', L'\0'};
    return GetFullPathNameW(drive, WIDE_PATH_BUFFER_SIZE, directory, nullptr);
}

} // namespace

APIRET DosQueryCurrentDisk(PULONG drive_number, PULONG drive_map)
{
    static wchar_t directory[WIDE_PATH_BUFFER_SIZE];
    const DWORD length = GetCurrentDirectoryW(WIDE_PATH_BUFFER_SIZE, directory);
    *drive_number = length > 0 && length < WIDE_PATH_BUFFER_SIZE ? drive_of(directory) : NO_DRIVE;
    *drive_map = GetLogicalDrives();
    return NO_ERROR;
}

APIRET DosQueryCurrentDir(ULONG drive_number, char *directory, PULONG length)
{
    static wchar_t wide[WIDE_PATH_BUFFER_SIZE];
    const DWORD wide_length = current_directory_of(drive_number, wide);
    if (wide_length == 0)
        return ERROR_PATH_NOT_FOUND;
    if (wide_length >= WIDE_PATH_BUFFER_SIZE)
        return ERROR_BUFFER_OVERFLOW;
    // On a drive, what follows "X:\"; on none, the whole path. Without a final
    // backslash, which "X:" may name the directory with.
    const std::size_t root_length = drive_of(wide) != NO_DRIVE && wide_length >= 3 ? 3 : 0;
    std::size_t end = wide_length;
    if (end > root_length && root_length > 0 && wide[end - 1] == L'\\')
        --end;
    if (!utf16_to_utf8(wide + root_length, end - root_length, directory, *length))
        return ERROR_BUFFER_OVERFLOW;
    return NO_ERROR;
}

ULONG write_drive_root(ULONG drive_number, char *buffer)
{
    if (drive_number == NO_DRIVE || drive_number > LETTERS) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[0] = static_cast<char>('A' + drive_number - 1);
    buffer[1] = ':';
    buffer[2] = PATH_SEPARATOR;
    buffer[3] = '\0';
    return 3;
}
