#pragma once
// What the walk's side of the read-ahead shares among its files. All of it
// belongs to the walk's thread alone: workers see nothing but the requests it
// submits.

#include "platform/readahead/directories.h"
#include "platform/readahead/requests.h"

#include <cstddef>

namespace read_ahead {

// The innermost directory the walk is inside; the others follow by outer.
extern Directory *innermost;
// The directory whose listing the walk reads now, if any.
extern Directory *listed;
// Handles held by records or being opened for them, and how many workers may make them.
extern std::size_t held_handles;
extern std::size_t handle_budget;
// Requests prepared and not yet taken in again.
extern std::size_t requests_out;
// Workers started.
extern std::size_t workers;

// Lifetimes (directory_lifetimes.cpp).

// Drops the batches of directory that nobody will read; one that is still
// being examined goes once its last run is done.
void drop_batches(Directory *directory);
void close_handle(Directory *directory);
// The subdirectories still waiting to be opened below directory will be opened
// by their paths: directory gives its handle back.
void release_children(Directory *directory);
// Brings a record up to date after a change: batches nobody will read are
// dropped, a handle nobody needs is closed, an unused record given back.
void settle(Directory *directory);
// The directory no longer needs its parent's handle: it is open, or failed.
void settle_parent(Directory *directory);
// Predicts from the directory's batches in listing order, as far as they are examined.
void predict_in_order(Directory *directory);
// Predicts from one batch of directory, from where its prediction stopped.
void predict_subdirectories(Directory *directory, Request *batch);

// Requests (request_flow.cpp).

// A request for directory, or nullptr when no more than reserve are free. The
// walk asks with no reserve: one is always free for it.
Request *prepare_for(Directory *directory, RequestKind kind, std::size_t reserve);
// Takes in a request that has been served: its batch goes to its directory.
void complete(Request *request);
// Takes in what workers completed; with wait, waits for one when none has.
void reap(bool wait);
// Serves a request the walk holds, on its own thread.
void serve_here(Request *request);
// Serves a request the walk holds and needs at once: on its own thread, or,
// where listings wait for the file system, by the workers first of all.
void serve_first(Request *request);
// Gives the workers what the walk will need soon, as far as requests and handles allow.
void fill();
// The same for the listing the walk reads alone.
void fill_listing();
// Waits until the request in flight for directory is complete. Where listings
// wait for the file system, the workers serve it first of all while the walk
// keeps them supplied; elsewhere the walk serves it itself if no worker has
// taken it yet, and other requests while a worker has.
void wait_for_request(Directory *directory);
// Waits until the runs of a batch are examined.
void wait_for_examination(const Request *batch);
// Forgets every prediction: the walk asked for something else, or handles ran
// out. What workers have not started for the directories dropped is undone.
void drop_predictions();

} // namespace read_ahead
