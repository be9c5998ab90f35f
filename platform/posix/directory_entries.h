#pragma once
// One directory entry as the listing delivers it, examined relative to its open
// directory, for the listings read by the read-ahead.

#include "platform/dos_find.h"

#include <cstddef>
#include <dirent.h>

// Fills found from a raw entry of the open directory: name, size, attributes.
// Gives the name's length.
std::size_t describe_entry(int directory, const dirent64 &entry, FILEFINDBUF3L &found);

// The listing's result for a failed open or read.
APIRET result_for_errno(int error);
