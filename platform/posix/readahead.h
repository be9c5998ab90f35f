#pragma once
// Read-ahead below the listing calls. The walk asks for directories in a fixed
// order: pre-order, subdirectories in listing order, only plain directories
// whose names do not start with ".". Worker threads list the directories it
// will ask for next, in that order, and keep their entries until it asks; the
// walk's own thread lists whatever was not predicted or not reached yet.
// Everything here is called from the walk's thread.

#include "platform/dos_find.h"

#include <cstddef>

namespace read_ahead {
struct Job;
} // namespace read_ahead

// What the read-ahead holds for a directory the walk asks for.
struct WalkRequest {
    read_ahead::Job *job; // nullptr: not predicted
    bool buffered;       // listed by a worker: read it with next_buffered_entry
    int directory;       // opened here below its parent, or -1: to be opened by its path
    APIRET failure;      // the result of an open that failed here
};

// Takes the prediction for directory (length characters, final separator
// included); when the walk asks for anything else every prediction is dropped.
WalkRequest take_request(const char *directory, std::size_t length);

// A directory the walk's thread lists itself from the open descriptor: gives
// the job (job, or a new one, or nullptr) under which its subdirectories are predicted.
read_ahead::Job *begin_direct_listing(read_ahead::Job *job, int directory, std::size_t length);
// Predicts a subdirectory that a direct listing delivered.
void predict_subdirectory(read_ahead::Job *job, const char *name);
// Ends a direct listing (or a request that could not be opened, with directory
// -1); true when the read-ahead keeps the descriptor for the subdirectories.
bool end_direct_listing(read_ahead::Job *job, int directory);

// The next entry of a listing read ahead: NO_ERROR, ERROR_NO_MORE_FILES at its
// end, or the failure of its open.
APIRET next_buffered_entry(read_ahead::Job *job, FILEFINDBUF3L &found);
void end_buffered_listing(read_ahead::Job *job);

// Drops every prediction and waits until the read-ahead holds no descriptor,
// holding fewer from then on; for when the process has run out of them.
void give_back_descriptors();
