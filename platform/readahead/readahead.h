#pragma once
// The read-ahead as the listing calls see it. The walk asks for directories in
// a fixed order: depth first, subdirectories in listing order, only those it
// enters. The read-ahead keeps a schedule of the directories it will ask for
// next, in that order, has worker threads list them ahead, and delivers each
// listing, entry by entry, when the walk gets there; whatever was not listed
// ahead the walk's thread lists itself. Everything here is called from the
// walk's thread.

#include "platform/dos_find.h"

#include <cstddef>

// Opens the listing of a directory: path (length bytes, empty for the current
// directory, else ending in a separator). NO_ERROR, or the reason it cannot be
// listed; an open listing may still turn out empty.
APIRET enter_directory(const char *path, std::size_t length);

// The next entry of the open listing: NO_ERROR, or ERROR_NO_MORE_FILES at its end.
APIRET next_entry(FILEFINDBUF3L &found);

// Ends the open listing, if any.
void leave_listing();
bool is_listing_open();

// How often the read-ahead found the walk asking for a directory it had not
// predicted while it held predictions, and dropped them (for tests: with a
// tree that does not change, never).
unsigned long predictions_dropped();
