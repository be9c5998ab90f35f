// The requests between the walk and the workers: what the walk submits, how it
// takes completed ones in, and how it waits for one without leaving work undone.

#include "platform/readahead/walk_state.h"

#include "platform/readahead/readahead_assert.h"

#include <algorithm>
#include <cstdint>

namespace read_ahead {

std::size_t requests_out = 0;
std::size_t workers = 0;

namespace {

// One request always stays free for the listing the walk reads, so that it
// never waits for what only its own reading frees.
constexpr std::size_t WALK_RESERVE = 1;
// Batches read ahead of the walk's delivery in the listing it reads, and in one listed ahead.
constexpr std::size_t BATCHES_AHEAD_OF_THE_WALK = 3;
constexpr std::size_t BATCHES_AHEAD_ELSEWHERE = 2;
// Entries examined by one request: a listing with more that need an
// examination has the rest examined in runs of this many, by idle workers and
// by the walk, at once.
constexpr std::size_t EXAMINATION_RUN = 32;
// Requests watched for waits on the file system: every 8th while they wait, ever fewer down to one in 32
// while they do not (each check costs system calls). Cold, many listings find
// their blocks read already; backing off further left some cold walks with one
// worker to the end.
constexpr unsigned MOST_OFTEN_WATCHED = 8;
constexpr unsigned LEAST_OFTEN_WATCHED = 32;
unsigned watch_interval = MOST_OFTEN_WATCHED;
// Whether the last watched request waited for the file system. Then a listing
// the walk served itself would hold up everything it hands out meanwhile: on a
// file system taking 1 ms a call, a walk that served its own directories and
// others while it waited spent nearly all its time in them.
bool listings_wait = false;
// The first request is watched: on a slow file system the workers should grow from the start.
unsigned submissions_until_watched = 1;
// How many of the latest first listings outgrew a small batch, the recent ones
// weighing most: 256 if all did. From a quarter on, first listings are read
// into medium batches. Where few outgrow them, cold, small batches keep the
// pages that listings in flight touch few.
unsigned first_listings_outgrowing = 0;
constexpr unsigned OUTGROWING_FOR_MEDIUM_BATCHES = 64;

void learn_listing_length(const Request &request)
{
    const bool outgrew = !request.ended || request.filled > SMALL_BATCH_CAPACITY / 2;
    first_listings_outgrowing = first_listings_outgrowing - first_listings_outgrowing / 8 + (outgrew ? 32 : 0);
}

bool workers_serve_first()
{
    return workers > 0 && listings_wait;
}

std::size_t kept_batches(const Directory &directory)
{
    std::size_t count = 0;
    for (const Request *batch = directory.first_batch; batch != nullptr; batch = batch->next_batch)
        ++count;
    return count;
}

Request *prepare_examination(Directory *directory, Request *batch, std::size_t from, std::size_t to)
{
    if (workers == 0)
        return nullptr;
    Request *request = prepare_request(WALK_RESERVE, BatchSize::NONE, 0);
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

// A watched request that waited for the file system calls for more workers:
// more requests in flight pay off where each of them mostly waits.
void learn_from_waits(const Request &request)
{
    if (!request.watched)
        return;
    // Workers double while listings wait: on a slow file system the run is
    // over before one more at a time would have got there.
    if (request.waited)
        for (std::size_t more = workers; more > 0 && start_worker(); --more)
            ++workers;
    watch_interval = request.waited ? MOST_OFTEN_WATCHED : std::min(watch_interval * 2, LEAST_OFTEN_WATCHED);
    listings_wait = request.waited;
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
            set_listing(directory, Listing::UNOPENED);
        } else {
            --directory->pins;
        }
    }
    free_request(request);
    settle(directory);
}

} // namespace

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
            set_listing(directory, Listing::UNOPENED);
            free_request(request);
            settle(directory);
            return;
        }
        if (request->result != NO_ERROR) {
            --held_handles;
            directory->failure = request->result;
        } else {
            directory->handle = request->opened;
            learn_listing_length(*request);
        }
        settle_parent(directory);
    } else {
        --directory->pins;
    }
    set_listing(directory, request->ended ? Listing::ENDED : Listing::OPEN);
    if (request->result == NO_ERROR && request->filled > 0) {
        shrink_batch(*request);
        (directory->last_batch != nullptr ? directory->last_batch->next_batch : directory->first_batch) = request;
        directory->last_batch = request;
        // The listing the walk reads is read on before this batch is handed out:
        // cold, reading one directory is a chain of reads that waits for the disk
        // each time, and every gap in it leaves the workers without entries.
        fill_listing();
        split_examination(directory, request);
        predict_in_order(directory);
    } else {
        free_request(request);
    }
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

void serve_here(Request *request)
{
    serve_request(*request);
    complete(request);
}

void serve_first(Request *request)
{
    if (!workers_serve_first()) {
        serve_here(request);
        return;
    }
    submit(request);
    wait_for_request(request->directory);
}

Request *prepare_for(Directory *directory, RequestKind kind, std::size_t reserve)
{
    // A listing that goes on gets a large batch; those for the listing the walk reads come first.
    const BatchSize size = kind == RequestKind::READ ? BatchSize::LARGE
                           : first_listings_outgrowing >= OUTGROWING_FOR_MEDIUM_BATCHES ? BatchSize::MEDIUM
                                                                                       : BatchSize::SMALL;
    Request *request = prepare_request(reserve, size, directory == listed ? 0 : BATCHES_AHEAD_OF_THE_WALK);
    READ_AHEAD_ASSERT(walk_reserve_free, request != nullptr || reserve > 0);
    if (request == nullptr)
        return nullptr;
    request->directory = directory;
    request->kind = kind;
    // Without workers the server examines everything itself. With them, a first
    // batch is examined by its server up to a run (most directories end there);
    // a further batch, of a listing known to be long, is left to runs at once,
    // so that the next batch can be read while they are examined.
    request->examine_first = workers == 0 ? SIZE_MAX : kind == RequestKind::READ ? 0 : EXAMINATION_RUN;
    if (kind == RequestKind::OPEN_AND_READ) {
        request->parent = directory->parent->handle;
        request->name = directory->name;
        request->name_length = directory->name_length;
        ++directory->parent->pins;
        ++held_handles;
        set_listing(directory, Listing::OPENING);
    } else {
        request->opened = directory->handle;
        ++directory->pins;
    }
    directory->in_flight = request;
    ++requests_out;
    return request;
}

void fill_listing()
{
    if (workers > 0 && listed != nullptr && listed->listing == Listing::OPEN && listed->in_flight == nullptr &&
        kept_batches(*listed) < BATCHES_AHEAD_OF_THE_WALK)
        submit_for(listed, RequestKind::READ);
}

void fill()
{
    if (workers == 0)
        return;
    fill_listing();
    // Most of the window is listed already and waits for the walk: the loop is
    // run for every directory the walk enters, so it looks at little else.
    // Handles are mostly all held, and then only listings that are open already
    // can be read on: the loop ends past the last of them, most often at once.
    std::size_t position = 1;
    std::size_t free = free_requests();
    std::size_t open_ahead = open_listings() - (listed != nullptr && listed->listing == Listing::OPEN ? 1 : 0);
    for (Directory *directory = schedule_head != nullptr ? schedule_head->next : nullptr;
         directory != nullptr && position < SCHEDULE_WINDOW && free > WALK_RESERVE &&
         (open_ahead > 0 || held_handles < handle_budget);
         directory = directory->next, ++position) {
        if (directory->listing == Listing::OPEN) {
            READ_AHEAD_ASSERT(open_listing_ahead_counted, open_ahead > 0);
            --open_ahead;
        }
        if (directory->in_flight != nullptr || directory->listing == Listing::ENDED)
            continue;
        if (can_be_opened_ahead(*directory))
            submit_for(directory, RequestKind::OPEN_AND_READ);
        else if (directory->listing == Listing::OPEN && kept_batches(*directory) < BATCHES_AHEAD_ELSEWHERE)
            submit_for(directory, RequestKind::READ);
        else
            continue;
        free = free_requests();
    }
}

void wait_for_request(Directory *directory)
{
    while (directory->in_flight != nullptr && workers_serve_first()) {
        hurry_request(directory->in_flight);
        reap(true);
        fill();
    }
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

void wait_for_examination(const Request *batch)
{
    while (batch->pending_runs > 0) {
        if (Request *other = take_back_oldest_request()) {
            serve_here(other);
        } else {
            reap(true);
            // What came in may let the next batches be read and examined meanwhile.
            fill();
        }
    }
}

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

} // namespace read_ahead
