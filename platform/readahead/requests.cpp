// The request pool and the two queues between the walk and the workers.

#include "platform/readahead/requests.h"

#include "platform/readahead/readahead_assert.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace read_ahead {
namespace {

Request pool[MOST_REQUESTS];
alignas(8) char small_batches[MOST_REQUESTS][SMALL_BATCH];
alignas(8) char large_batches[MOST_LARGE_BATCHES][LARGEST_BATCH];
alignas(8) char tiny_batches[MOST_REQUESTS][TINY_BATCH];
alignas(8) char medium_batches[MOST_REQUESTS][MEDIUM_BATCH];
// The walk's: requests and batches not in use.
Request *free_list = nullptr;
std::size_t free_count = 0;
bool pool_ready = false;

// Everything below is shared, under lock.
std::mutex lock;
std::condition_variable work_submitted; // workers wait here
std::condition_variable work_completed; // the walk waits here
Request *submitted_head = nullptr;
Request *submitted_tail = nullptr;
Request *completed_head = nullptr;
Request *completed_tail = nullptr;
std::size_t workers_started = 0;
std::size_t idle_workers = 0;
bool walk_waits = false;
bool stopping = false;
std::size_t submitted_count = 0; // the submitted queue's length
constexpr std::size_t REQUESTS_THAT_WAKE_A_WORKER = 4;

// The lock is held for a few instructions at a time: a thread that finds it
// taken tries again a while before it sleeps.
std::unique_lock<std::mutex> take_lock()
{
    constexpr int TRIES_BEFORE_SLEEP = 200;
    for (int attempt = 0; attempt < TRIES_BEFORE_SLEEP; ++attempt)
        if (lock.try_lock())
            return std::unique_lock<std::mutex>(lock, std::adopt_lock);
    return std::unique_lock<std::mutex>(lock);
}

void append(Request *&head, Request *&tail, Request *request)
{
    request->next = nullptr;
    if (tail != nullptr)
        tail->next = request;
    else
        head = request;
    tail = request;
}

// Unlinks request, which stands in the list, from it.
void unlink(Request *&head, Request *&tail, Request *request)
{
    Request *previous = nullptr;
    for (Request *at = head; at != request; at = at->next)
        previous = at;
    (previous != nullptr ? previous->next : head) = request->next;
    if (tail == request)
        tail = previous;
    request->next = nullptr;
}

// A stack of batches: the one given back last goes out first, so that the pages
// already touched are used again and the rest of the pool stays untouched.
struct BatchStack {
    char *batches[MOST_REQUESTS];
    std::size_t count;
};
BatchStack free_tiny;
BatchStack free_small;
BatchStack free_medium;
BatchStack free_large;

void push_batch(BatchStack &stack, char *batch)
{
    READ_AHEAD_ASSERT(batch_stack_not_overfull, stack.count < MOST_REQUESTS);
    stack.batches[stack.count++] = batch;
}

char *pop_batch(BatchStack &stack)
{
    READ_AHEAD_ASSERT(batch_pool_not_exhausted, stack.count > 0);
    return stack.batches[--stack.count];
}

void make_pools()
{
    for (std::size_t index = REQUEST_COUNT; index-- > 0;) {
        free_request(&pool[index]);
        push_batch(free_small, small_batches[index]);
        push_batch(free_tiny, tiny_batches[index]);
        push_batch(free_medium, medium_batches[index]);
    }
    for (std::size_t index = LARGE_BATCH_COUNT; index-- > 0;)
        push_batch(free_large, large_batches[index]);
    pool_ready = true;
}

BatchStack *pool_of(BatchSize size)
{
    switch (size) {
    case BatchSize::TINY:
        return &free_tiny;
    case BatchSize::SMALL:
        return &free_small;
    case BatchSize::MEDIUM:
        return &free_medium;
    case BatchSize::LARGE:
        return &free_large;
    case BatchSize::NONE:
        break;
    }
    return nullptr;
}

std::size_t capacity_of(BatchSize size)
{
    switch (size) {
    case BatchSize::TINY:
        return TINY_BATCH;
    case BatchSize::SMALL:
        return SMALL_BATCH_CAPACITY;
    case BatchSize::MEDIUM:
        return MEDIUM_BATCH_CAPACITY;
    case BatchSize::LARGE:
        return LARGE_BATCH_CAPACITY;
    case BatchSize::NONE:
        break;
    }
    return 0;
}

// Gives the request a batch of this size from its pool (none for NONE).
void take_batch(Request &request, BatchSize size)
{
    BatchStack *const pool = pool_of(size);
    request.batch = pool != nullptr ? pop_batch(*pool) : nullptr;
    request.capacity = capacity_of(size);
    request.held = size;
}

// One small batch for each request: a request that lists always finds one; a
// large one only while more than large_reserve of them are free.
void give_batch(Request &request, BatchSize size, std::size_t large_reserve)
{
    const bool large_short = size == BatchSize::LARGE && free_large.count <= large_reserve;
    take_batch(request, large_short ? BatchSize::SMALL : size);
}

void work(std::size_t)
{
    auto held = take_lock();
    for (;;) {
        // Nothing to do: sleep at once. Watching the queue for a moment first
        // kept both processors of a cold walk busy with nothing and made it a
        // sixth slower, and gained nothing measurable warm.
        while (!stopping && submitted_head == nullptr) {
            ++idle_workers;
            work_submitted.wait(held);
            --idle_workers;
        }
        if (stopping)
            return;
        Request *request = take_submitted_request(submitted_head, submitted_tail);
        --submitted_count;
        READ_AHEAD_ASSERT(request_taken_was_submitted, request->state == RequestState::SUBMITTED);
        request->state = RequestState::IN_SERVICE;
        held.unlock();
        serve_request(*request);
        held.lock();
        request->state = RequestState::COMPLETE;
        append(completed_head, completed_tail, request);
        if (walk_waits)
            work_completed.notify_one();
    }
}

// At a normal end of the process the workers, idle by then, are ended and joined.
void stop_workers()
{
    std::size_t started;
    {
        const auto held = take_lock();
        stopping = true;
        started = workers_started;
    }
    work_submitted.notify_all();
    for (std::size_t slot = 0; slot < started; ++slot)
        join_read_ahead_thread(slot);
}

void serve(Request &request)
{
    if (request.kind == RequestKind::EXAMINE) {
        examine_entries(*request.opened, request.target->batch, request.from, request.to);
        return;
    }
    if (request.kind == RequestKind::OPEN_AND_READ) {
        request.result = open_subdirectory(*request.parent, request.name, request.name_length, request.opened);
        if (request.result != NO_ERROR) {
            request.ended = true;
            return;
        }
    }
    request.filled = read_entries(*request.opened, request.batch, request.capacity, request.ended);
    request.examined = offset_after_unexamined(request.batch, 0, request.filled, request.examine_first);
    examine_entries(*request.opened, request.batch, 0, request.examined);
}

} // namespace

Request *prepare_request(std::size_t reserve, BatchSize size, std::size_t large_reserve)
{
    if (!pool_ready)
        make_pools();
    if (free_count <= reserve)
        return nullptr;
    Request *request = free_list;
    free_list = request->next;
    --free_count;
    READ_AHEAD_ASSERT(free_request_is_free, request->state == RequestState::FREE);
    request->state = RequestState::PREPARED;
    request->next = nullptr;
    request->next_batch = nullptr;
    request->directory = nullptr;
    request->delivered = request->predicted = request->filled = request->examined = request->pending_runs = 0;
    request->target = nullptr;
    request->parent = request->opened = nullptr;
    request->result = NO_ERROR;
    request->ended = request->waited = request->watched = false;
    give_batch(*request, size, large_reserve);
    return request;
}

void free_request(Request *request)
{
    if (BatchStack *pool = pool_of(request->held))
        push_batch(*pool, request->batch);
    request->batch = nullptr;
    request->held = BatchSize::NONE;
    request->state = RequestState::FREE;
    request->next = free_list;
    free_list = request;
    ++free_count;
}

void shrink_batch(Request &request)
{
    READ_AHEAD_ASSERT(shrunk_batch_not_examined_meanwhile, request.pending_runs == 0);
    const bool shrinkable = request.held == BatchSize::SMALL || request.held == BatchSize::MEDIUM;
    if (!shrinkable || request.filled > TINY_BATCH || free_tiny.count == 0)
        return;
    char *const listed = request.batch;
    BatchStack &listed_pool = *pool_of(request.held);
    take_batch(request, BatchSize::TINY);
    std::memcpy(request.batch, listed, request.filled);
    push_batch(listed_pool, listed);
}

std::size_t free_requests()
{
    return pool_ready ? free_count : REQUEST_COUNT;
}

void submit_request(Request *request)
{
    READ_AHEAD_ASSERT(submitted_request_was_prepared, request->state == RequestState::PREPARED);
    bool wake;
    {
        const auto held = take_lock();
        request->state = RequestState::SUBMITTED;
        append(submitted_head, submitted_tail, request);
        ++submitted_count;
        // Waking a worker costs about as much as serving a small request: an
        // idle one is woken once a few have gathered. Those that wait meanwhile
        // are the walk's to take back when it gets to them.
        wake = idle_workers > 0 && submitted_count >= REQUESTS_THAT_WAKE_A_WORKER;
    }
    if (wake)
        work_submitted.notify_one();
}

void serve_request(Request &request)
{
    // Whoever serves it, a watched request tells whether its listing waited for the file system.
    const std::uint64_t before = request.watched ? thread_waits() : 0;
    serve(request);
    request.waited = request.watched && thread_waits() - before >= WAITS_OF_A_WAITING_LISTING;
}

bool take_back_request(Request *request)
{
    const auto held = take_lock();
    if (request->state != RequestState::SUBMITTED)
        return false;
    unlink(submitted_head, submitted_tail, request);
    --submitted_count;
    request->state = RequestState::PREPARED;
    return true;
}

void hurry_request(Request *request)
{
    bool wake;
    {
        const auto held = take_lock();
        if (request->state != RequestState::SUBMITTED)
            return;
        unlink(submitted_head, submitted_tail, request);
        request->next = submitted_head;
        submitted_head = request;
        if (submitted_tail == nullptr)
            submitted_tail = request;
        wake = idle_workers > 0;
    }
    if (wake)
        work_submitted.notify_one();
}

Request *take_back_oldest_request()
{
    const auto held = take_lock();
    Request *request = submitted_head;
    if (request == nullptr)
        return nullptr;
    unlink(submitted_head, submitted_tail, request);
    --submitted_count;
    request->state = RequestState::PREPARED;
    return request;
}

Request *take_completed_requests(bool wait)
{
    auto held = take_lock();
    while (wait && completed_head == nullptr) {
        walk_waits = true;
        work_completed.wait(held);
        walk_waits = false;
    }
    Request *completed = completed_head;
    completed_head = completed_tail = nullptr;
    return completed;
}

bool start_worker()
{
    std::size_t slot;
    {
        const auto held = take_lock();
        if (workers_started == read_ahead_thread_limit() || stopping)
            return false;
        slot = workers_started;
        if (slot == 0)
            std::atexit(stop_workers);
    }
    if (!start_read_ahead_thread(slot, work))
        return false;
    const auto held = take_lock();
    ++workers_started;
    return true;
}

} // namespace read_ahead
