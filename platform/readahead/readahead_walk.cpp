// The walk's side of the read-ahead: the directories it asks for, its own
// opens, and the entries it delivers. Only the walk's thread changes the
// schedule and the directories' records; workers see nothing but the requests
// it submits.
//
// A directory's life: predicted from its parent's listing (scheduled), opened
// and read in batches by a worker or by the walk itself, entered when the walk
// asks for it, its batches delivered entry by entry, its handle kept while
// subdirectories wait to be opened below it, and given back once nothing
// refers to it.

#include "platform/readahead/readahead.h"

#include "platform/readahead/readahead_assert.h"
#include "platform/readahead/walk_state.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace read_ahead {

Directory *innermost = nullptr;
Directory *listed = nullptr;

} // namespace read_ahead

using namespace read_ahead;

namespace {

// The path the walk asked for last; every entered directory's path is a prefix of it.
char last_path[PATH_BUFFER_SIZE];
std::size_t start_length = 0;
bool workers_requested = false;
unsigned long dropped = 0;

// How often the walk's own open is tried when handles run out, giving back more each time.
constexpr int OPEN_ATTEMPTS = 8;

// When the walk's own open found no descriptor left, each attempt after the
// first gives back more: the next one only halves the budget (a shortage that
// passes, as when another process held many for a moment), then every
// prediction goes with the handles it held, then the handles kept for
// subdirectories (which are then opened by their paths), and the last ones
// wait a little longer each for other processes to give some back.
void give_back_handles(int attempt)
{
    handle_budget = std::max<std::size_t>(1, handle_budget / 2);
    if (attempt >= 3) {
        drop_predictions();
        while (requests_out > 0) {
            if (Request *request = take_back_oldest_request())
                serve_here(request);
            else
                reap(true);
        }
    }
    if (attempt >= 4)
        for (Directory *entered = innermost; entered != nullptr; entered = entered->outer)
            if (entered->handle != nullptr && entered->pins == 0 && entered->listing == Listing::ENDED) {
                release_children(entered);
                close_handle(entered);
            }
    if (attempt >= 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1 << attempt));
}

// Opens the entered directory on the walk's thread: below its parent's handle
// when that is still open, else by its path below the start directory (or as
// the start directory). Leaves it UNOPENED when handles ran out.
void open_here(Directory *directory, const char *path, std::size_t length)
{
    if (directory->parent != nullptr && directory->parent->handle != nullptr) {
        serve_first(prepare_for(directory, RequestKind::OPEN_AND_READ, 0));
        return;
    }
    OpenDirectory *opened = nullptr;
    const APIRET result = directory->depth == 0
                              ? open_start_directory(path, length, opened)
                              : open_below_start(path + start_length, length - start_length, opened);
    if (result == ERROR_TOO_MANY_OPEN_FILES)
        return;
    if (result == NO_ERROR) {
        directory->handle = opened;
        ++held_handles;
        set_listing(directory, Listing::OPEN);
    } else {
        directory->failure = result;
        set_listing(directory, Listing::ENDED);
    }
    settle_parent(directory);
}

void open_for_the_walk(Directory *directory, const char *path, std::size_t length)
{
    for (int attempt = 1; attempt <= OPEN_ATTEMPTS; ++attempt) {
        wait_for_request(directory);
        if (directory->listing != Listing::UNOPENED)
            return;
        if (attempt > 1)
            give_back_handles(attempt);
        open_here(directory, path, length);
    }
    if (directory->listing == Listing::UNOPENED) {
        directory->failure = ERROR_TOO_MANY_OPEN_FILES;
        set_listing(directory, Listing::ENDED);
        settle_parent(directory);
    }
}

void start_workers_once()
{
    if (workers_requested)
        return;
    workers_requested = true;
    handle_budget = directory_handle_budget();
    // The walk's own thread lists too whenever it would otherwise wait.
    const unsigned cores = std::thread::hardware_concurrency();
    const std::size_t first = std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 4);
    while (workers < first && start_worker())
        ++workers;
}

// The length of the path of directory's parent: up to and including the separator before its name.
std::size_t parent_length_of(const char *path, std::size_t length)
{
    std::size_t end = length - 1;
    while (end > 0 && path[end - 1] != PATH_SEPARATOR)
        --end;
    return end;
}

// Leaves the directories the walk has finished: those whose paths are not a prefix of path.
void leave_finished_directories(const char *path, std::size_t length)
{
    while (innermost != nullptr && !(innermost->path_length < length &&
                                     std::memcmp(path, last_path, innermost->path_length) == 0)) {
        Directory *finished = innermost;
        innermost = finished->outer;
        finished->outer = nullptr;
        finished->entered = false;
        settle(finished);
    }
}

bool is_schedule_head(const char *path, std::size_t length)
{
    const Directory *head = schedule_head;
    if (head == nullptr || head->path_length != length || innermost == nullptr)
        return false;
    const std::size_t parent_length = length - head->name_length - 1;
    return parent_length == innermost->path_length && std::memcmp(path, last_path, parent_length) == 0 &&
           std::memcmp(path + parent_length, head->name, head->name_length) == 0;
}

// The record for the directory the walk asks for: the schedule's head when the
// walk keeps to the predicted order, a new one below the innermost directory
// when that one's subdirectories were not all predicted, or the start of a new walk.
Directory *directory_asked_for(const char *path, std::size_t length)
{
    leave_finished_directories(path, length);
    if (is_schedule_head(path, length)) {
        Directory *head = schedule_head;
        unschedule(head);
        return head;
    }
    const std::size_t parent_length = length > 0 ? parent_length_of(path, length) : 0;
    const bool below = innermost != nullptr && innermost->path_length == parent_length;
    if (!below || !innermost->children_cut) {
        if (schedule_head != nullptr && below)
            ++dropped;
        drop_predictions();
    }
    if (!below) {
        while (innermost != nullptr)
            leave_finished_directories("", 0);
        start_length = length;
        return new_directory(nullptr, "", 0, length, SIZE_MAX);
    }
    return new_directory(innermost, path + parent_length, length - parent_length - 1, length, SIZE_MAX);
}

} // namespace

APIRET enter_directory(const char *path, std::size_t length)
{
    start_workers_once();
    reap(false);
    Directory *directory = directory_asked_for(path, length);
    if (directory == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(last_path, path, length);
    directory->entered = true;
    directory->outer = innermost;
    innermost = directory;
    open_for_the_walk(directory, path, length);
    if (directory->failure != NO_ERROR)
        return directory->failure;
    listed = directory;
    fill();
    return NO_ERROR;
}

APIRET next_entry(FILEFINDBUF3L &found)
{
    Directory *directory = listed;
    for (;;) {
        if (Request *batch = directory->first_batch) {
            if (batch->pending_runs > 0) {
                wait_for_examination(batch);
                continue;
            }
            if (batch->delivered < batch->filled) {
                if (directory->predict_on_delivery && batch->predicted < batch->filled)
                    predict_subdirectories(directory, batch);
                batch->delivered += unpack_entry(batch->batch + batch->delivered, found);
                return NO_ERROR;
            }
            directory->first_batch = batch->next_batch;
            if (directory->first_batch == nullptr)
                directory->last_batch = nullptr;
            free_request(batch);
            reap(false);
            // The window ahead is filled as the walk enters each directory.
            fill_listing();
            continue;
        }
        if (directory->listing == Listing::ENDED)
            return ERROR_NO_MORE_FILES;
        if (directory->in_flight == nullptr)
            serve_here(prepare_for(directory, RequestKind::READ, 0));
        else
            wait_for_request(directory);
    }
}

void leave_listing()
{
    Directory *directory = listed;
    if (directory == nullptr)
        return;
    listed = nullptr;
    // A listing closed before its end: nothing more is read of it.
    wait_for_request(directory);
    for (const Request *batch = directory->first_batch; batch != nullptr; batch = batch->next_batch)
        wait_for_examination(batch);
    drop_batches(directory);
    set_listing(directory, Listing::ENDED);
    settle(directory);
    // What this freed goes to the workers when the walk enters its next directory, as it does next.
}

bool is_listing_open()
{
    return listed != nullptr;
}

unsigned long predictions_dropped()
{
    return dropped;
}
