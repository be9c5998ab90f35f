#pragma once
// Requests: what the walk asks the read-ahead's threads to do, self-contained,
// from a fixed pool. The walk's thread prepares a request, submits it, and
// takes it back once it is complete; a worker touches only the request it
// holds, from the moment it takes it from the submitted ones until it posts it
// as complete. Only the queues below are shared, under one lock.
//
//   FREE --walk: prepare--> PREPARED --walk: submit--> SUBMITTED
//   SUBMITTED --worker: take--> IN_SERVICE --worker: post--> COMPLETE
//   SUBMITTED --walk: take back--> PREPARED (the walk serves it itself)
//   PREPARED --walk: serve--> COMPLETE;  COMPLETE --walk: reap--> DELIVERING --> FREE

#include "platform/readahead/directory_lister.h"
#include "platform/readahead/readahead_limits.h"

#include <cstddef>

namespace read_ahead {

struct Directory;

// What a request needs to hold entries: nothing (it examines another's batch), a
// small or a medium batch, or a large one if more than a reserve of them are
// free (else a small one). Tiny batches only ever hold listings moved there once complete.
enum class BatchSize : unsigned char { NONE, TINY, SMALL, MEDIUM, LARGE };

enum class RequestKind : unsigned char {
    OPEN_AND_READ, // open name below parent, read the first batch
    READ,          // read the next batch of an open directory
    EXAMINE,       // examine a run of the entries of another request's batch
};

enum class RequestState : unsigned char { FREE, PREPARED, SUBMITTED, IN_SERVICE, COMPLETE, DELIVERING };

struct Request {
    // The walk's alone.
    Directory *directory;       // the directory it lists
    Request *next_batch;        // the directory's next batch, once reaped
    std::size_t delivered;      // bytes of batch the walk has delivered
    std::size_t predicted;      // bytes of batch whose subdirectories are predicted
    std::size_t pending_runs;   // EXAMINE requests in flight on batch
    // Set by the walk before submission, read by the server.
    RequestKind kind;
    bool watched;               // measure whether the listing waits for the file system
    OpenDirectory *parent;      // OPEN_AND_READ: opened below it
    std::size_t name_length;
    const char *name;           // OPEN_AND_READ: the directory's record keeps it
    std::size_t examine_first;  // OPEN_AND_READ, READ: how many entries the server examines itself
    Request *target;            // EXAMINE: the request whose batch it examines,
    std::size_t from;           // from this offset
    std::size_t to;             // up to this one
    // Set by the server (OPEN_AND_READ: opened; READ: the walk sets it).
    OpenDirectory *opened;
    APIRET result;              // of the open
    bool ended;                 // the listing has nothing more
    bool waited;                // a watched listing waited
    std::size_t filled;         // bytes of packed entries in batch
    std::size_t examined;       // bytes of batch the server examined; the rest goes to EXAMINE runs
    // Under the lock.
    RequestState state;
    Request *next;              // in the queue it stands in
    // The walk's while the request is not submitted, the server's while it is.
    char *batch;                // OPEN_AND_READ, READ: where the listed entries go
    std::size_t capacity;       // of batch
    BatchSize held;             // which pool batch comes from
};

// A free request, PREPARED, with a batch of the size asked for, or nullptr when
// no more than reserve requests are free. A large batch is given while more
// than large_reserve are free.
Request *prepare_request(std::size_t reserve, BatchSize size, std::size_t large_reserve);
// Gives back a request and its batch.
void free_request(Request *request);
// Moves the entries of a listing request the walk has taken in into a tiny
// batch when they fit one and one is free, giving its own batch back. Cold,
// most of the window holds short listings that wait for the walk, and the
// pages of full small batches were most of the process's own memory; a small
// batch given back at once is the next one handed out, so few are ever touched.
void shrink_batch(Request &request);
std::size_t free_requests();

// Serves a request on the calling thread: opens, reads one batch and examines
// its first entries; or examines a run of entries. A watched request tells
// whether it waited for the file system.
void serve_request(Request &request);

// Submits a PREPARED request to the workers.
void submit_request(Request *request);
// Takes back a request that no worker has taken yet (then PREPARED again);
// false when a worker serves it or it is complete.
bool take_back_request(Request *request);
// Puts a request, unless a worker has taken it already, first in line and
// wakes an idle worker for it.
void hurry_request(Request *request);
// Takes back the oldest submitted request that no worker has taken yet, or nullptr.
Request *take_back_oldest_request();
// The requests completed by workers since the last call, oldest first; when
// wait is set and none has completed, waits until one does.
Request *take_completed_requests(bool wait);

// Starts one more worker, up to read_ahead_thread_limit(); false when none could be started.
bool start_worker();

// The order in which workers take submitted requests: the oldest. A test build
// links another order. Called with the lock held; unlinks what it gives.
Request *take_submitted_request(Request *&head, Request *&tail);

} // namespace read_ahead
