/*
 * Turns a UTF-8 directory path into an absolute UTF-16 path in extended-length form, ending in a
 * backslash so that a name can be appended directly. The text is converted, made absolute by
 * GetFullPathNameW, given the prefix its kind needs, and then terminated.
 */
#include "platform/windows/extended_path.h"

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_api.h"

#include <cwchar>
#include <memory>
#include <new>

namespace {

constexpr wchar_t EXTENDED_PREFIX[] = L"\\\\?\\";
constexpr wchar_t EXTENDED_NETWORK_PREFIX[] = L"\\\\?\\UNC\\";

bool starts_with(const wchar_t *text, const wchar_t *prefix)
{
    return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

// Puts prefix and text (length units) into path; false when they do not fit.
bool place(const wchar_t *prefix, const wchar_t *text, std::size_t length, wchar_t (&path)[WIDE_PATH_BUFFER_SIZE],
           std::size_t &path_length)
{
    const std::size_t prefix_length = std::wcslen(prefix);
    // Equality is refused too, which keeps one unit for the terminator that the caller writes.
    if (prefix_length + length >= WIDE_PATH_BUFFER_SIZE)
        return false;
    std::wmemcpy(path, prefix, prefix_length);
    std::wmemcpy(path + prefix_length, text, length);
    path_length = prefix_length + length;
    return true;
}

} // namespace

APIRET extended_directory_path(const char *directory, std::size_t length, wchar_t (&path)[WIDE_PATH_BUFFER_SIZE],
                               std::size_t &path_length)
{
    // The path as given and as made absolute; on the heap, since the caller's stack may be small.
    const std::unique_ptr<wchar_t[]> given(new (std::nothrow) wchar_t[2 * WIDE_PATH_BUFFER_SIZE]);
    if (given == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    wchar_t *const full = given.get() + WIDE_PATH_BUFFER_SIZE;
    std::size_t given_length = utf8_to_utf16(directory, length, given.get(), WIDE_PATH_BUFFER_SIZE - 1);
    if (given_length >= WIDE_PATH_BUFFER_SIZE)
        return ERROR_FILENAME_EXCED_RANGE;
    // An empty path becomes ".", which resolves to the current directory.
    if (given_length == 0)
        given[given_length++] = L'.';
    given[given_length] = L'\0';
    const DWORD full_length = GetFullPathNameW(given.get(), WIDE_PATH_BUFFER_SIZE, full, nullptr);
    if (full_length == 0)
        return ERROR_PATH_NOT_FOUND;
    // When the buffer is too small, GetFullPathNameW returns the size it needs, and full holds no
    // usable path.
    if (full_length >= WIDE_PATH_BUFFER_SIZE)
        return ERROR_FILENAME_EXCED_RANGE;
    bool placed;
    // Tested before the network form, since these prefixes also begin with two backslashes. For
    // the others, "C:\a" becomes "\\?\C:\a", and "\\server\share" loses its first two units to
    // become "\\?\UNC\server\share".
    if (starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\"))
        placed = place(L"", full, full_length, path, path_length);
    else if (starts_with(full, L"\\\\"))
        placed = place(EXTENDED_NETWORK_PREFIX, full + 2, full_length - 2, path, path_length);
    else
        placed = place(EXTENDED_PREFIX, full, full_length, path, path_length);
    if (!placed)
        return ERROR_FILENAME_EXCED_RANGE;
    // A drive root such as "C:\" already ends in one.
    if (path[path_length - 1] != L'\\') {
        // Both the backslash and the terminator must fit.
        if (path_length + 1 >= WIDE_PATH_BUFFER_SIZE)
            return ERROR_FILENAME_EXCED_RANGE;
        path[path_length++] = L'\\';
    }
    path[path_length] = L'\0';
    return NO_ERROR;
}
