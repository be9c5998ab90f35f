#pragma once
// The extended-length form of a folder's path ("\\?\"), so that folders deeper
// than 260 characters are listed too.

#include "platform/dos_types.h"
#include "platform/path_form.h"

#include <cstddef>

// Writes the absolute extended-length form of directory (UTF-8, length bytes,
// empty for the current directory, else ending in a separator) to path, ending
// in a backslash and terminated, and gives its length in units. The directory
// is made absolute as Windows makes a path absolute (relative and
// drive-relative paths, "." and "..", '/'); the names of folders below it are
// to be appended exactly as they stand, so that names the system would
// otherwise trim (a trailing dot or blank) are listed as found. Fails with
// ERROR_FILENAME_EXCED_RANGE when the form is longer than Windows accepts.
APIRET extended_directory_path(const char *directory, std::size_t length, wchar_t (&path)[WIDE_PATH_BUFFER_SIZE],
                               std::size_t &path_length);
