#pragma once
// The directories the read-ahead knows of, all of them owned by the walk's
// thread: those the walk is inside (the path from the start directory down to
// the one it lists now) and those it is going to ask for (the schedule, in
// exactly the order it will ask: depth first, subdirectories in listing order,
// only those it enters).

#include "platform/readahead/directory_lister.h"

#include <cstddef>

namespace read_ahead {

struct Request;

enum class Listing : unsigned char {
    UNOPENED, // nothing asked of it yet
    OPENING,  // its open request is in flight
    OPEN,     // open, more to read
    ENDED,    // read to its end, or its open failed (failure)
};

struct Directory {
    Directory *parent;    // whose handle opens it; held (parent->unopened_children) until opened
    Directory *previous;  // in the schedule
    Directory *next;
    Directory *last_child; // the latest subdirectory put into the schedule
    Directory *outer;      // on the walk's path: the directory it lies in
    Request *first_batch;  // reaped batches not yet delivered, in listing order
    Request *last_batch;
    Request *in_flight;    // its request in flight, if any
    OpenDirectory *handle; // open while listing, and while subdirectories wait to be opened below it
    std::size_t unopened_children;
    std::size_t pins;       // requests in flight that use handle
    std::size_t depth;      // levels below the start directory
    std::size_t path_length; // of its path, final separator included
    std::size_t name_length;
    char *name;              // follows the record in its allocation
    APIRET failure;          // of its open
    Listing listing;
    bool scheduled;          // in the schedule
    bool entered;            // the walk has asked for it and is inside it
    bool children_cut;       // a subdirectory found no record: the later ones are not predicted
    bool predict_on_delivery; // its subdirectories are predicted as the walk delivers its entries
};

// The schedule.
extern Directory *schedule_head;

// A new record below parent (nullptr for the start directory), or nullptr when
// the records are used up (beyond limit of RECORD_COUNT).
Directory *new_directory(Directory *parent, const char *name, std::size_t name_length, std::size_t path_length,
                         std::size_t limit);
std::size_t directories_in_use();

// Every change of a record's listing goes through here, so that the records
// whose listing is OPEN are counted: without a handle to spare, those are the
// only ones the workers can still be given.
void set_listing(Directory *directory, Listing listing);
std::size_t open_listings();

// Inserts directory, a new subdirectory of parent, where the walk will ask for
// it: behind parent's subdirectories scheduled before and everything below them,
// right behind parent, or at the schedule's head when parent is entered.
void schedule_subdirectory(Directory *parent, Directory *directory);
void unschedule(Directory *directory);

// Whether nothing refers to the record any more: not scheduled, not entered, no
// request in flight, no batch kept, no subdirectory waiting to be opened below it.
bool is_unused(const Directory &directory);
// Gives back a record that is unused and whose handle is closed.
void delete_directory(Directory *directory);

} // namespace read_ahead
