#pragma once
// An in-memory tree behind the read-ahead's lister (platform/readahead/
// directory_lister.h), with faults a test sets per directory, and checks of
// what the read-ahead promises a lister, kept as violations a test asserts on:
// handles within the budget, none used after it was closed or closed twice,
// none closed while it is read or examined or while a subdirectory is opened
// below it, no listing read past its end or by two threads at once, none left
// open after a walk.

#include "platform/dos_find.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace fake_lister {

struct Entry {
    std::string name;
    ULONGLONG size;
    ULONG attributes;
};

struct Faults {
    unsigned open_delay_us = 0;        // every open of the directory waits so long
    unsigned read_delay_us = 0;        // every read of its listing
    std::size_t slow_entry = SIZE_MAX; // the read that delivers this entry (by index) waits slow_entry_delay_us
    unsigned slow_entry_delay_us = 0;
    APIRET refused = NO_ERROR;   // every open fails so
    bool vanishes = false;       // gone, with all below it, once its parent's listing was read to its end
    unsigned out_of_handles = 0; // its first opens in a walk fail with ERROR_TOO_MANY_OPEN_FILES
    // Files are listed unexamined (their size and attributes need an examination of their own);
    // directories too when the listing does not tell the kinds.
    bool kinds_unknown = false;
    unsigned examine_delay_us = 0; // each examination of one of its entries
};

struct Directory {
    std::vector<Entry> entries; // in listing order
    Faults faults;
};

// Directories by path, each ending in a separator ("t/", "t/a/"); the start
// directory of a walk is one of them, opened by the path the walk gives.
using Tree = std::map<std::string, Directory>;

// Replaces the tree; records of earlier walks stay until begin_walk.
void install(const Tree &tree);
// Forgets the opens and violations recorded so far.
void begin_walk();

// Entries packed per read at most (0: as many as fit the read's buffer).
void set_entries_per_read(std::size_t count);
// What directory_handle_budget answers (the read-ahead asks once per process).
void set_handle_budget(std::size_t budget);
// Opens fail with ERROR_TOO_MANY_OPEN_FILES while this many handles are open, as under a limit on descriptors.
void set_handle_limit(std::size_t limit);
// Opens fail with ERROR_TOO_MANY_OPEN_FILES at random with the given probability, but never more than
// most_in_a_row times in a row for one directory (other processes give descriptors back sooner or later).
void set_random_too_many(double probability, unsigned seed, unsigned most_in_a_row);
// Opens failed so by set_random_too_many or set_handle_limit.
std::size_t too_many_given();

// Handles open now, and the most open at once since begin_walk.
std::size_t open_handles();
std::size_t most_open_handles();
// How often each directory was opened since begin_walk (failed opens not counted).
std::map<std::string, unsigned> successful_opens();

// Records a violation for every handle still open (call after a walk).
void check_all_closed();
// The promises broken since begin_walk, one line each.
std::vector<std::string> violations();

} // namespace fake_lister
