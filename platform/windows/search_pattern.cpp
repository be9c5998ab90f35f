#include "platform/windows/search_pattern.h"

#include "platform/path_form.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_api.h"

#include <cstring>
#include <cwchar>

namespace {

constexpr wchar_t EXTENDED_PREFIX[] = L"\\\\?\\";
constexpr wchar_t EXTENDED_NETWORK_PREFIX[] = L"\\\\?\\UNC\\";
constexpr wchar_t WIDE_SEARCH_ALL_NAMES[] = L"*.*";
constexpr std::size_t WIDE_SEARCH_ALL_LENGTH = sizeof WIDE_SEARCH_ALL_NAMES / sizeof(wchar_t) - 1;

// The pattern being built: the resolved directory, then the names appended below it.
wchar_t pattern_buffer[WIDE_PATH_BUFFER_SIZE];
// The directory resolved last, as the program wrote it, and the length of its
// extended form at the start of pattern_buffer. Empty while none is resolved.
char resolved_directory[PATH_BUFFER_SIZE];
std::size_t resolved_length = 0;
std::size_t resolved_wide_length = 0;

bool starts_with(const wchar_t *text, const wchar_t *prefix)
{
    return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

// Puts prefix and text (length units) at the start of pattern_buffer; false when it does not fit.
bool place(const wchar_t *prefix, const wchar_t *text, std::size_t length)
{
    const std::size_t prefix_length = std::wcslen(prefix);
    if (prefix_length + length >= WIDE_PATH_BUFFER_SIZE)
        return false;
    std::wmemcpy(pattern_buffer, prefix, prefix_length);
    std::wmemcpy(pattern_buffer + prefix_length, text, length);
    resolved_wide_length = prefix_length + length;
    return true;
}

// Makes the directory absolute in the extended form at the start of pattern_buffer.
APIRET resolve(const char *directory, std::size_t length)
{
    static wchar_t given[WIDE_PATH_BUFFER_SIZE];
    static wchar_t full[WIDE_PATH_BUFFER_SIZE];
    std::size_t given_length = utf8_to_utf16(directory, length, given, WIDE_PATH_BUFFER_SIZE - 1);
    if (given_length >= WIDE_PATH_BUFFER_SIZE)
        return ERROR_FILENAME_EXCED_RANGE;
    if (given_length == 0)
        given[given_length++] = L'.';
    given[given_length] = L'\0';
    const DWORD full_length = GetFullPathNameW(given, WIDE_PATH_BUFFER_SIZE, full, nullptr);
    if (full_length == 0)
        return ERROR_PATH_NOT_FOUND;
    if (full_length >= WIDE_PATH_BUFFER_SIZE)
        return ERROR_FILENAME_EXCED_RANGE;
    bool placed;
    if (starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\"))
        placed = place(L"", full, full_length);
    else if (starts_with(full, L"\\\\"))
        placed = place(EXTENDED_NETWORK_PREFIX, full + 2, full_length - 2);
    else
        placed = place(EXTENDED_PREFIX, full, full_length);
    if (!placed)
        return ERROR_FILENAME_EXCED_RANGE;
    if (pattern_buffer[resolved_wide_length - 1] != L'\\') {
        if (resolved_wide_length + 1 >= WIDE_PATH_BUFFER_SIZE)
            return ERROR_FILENAME_EXCED_RANGE;
        pattern_buffer[resolved_wide_length++] = L'\\';
    }
    std::memcpy(resolved_directory, directory, length);
    resolved_length = length;
    return NO_ERROR;
}

} // namespace

APIRET extended_search_pattern(const char *directory, std::size_t length, const wchar_t *&pattern)
{
    const bool below_resolved = resolved_length > 0 && length > resolved_length &&
                                std::memcmp(directory, resolved_directory, resolved_length) == 0;
    if (!below_resolved) {
        resolved_length = 0;
        const APIRET resolved = resolve(directory, length);
        if (resolved != NO_ERROR)
            return resolved;
    }
    // Room is left for the wildcard and the terminator.
    constexpr std::size_t most = WIDE_PATH_BUFFER_SIZE - 1 - WIDE_SEARCH_ALL_LENGTH;
    if (resolved_wide_length > most)
        return ERROR_FILENAME_EXCED_RANGE;
    const std::size_t room = most - resolved_wide_length;
    const std::size_t below = below_resolved
                                  ? utf8_to_utf16(directory + resolved_length, length - resolved_length,
                                                  pattern_buffer + resolved_wide_length, room)
                                  : 0;
    if (below > room)
        return ERROR_FILENAME_EXCED_RANGE;
    std::wmemcpy(pattern_buffer + resolved_wide_length + below, WIDE_SEARCH_ALL_NAMES, WIDE_SEARCH_ALL_LENGTH + 1);
    pattern = pattern_buffer;
    return NO_ERROR;
}
