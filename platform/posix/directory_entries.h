#pragma once
// One directory entry as the listing delivers it, examined relative to its open
// directory, for the listings of the searches.

#include "platform/dos_find.h"

#include <cstddef>
#include <dirent.h>

// Fills found from a raw entry as the listing gives it: the name (cut to fit
// the buffer, with FILE_NAME_CUT), FILE_HIDDEN, and FILE_DIRECTORY when the
// listing says so. Gives the name's length; needs_examination is set for an
// entry whose size and kind only an examination of its own tells.
std::size_t list_entry(const dirent64 &entry, FILEFINDBUF3L &found, bool &needs_examination);

// Examines the entry name of the open directory without following a link:
// adds FILE_DIRECTORY, or the size and FILE_READONLY; leaves both as they are
// for an entry that vanished or cannot be examined (0 bytes, no directory).
void examine_entry(int directory, const char *name, ULONG &attributes, ULONGLONG &size);

// The listing's result for a failed open or read.
APIRET result_for_errno(int error);
