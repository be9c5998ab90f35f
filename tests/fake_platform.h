#pragma once
// An in-memory file system behind the listing and current-directory calls, so
// that tests set listing order, sizes and attributes freely.

#include "platform/dos_find.h"

#include <string>
#include <vector>

struct FakeEntry {
    std::string name;
    ULONGLONG size;
    ULONG attributes;
};

// Forgets every directory and search; the current directory becomes the root.
void fake_reset();

// Adds a directory, its path written as the walk will ask for it ("C:/ARBEIT/").
void fake_add_directory(const std::string &path, const std::vector<FakeEntry> &entries);

// Every search of the directory waits so long before it opens, so that other
// walkers steal meanwhile; and every search waits a random time up to the most
// given, drawn from a generator seeded so.
void fake_set_listing_delay(const std::string &path, unsigned microseconds);
void fake_set_random_delays(unsigned most_microseconds, unsigned seed);

// Every search of the directory fails with error once it has delivered so many entries.
void fake_fail_listing(const std::string &path, std::size_t after_entries, APIRET error);

// The current directory below the root ("PROJEKTE/ALT", "" for the root).
void fake_set_current_directory(const std::string &below_root);
void fake_remove_current_directory();
// The current drive and the root path write_drive_root gives for it (by default
// drive 1 and the separator alone).
void fake_set_current_drive(ULONG drive_number, const std::string &root);

// How often a thread opened a search while it had another open.
int fake_overlapping_searches();
// Searches opened and not closed.
int fake_open_searches();
// From now on every search opened is announced on standard error as "search <pattern>",
// for tests whose program ends in a child process.
void fake_announce_searches();

// Shorthands for the entries of a listing.
FakeEntry fake_file(const std::string &name, ULONGLONG size, ULONG attributes = 0);
FakeEntry fake_directory(const std::string &name, ULONG attributes = FILE_DIRECTORY);
std::vector<FakeEntry> with_dot_entries(const std::vector<FakeEntry> &entries);
