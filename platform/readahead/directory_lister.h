#pragma once
// What each platform supplies to the read-ahead: how a directory is opened and
// listed, and how a thread of the read-ahead is started. The read-ahead itself
// (schedule, requests, budgets) is the same everywhere and never touches the
// operating system.
//
// Every function here may be called on any thread; one open directory is used
// by one thread at a time, and a parent is never closed while a subdirectory is
// being opened below it.

#include "platform/dos_find.h"

#include <cstddef>
#include <cstdint>

namespace read_ahead {

// A directory open for listing: a descriptor, a search handle with the entry it
// delivered first, ... The platform's own; the read-ahead only passes it on.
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

// Reads the next part of the listing: packed entries (platform/readahead/
// packed_entry.h), in the file system's order, at most capacity bytes (which is
// at least SMALLEST_BATCH); gives the bytes written. Sets ended when the
// listing has nothing more, also after a read error. Entries whose size and
// kind only an examination of their own tells carry ENTRY_UNEXAMINED among
// their attributes, to be examined by examine_entries, perhaps on several
// threads at once.
std::size_t read_entries(OpenDirectory &directory, char *batch, std::size_t capacity, bool &ended);
inline constexpr ULONG ENTRY_UNEXAMINED = 0x80000000;

// Examines the entries marked ENTRY_UNEXAMINED among the packed entries of
// batch from offset from up to offset to, in place.
void examine_entries(OpenDirectory &directory, char *batch, std::size_t from, std::size_t to);

void close_directory(OpenDirectory *directory);

// How many open directories the read-ahead may hold at once: a small share of
// what the process may open.
std::size_t directory_handle_budget();

// Starts a thread of the read-ahead running body(slot); false when none can be
// started. Slots are below read_ahead_thread_limit(), each started at most once.
inline constexpr std::size_t MAX_READ_AHEAD_THREADS = 32;
// One machine's file system client is kept busy by this many; more gained nothing measured.
inline constexpr std::size_t READ_AHEAD_THREADS_FOR_ONE_CLIENT = 16;
// How many threads the read-ahead may start, at most MAX_READ_AHEAD_THREADS.
std::size_t read_ahead_thread_limit();
bool start_read_ahead_thread(std::size_t slot, void (*body)(std::size_t slot));
// Waits for the thread of a slot that was started to end.
void join_read_ahead_thread(std::size_t slot);

// A count that grows while the calling thread waits for the file system (the
// times it gave up the processor, or the time it spent blocked); the read-ahead
// starts further threads while listings wait. May stay 0 where it is unknown.
std::uint64_t thread_waits();
// The count's growth over one listing from which a listing is taken to have waited.
extern const std::uint64_t WAITS_OF_A_WAITING_LISTING;

} // namespace read_ahead
