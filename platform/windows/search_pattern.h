#pragma once
// The UTF-16 search pattern for a directory: the extended-length form ("\\?\"),
// so that folders deeper than 260 characters are searched too.

#include "platform/dos_types.h"

#include <cstddef>

// Sets pattern to the extended-length form of the directory (UTF-8, length
// bytes, empty or ending in a separator) followed by "*.*": a terminated text
// that stays valid until the next call. The directory as given is made absolute
// (relative paths, drive-relative ones, "." and "..", '/') once; a directory
// below the one resolved last only has its further names appended, exactly as
// they stand, so that names the system would otherwise trim (a trailing dot or
// blank) are searched as listed. Fails with ERROR_FILENAME_EXCED_RANGE when the
// pattern is longer than Windows accepts.
APIRET extended_search_pattern(const char *directory, std::size_t length, const wchar_t *&pattern);
