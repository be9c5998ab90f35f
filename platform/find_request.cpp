/*
 * Validates the arguments of a search before its pattern is read, then measures the directory part
 * in front of the wildcard, stopping at the first check that fails.
 */
#include "platform/find_request.h"

#include <cstring>

namespace {

APIRET check_find_arguments(const char *pattern, PHDIR handle, const void *find_buffer, ULONG buffer_length,
                            PULONG entry_count, ULONG info_level)
{
    // The order decides the result when several arguments are wrong: a bad handle hides a bad
    // level, buffer or pattern.
    if (handle == nullptr || (*handle != HDIR_SYSTEM && *handle != HDIR_CREATE))
        return ERROR_INVALID_HANDLE;
    if (info_level != FIL_STANDARDL)
        return ERROR_INVALID_LEVEL;
    if (find_buffer == nullptr || buffer_length < sizeof(FILEFINDBUF3L))
        return ERROR_BUFFER_OVERFLOW;
    if (pattern == nullptr || entry_count == nullptr || *entry_count < 1)
        return ERROR_INVALID_PARAMETER;
    return NO_ERROR;
}

APIRET split_search_pattern(const char *pattern, std::size_t &directory_length)
{
    const std::size_t pattern_length = std::strlen(pattern);
    constexpr std::size_t wildcard_length = sizeof SEARCH_ALL_NAMES - 1;
    // The length test comes first, so that the comparison never starts before the pattern.
    if (pattern_length < wildcard_length ||
        std::strcmp(pattern + pattern_length - wildcard_length, SEARCH_ALL_NAMES) != 0)
        return ERROR_INVALID_PARAMETER;
    // An 8-character pattern with a 3-character wildcard gives 5, and pattern[4] must be the
    // separator. The length is set even when that test fails, so it counts only with NO_ERROR.
    directory_length = pattern_length - wildcard_length;
    if (directory_length > 0 && pattern[directory_length - 1] != PATH_SEPARATOR)
        return ERROR_INVALID_PARAMETER;
    return NO_ERROR;
}

} // namespace

APIRET accept_find_request(const char *pattern, PHDIR handle, const void *find_buffer, ULONG buffer_length,
                           PULONG entry_count, ULONG info_level, std::size_t &directory_length)
{
    // Must come before the split, which takes strlen of a pattern it does not test for null.
    const APIRET checked = check_find_arguments(pattern, handle, find_buffer, buffer_length, entry_count, info_level);
    if (checked != NO_ERROR)
        return checked;
    return split_search_pattern(pattern, directory_length);
}
