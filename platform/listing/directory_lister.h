#pragma once
// What each platform supplies to the listing calls (platform/dos_find.h): how
// a directory is opened and listed. The search handles over it are the same
// everywhere and never touch the operating system themselves.
//
// Every function here may be called on any thread; one open directory is
// listed by one thread at a time, while examine_entries may run on several
// threads at once over disjoint parts of what it listed.

#include "platform/dos_find.h"

#include <cstddef>

namespace listing {

// A directory open for listing: a descriptor, a search handle with the entry it
// delivered first, ... The platform's own; the search handles only pass it on.
struct OpenDirectory;

// The results of the opening calls: NO_ERROR, ERROR_TOO_MANY_OPEN_FILES when the
// process or the system has no handle left (worth trying again once handles
// are given back), or the failure the walk reports for the directory.

// Opens the directory a walk starts from, path (length bytes, empty for the
// current directory, else ending in a separator) as given: links on the way
// are followed, as the user named them. It becomes the directory that
// open_below_start resolves from.
APIRET open_start_directory(const char *path, std::size_t length, OpenDirectory *&opened);

// Opens the subdirectory name (name_length bytes) of an open directory, never
// following a link.
APIRET open_subdirectory(OpenDirectory &parent, const char *name, std::size_t name_length, OpenDirectory *&opened);

// Opens the directory whose path below the last start directory is relative
// (length bytes, each component ended by a separator), following no link at any
// depth. Holds no handle of its own between calls.
APIRET open_below_start(const char *relative, std::size_t length, OpenDirectory *&opened);

// Reads the next part of the listing: packed entries (platform/listing/
// packed_entry.h), in the file system's order, at most capacity bytes (which is
// at least 2 * MAX_PACKED_ENTRY_SIZE); gives the bytes written. Sets ended when
// the listing has nothing more; failure to NO_ERROR when it was read to its
// end, else to why it could not be (after the entries read before). Entries
// whose size and kind only an examination of their own tells carry
// ENTRY_UNEXAMINED among their attributes, to be examined by examine_entries.
std::size_t read_entries(OpenDirectory &directory, char *batch, std::size_t capacity, bool &ended,
                         APIRET &failure);
inline constexpr ULONG ENTRY_UNEXAMINED = 0x80000000;

// Examines the entries marked ENTRY_UNEXAMINED among the packed entries of
// batch from offset from up to offset to, in place.
void examine_entries(OpenDirectory &directory, char *batch, std::size_t from, std::size_t to);

void close_directory(OpenDirectory *directory);

} // namespace listing
