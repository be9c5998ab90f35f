#pragma once
// One directory entry as the listing delivers it, examined relative to its open
// directory; shared by the searches listed on the caller's thread and by the
// read-ahead.

#include "platform/dos_find.h"

#include <cstddef>
#include <dirent.h>

// Fills found from a raw entry of the open directory: name, size, attributes.
// Gives the name's length.
std::size_t describe_entry(int directory, const dirent64 &entry, FILEFINDBUF3L &found);

// Whether the walk is going to enter this entry: a plain directory whose name
// does not start with ".". The read-ahead lists ahead exactly these.
bool is_walked_subdirectory(const FILEFINDBUF3L &found);

// The listing's result for a failed open or read.
APIRET result_for_errno(int error);

// An entry kept for later delivery: the size, the attributes, the name's
// length, the name; MAX_ENTRY_RECORD_SIZE bytes at most.
inline constexpr std::size_t PACKED_NAME_OFFSET = sizeof(ULONGLONG) + 2;
inline constexpr std::size_t MAX_ENTRY_RECORD_SIZE = PACKED_NAME_OFFSET + NAME_BUFFER_SIZE - 1;

// Packs found, whose name has name_length bytes, into record; gives its length.
std::size_t pack_entry(const FILEFINDBUF3L &found, std::size_t name_length, char *record);

// The length of a record written by pack_entry.
std::size_t packed_entry_size(const char *record);
// Unpacks a record written by pack_entry; gives its length.
std::size_t unpack_entry(const char *record, FILEFINDBUF3L &found);
