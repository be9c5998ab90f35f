// The walk's side of the read-ahead. Only this thread changes the schedule and
// the directories' records; workers see nothing but the requests it submits.
//
// A directory's life: predicted from its parent's listing (scheduled), opened
// and read in batches by a worker or by the walk itself, entered when the walk
// asks for it, its batches delivered entry by entry, its handle kept while
// subdirectories wait to be opened below it, and given back once nothing
// refers to it.

#include "platform/readahead/readahead.h"

#include "platform/readahead/directories.h"
#include "platform/readahead/readahead_assert.h"
#include "platform/readahead/requests.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

using namespace read_ahead;

namespace {

// The path the walk asked for last; every entered directory's path is a prefix of it.
char last_path[PATH_BUFFER_SIZE];
std::size_t last_length = 0;
// The innermost directory the walk is inside; the others follow by outer.
Directory *innermost = nullptr;
// The directory whose listing the walk reads now, if any.
Directory *listed = nullptr;
std::size_t start_length = 0;

// Handles held by records or being opened for them, and how many workers may make them.
std::size_t held_handles = 0;
std::size_t handle_budget = 0;
// Requests prepared and not yet taken in again.
std::size_t requests_out = 0;
bool workers_requested = false;
std::size_t workers = 0;
unsigned long dropped = 0;

// One request always stays free for the listing the walk reads, so that it
// never waits for what only its own reading frees.
constexpr std::size_t WALK_RESERVE = 1;
// Batches read ahead of the walk's delivery in the listing it reads, and in one listed ahead.
constexpr std::size_t BATCHES_AHEAD_OF_THE_WALK = 3;
constexpr std::size_t BATCHES_AHEAD_ELSEWHERE = 1;
// Entries examined by one request: a listing with more that need an
// examination has the rest examined in runs of this many, by idle workers and
// by the walk, at once.
constexpr std::size_t EXAMINATION_RUN = 64;
// How often the walk's own open is tried when handles run out, giving back more each time.
constexpr int OPEN_ATTEMPTS = 8;
// Listings watched for waits on the file system: every 8th while they wait, ever fewer down to one in 256
// while they do not (each check costs system calls).
constexpr unsigned MOST_OFTEN_WATCHED = 8;
constexpr unsigned LEAST_OFTEN_WATCHED = 256;
unsigned watch_interval = MOST_OFTEN_WATCHED;
unsigned submissions_until_watched = MOST_OFTEN_WATCHED;

std::size_t kept_batches(const Directory &directory)
{
    std::size_t count = 0;
    for (const Request *batch = directory.first_batch; batch != nullptr; batch = batch->next_batch)
        ++count;
    return count;
}

// Drops the batches of directory that nobody will read; one that is still
// being examined goes once its last run is done.
void drop_batches(Directory *directory)
{
    Request *kept = nullptr;
    while (Request *batch = directory->first_batch) {
        directory->first_batch = batch->next_batch;
        if (batch->pending_runs > 0) {
            batch->next_batch = kept;
            kept = batch;
        } else {
            free_request(batch);
        }
    }
    directory->first_batch = directory->last_batch = kept;
    if (kept != nullptr)
        directory->last_batch->next_batch = nullptr;
}

void close_handle(Directory *directory)
{
    READ_AHEAD_ASSERT(closed_handle_unpinned, directory->pins == 0);
    close_directory(directory->handle);
    directory->handle = nullptr;
    --held_handles;
}

// The subdirectories still waiting to be opened below directory will be opened
// by their paths: directory gives its handle back.
void release_children(Directory *directory)
{
    READ_AHEAD_ASSERT(released_parent_unpinned, directory->pins == 0);
    for (Directory *waiting = schedule_head; waiting != nullptr && directory->unopened_children > 0;
         waiting = waiting->next)
        if (waiting->parent == directory) {
            READ_AHEAD_ASSERT(released_child_unopened, waiting->listing == Listing::UNOPENED);
            waiting->parent = nullptr;
            waiting->by_path = true;
            --directory->unopened_children;
        }
}

// Brings a record up to date after a change: batches nobody will read are
// dropped, a handle nobody needs is closed, an unused record given back.
void settle(Directory *directory)
{
    const bool wanted = directory->scheduled || directory->entered;
    if (!wanted)
        drop_batches(directory);
    if (directory->handle != nullptr && directory->pins == 0 &&
        (directory->listing == Listing::ENDED || !wanted)) {
        // A listing that ended keeps its handle for its subdirectories, within the budget.
        if (directory->unopened_children > 0 && held_handles > handle_budget)
            release_children(directory);
        if (directory->unopened_children == 0)
            close_handle(directory);
    }
    if (directory->handle != nullptr || !is_unused(*directory))
        return;
    Directory *parent = directory->parent;
    delete_directory(directory);
    if (parent != nullptr) {
        --parent->unopened_children;
        settle(parent);
    }
}

// The directory no longer needs its parent's handle: it is open, or failed.
void settle_parent(Directory *directory)
{
    Directory *parent = directory->parent;
    if (parent == nullptr)
        return;
    directory->parent = nullptr;
    --parent->unopened_children;
    settle(parent);
}

// Puts the subdirectories of a batch of directory into the schedule, from where
// its prediction stopped. Directories listed ahead may use half of the records;
// past that their subdirectories are predicted once the walk delivers them.
void predict_subdirectories(Directory *directory, Request *batch)
{
    const std::size_t limit = directory->entered ? RECORD_COUNT : RECORD_COUNT / 2;
    // Past what its server examined, a batch is the workers' until its last run is done.
    const std::size_t end = batch->pending_runs > 0 ? batch->examined : batch->filled;
    std::size_t offset = batch->predicted;
    while (offset < end && !directory->children_cut) {
        const char *record = batch->batch + offset;
        READ_AHEAD_ASSERT(predicted_entry_examined, (packed_attributes(record) & ENTRY_UNEXAMINED) == 0);
        std::size_t name_length;
        const char *name = packed_name(record, name_length);
        const std::size_t path_length = directory->path_length + name_length + 1;
        // The walk reports a path past the limit without asking for it.
        if (is_plain_subdirectory(packed_attributes(record), name) && path_length <= MAX_DIRECTORY_PATH_LENGTH) {
            Directory *child = new_directory(directory, name, name_length, path_length, limit);
            if (child == nullptr && !directory->entered) {
                directory->predict_on_delivery = true;
                break;
            }
            if (child == nullptr)
                directory->children_cut = true;
            else
                schedule_subdirectory(directory, child);
        }
        offset += PACKED_NAME_OFFSET + name_length;
    }
    batch->predicted = directory->children_cut ? batch->filled : offset;
}

// Predicts from the directory's batches in listing order, as far as they are examined.
void predict_in_order(Directory *directory)
{
    // A directory dropped while its request was in flight predicts nothing: its batch is dropped.
    if (directory->predict_on_delivery || !(directory->scheduled || directory->entered))
        return;
    for (Request *batch = directory->first_batch; batch != nullptr; batch = batch->next_batch) {
        predict_subdirectories(directory, batch);
        if (batch->predicted < batch->filled || directory->predict_on_delivery)
            return;
    }
}

Request *prepare_examination(Directory *directory, Request *batch, std::size_t from, std::size_t to);
void submit(Request *request);

// A run of a batch has been examined.
void complete_examination(Request *request)
{
    Directory *directory = request->directory;
    Request *batch = request->target;
    --requests_out;
    --directory->pins;
    --batch->pending_runs;
    free_request(request);
    if (batch->pending_runs == 0)
        predict_in_order(directory);
    settle(directory);
}

// Has the entries of a batch past those its server examined examined in runs:
// by workers as far as requests are free, the rest by the walk right away.
void split_examination(Directory *directory, Request *batch)
{
    std::size_t from = batch->examined;
    while (from < batch->filled) {
        const std::size_t to = offset_after_unexamined(batch->batch, from, batch->filled, EXAMINATION_RUN);
        Request *run = prepare_examination(directory, batch, from, to);
        if (run == nullptr) {
            examine_entries(*directory->handle, batch->batch, from, batch->filled);
            break;
        }
        submit(run);
        from = to;
    }
}

// A watched request that waited for the file system calls for one more worker:
// more requests in flight pay off where each of them mostly waits.
void learn_from_waits(const Request &request)
{
    if (!request.watched)
        return;
    if (request.waited && start_worker())
        ++workers;
    watch_interval = request.waited ? MOST_OFTEN_WATCHED : std::min(watch_interval * 2, LEAST_OFTEN_WATCHED);
}

// Takes in a request that has been served: its batch goes to its directory.
void complete(Request *request)
{
    learn_from_waits(*request);
    if (request->kind == RequestKind::EXAMINE) {
        complete_examination(request);
        return;
    }
    Directory *directory = request->directory;
    READ_AHEAD_ASSERT(completed_request_in_flight, directory->in_flight == request);
    directory->in_flight = nullptr;
    --requests_out;
    request->state = RequestState::DELIVERING;
    if (request->kind == RequestKind::OPEN_AND_READ) {
        --directory->parent->pins;
        if (request->result == ERROR_TOO_MANY_OPEN_FILES) {
            // Not a fault of the directory: it waits to be opened again, and fewer handles are held from now on.
            --held_handles;
            handle_budget = std::max<std::size_t>(1, handle_budget / 2);
            directory->listing = Listing::UNOPENED;
            free_request(request);
            settle(directory);
            return;
        }
        if (request->result != NO_ERROR) {
            --held_handles;
            directory->failure = request->result;
        } else {
            directory->handle = request->opened;
        }
        settle_parent(directory);
    } else {
        --directory->pins;
    }
    if (request->result == NO_ERROR && request->filled > 0) {
        (directory->last_batch != nullptr ? directory->last_batch->next_batch : directory->first_batch) = request;
        directory->last_batch = request;
        split_examination(directory, request);
        predict_in_order(directory);
    } else {
        free_request(request);
    }
    directory->listing = request->ended ? Listing::ENDED : Listing::OPEN;
    settle(directory);
}

void reap(bool wait)
{
    Request *request = take_completed_requests(wait);
    while (request != nullptr) {
        Request *next = request->next;
        complete(request);
        request = next;
    }
}

// Serves a request the walk holds, on its own thread.
void serve_here(Request *request)
{
    serve_request(*request);
    complete(request);
}

// A request for directory, or nullptr when no more than reserve are free. The
// walk asks with no reserve: one is always free for it (see WALK_RESERVE).
Request *prepare_for(Directory *directory, RequestKind kind, std::size_t reserve)
{
    Request *request = prepare_request(reserve);
    READ_AHEAD_ASSERT(walk_reserve_free, request != nullptr || reserve > 0);
    if (request == nullptr)
        return nullptr;
    request->directory = directory;
    request->kind = kind;
    // Without workers the server examines everything itself.
    request->examine_first = workers > 0 ? EXAMINATION_RUN : SIZE_MAX;
    if (kind == RequestKind::OPEN_AND_READ) {
        request->parent = directory->parent->handle;
        request->name = directory->name;
        request->name_length = directory->name_length;
        ++directory->parent->pins;
        ++held_handles;
        directory->listing = Listing::OPENING;
    } else {
        request->opened = directory->handle;
        ++directory->pins;
    }
    directory->in_flight = request;
    ++requests_out;
    return request;
}

Request *prepare_examination(Directory *directory, Request *batch, std::size_t from, std::size_t to)
{
    if (workers == 0)
        return nullptr;
    Request *request = prepare_request(WALK_RESERVE);
    if (request == nullptr)
        return nullptr;
    request->directory = directory;
    request->kind = RequestKind::EXAMINE;
    request->opened = directory->handle;
    request->target = batch;
    request->from = from;
    request->to = to;
    ++directory->pins;
    ++batch->pending_runs;
    ++requests_out;
    return request;
}

// Submits a request to the workers; some are watched for waits on the file system.
void submit(Request *request)
{
    if (--submissions_until_watched == 0) {
        request->watched = true;
        submissions_until_watched = watch_interval;
    }
    submit_request(request);
}

void submit_for(Directory *directory, RequestKind kind)
{
    if (Request *request = prepare_for(directory, kind, WALK_RESERVE))
        submit(request);
}

bool can_be_opened_ahead(const Directory &directory)
{
    return directory.listing == Listing::UNOPENED && directory.parent != nullptr &&
           directory.parent->handle != nullptr && held_handles < handle_budget;
}

// Gives the workers what the walk will need soon, as far as requests and
// handles allow: the next batches of the listing it reads, and the directories
// of the schedule's window, but for its head, which the walk lists itself when
// it gets there (along a chain of first subdirectories, handing each to a
// worker and waiting for it would cost more than listing it).
void fill()
{
    if (workers == 0)
        return;
    if (listed != nullptr && listed->listing == Listing::OPEN && listed->in_flight == nullptr &&
        kept_batches(*listed) < BATCHES_AHEAD_OF_THE_WALK)
        submit_for(listed, RequestKind::READ);
    std::size_t position = 1;
    for (Directory *directory = schedule_head != nullptr ? schedule_head->next : nullptr;
         directory != nullptr && position < SCHEDULE_WINDOW && free_requests() > WALK_RESERVE;
         directory = directory->next, ++position) {
        if (directory->in_flight != nullptr)
            continue;
        if (can_be_opened_ahead(*directory))
            submit_for(directory, RequestKind::OPEN_AND_READ);
        else if (directory->listing == Listing::OPEN && kept_batches(*directory) < BATCHES_AHEAD_ELSEWHERE)
            submit_for(directory, RequestKind::READ);
    }
}

// Waits until the request in flight for directory is complete, serving it
// itself if no worker has taken it yet, and other requests while a worker has.
void wait_for_request(Directory *directory)
{
    while (directory->in_flight != nullptr) {
        Request *request = directory->in_flight;
        if (take_back_request(request)) {
            serve_here(request);
        } else if (Request *other = take_back_oldest_request()) {
            serve_here(other);
            reap(false);
        } else {
            reap(true);
        }
    }
}

// Waits until the runs of a batch are examined, examining those that no worker
// has taken yet, and serving other requests while workers examine the rest.
void wait_for_examination(const Request *batch)
{
    while (batch->pending_runs > 0) {
        if (Request *other = take_back_oldest_request())
            serve_here(other);
        else
            reap(true);
    }
}

// Undoes a request no worker has taken, for a directory nobody will read.
void cancel(Request *request)
{
    Directory *directory = request->directory;
    --requests_out;
    if (request->kind == RequestKind::EXAMINE) {
        --directory->pins;
        --request->target->pending_runs;
    } else {
        directory->in_flight = nullptr;
        if (request->kind == RequestKind::OPEN_AND_READ) {
            --directory->parent->pins;
            --held_handles;
            directory->listing = Listing::UNOPENED;
        } else {
            --directory->pins;
        }
    }
    free_request(request);
    settle(directory);
}

// Forgets every prediction: the walk asked for something else, or handles ran
// out. What workers have not started for the directories dropped is undone.
void drop_predictions()
{
    while (Directory *directory = schedule_head) {
        unschedule(directory);
        settle(directory);
    }
    while (Request *request = take_back_oldest_request()) {
        if (request->directory->entered)
            serve_here(request);
        else
            cancel(request);
    }
    for (Directory *entered = innermost; entered != nullptr; entered = entered->outer) {
        entered->last_child = nullptr;
        entered->children_cut = true;
    }
}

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
        serve_here(prepare_for(directory, RequestKind::OPEN_AND_READ, 0));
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
        directory->listing = Listing::OPEN;
    } else {
        directory->failure = result;
        directory->listing = Listing::ENDED;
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
        directory->listing = Listing::ENDED;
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
    last_length = length;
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
            fill();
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
    directory->listing = Listing::ENDED;
    settle(directory);
    fill();
}

bool is_listing_open()
{
    return listed != nullptr;
}

unsigned long predictions_dropped()
{
    return dropped;
}
