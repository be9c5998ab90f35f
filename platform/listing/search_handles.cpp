// The listing calls over the platform's lister, the same on every platform: a
// table of searches, each reading its directory a batch at a time and
// delivering it entry by entry, with the entries that need an examination of
// their own examined in runs that any thread may take.

#include "platform/dos_find.h"

#include "platform/find_request.h"
#include "platform/listing/file_system_calls.h"
#include "platform/listing/kept_directories.h"
#include "platform/listing/packed_entry.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace {

// HDIR_SYSTEM's search and those of HDIR_CREATE: every walker has one open at
// most, so a few dozen leave room for callers of their own.
constexpr std::size_t SEARCH_COUNT = 64;
// A batch of the listing: some 1,500 entries of short names, read with one call.
constexpr std::size_t BATCH_SIZE = 32 * 1024;
// Entries examined per run: a few dozen microseconds of work when cached,
// so that taking a run costs little beside it.
constexpr std::size_t RUN_ENTRIES = 32;
constexpr std::size_t MOST_RUNS = BATCH_SIZE / (PACKED_NAME_OFFSET + 1) / RUN_ENTRIES + 1;

// One part of a listing as read with one call, and its runs.
struct Batch {
    std::size_t filled;
    bool last;             // the listing has nothing after it
    APIRET failure;        // with last: why the listing could not be read to its end, or NO_ERROR
    std::size_t run_count; // under the search's claims lock, as is next_claim
    std::size_t next_claim;
    // Run k ends at run_end[k] and starts where run k - 1 ends.
    std::size_t run_end[MOST_RUNS];
    std::atomic<bool> run_done[MOST_RUNS];
    alignas(std::max_align_t) char entries[BATCH_SIZE]; // the lister reads raw entries into it, 8-byte aligned
};

// The small fields first, so that a search of a short listing touches one page
// beside its batch. While the runs of one batch are examined, the listing is
// read on into the other, so that a big listing waits for the disk once at a time.
struct Search {
    listing::OpenDirectory *directory;
    std::size_t path_length;
    std::size_t delivered; // offset of the next entry to deliver in batches[current]
    std::size_t run;       // the run of that entry
    std::mutex claims;     // guards current, next_read and the batches' claims
    std::size_t current;   // the batch being delivered
    bool next_read;        // the other batch holds what follows
    char path[PATH_BUFFER_SIZE]; // the directory's path, for done_with_directory
    Batch batches[2];
};

// Constant-initialized, so that the pages of searches never used stay untouched.
constinit Search searches[SEARCH_COUNT];
// A run of a search was examined. A condition, not a wait on the run's flag: the
// C++ library of the Windows build can lose the wake-up of an atomic's wait.
// Apart from the searches: a condition has a constructor that runs at start.
std::condition_variable run_examined[SEARCH_COUNT];
// Apart from the searches, so that finding a free one touches one page, not one each.
bool search_open[SEARCH_COUNT];
std::mutex table_lock; // guards search_open

Search *search_of(HDIR handle)
{
    if (handle < HDIR_SYSTEM || handle >= HDIR_SYSTEM + SEARCH_COUNT)
        return nullptr;
    const std::size_t index = handle - HDIR_SYSTEM;
    return search_open[index] ? &searches[index] : nullptr;
}

std::size_t run_start(const Batch &batch, std::size_t run)
{
    return run == 0 ? 0 : batch.run_end[run - 1];
}

struct Claim {
    Batch *batch; // nullptr when no run is left to take
    std::size_t run;
};

// The next run nobody has taken: of the batch being delivered, else of the one read on.
Claim claim_run(Search &search)
{
    const std::lock_guard<std::mutex> held(search.claims);
    for (std::size_t which = 0; which < (search.next_read ? 2 : 1); ++which) {
        Batch &batch = search.batches[(search.current + which) % 2];
        if (batch.next_claim < batch.run_count)
            return {&batch, batch.next_claim++};
    }
    return {nullptr, 0};
}

void examine_run(Search &search, const Claim &claim)
{
    Batch &batch = *claim.batch;
    {
        const listing::FileSystemCall examining;
        listing::examine_entries(*search.directory, batch.entries, run_start(batch, claim.run),
                                 batch.run_end[claim.run]);
    }
    {
        const std::lock_guard<std::mutex> held(search.claims);
        batch.run_done[claim.run].store(true, std::memory_order_release);
    }
    run_examined[&search - searches].notify_all();
}

// Reads the part of the listing that follows into batch, whose runs are all done.
void read_into(Search &search, Batch &batch, bool as_next)
{
    {
        const std::lock_guard<std::mutex> held(search.claims);
        batch.run_count = 0;
        batch.next_claim = 0;
    }
    {
        const listing::FileSystemCall reading;
        batch.filled = listing::read_entries(*search.directory, batch.entries, sizeof batch.entries, batch.last,
                                             batch.failure);
    }
    std::size_t runs = 0;
    for (std::size_t end = 0; end < batch.filled; ++runs) {
        end = offset_after_unexamined(batch.entries, end, batch.filled, RUN_ENTRIES);
        batch.run_end[runs] = end;
        batch.run_done[runs].store(false, std::memory_order_relaxed);
    }
    const std::lock_guard<std::mutex> held(search.claims);
    batch.run_count = runs;
    search.next_read = as_next;
}

Batch &current_batch(Search &search)
{
    return search.batches[search.current];
}

// Reads on into the other batch, unless that is done already or nothing follows.
void read_on(Search &search)
{
    if (!search.next_read && !current_batch(search).last)
        read_into(search, search.batches[1 - search.current], true);
}

void wait_until_examined(Search &search, const std::atomic<bool> &done)
{
    std::unique_lock<std::mutex> held(search.claims);
    run_examined[&search - searches].wait(held, [&] { return done.load(std::memory_order_acquire); });
}

// Examines runs until the run of the next entry is done: its own, or another's
// in the meantime; with none left to take, reads on while others examine.
void wait_for_run(Search &search)
{
    std::atomic<bool> &done = current_batch(search).run_done[search.run];
    while (!done.load(std::memory_order_acquire)) {
        const Claim claim = claim_run(search);
        if (claim.batch != nullptr)
            examine_run(search, claim);
        else if (!search.next_read && !current_batch(search).last)
            read_on(search);
        else
            wait_until_examined(search, done);
    }
}

// What a search answers once its last batch is delivered.
APIRET listing_end(const Batch &batch)
{
    return batch.failure != NO_ERROR ? batch.failure : ERROR_NO_MORE_FILES;
}

APIRET deliver_next(Search &search, FILEFINDBUF3L &found)
{
    if (search.delivered == current_batch(search).filled) {
        if (current_batch(search).last)
            return listing_end(current_batch(search));
        read_on(search);
        {
            const std::lock_guard<std::mutex> held(search.claims);
            search.current = 1 - search.current;
            search.next_read = false;
        }
        search.delivered = 0;
        search.run = 0;
        if (current_batch(search).filled == 0)
            return listing_end(current_batch(search));
    }
    Batch &batch = current_batch(search);
    if (search.delivered == run_start(batch, search.run))
        wait_for_run(search);
    search.delivered += unpack_entry(batch.entries + search.delivered, found);
    found.attrFile &= ~listing::ENTRY_UNEXAMINED;
    if (search.delivered == batch.run_end[search.run])
        ++search.run;
    return NO_ERROR;
}

void give_back(Search &search)
{
    const std::lock_guard<std::mutex> held(table_lock);
    search_open[&search - searches] = false;
}

void end_search(Search &search)
{
    listing::done_with_directory(search.path, search.path_length, search.directory);
    give_back(search);
}

// A search for handle: HDIR_SYSTEM's own (ending what it searched until now) or a free one.
Search *take_search(HDIR &handle)
{
    if (handle == HDIR_SYSTEM) {
        if (search_open[0])
            end_search(searches[0]);
        const std::lock_guard<std::mutex> held(table_lock);
        search_open[0] = true;
        return &searches[0];
    }
    const std::lock_guard<std::mutex> held(table_lock);
    for (std::size_t index = 1; index < SEARCH_COUNT; ++index) {
        if (!search_open[index]) {
            search_open[index] = true;
            handle = static_cast<HDIR>(HDIR_SYSTEM + index);
            return &searches[index];
        }
    }
    return nullptr;
}

} // namespace

APIRET DosFindFirst(const char *pattern, PHDIR handle, [[maybe_unused]] ULONG attributes, void *find_buffer,
                    ULONG buffer_length, PULONG entry_count, ULONG info_level)
{
    // Every entry is listed whatever the attribute mask: the program always asks for all of them.
    std::size_t length = 0;
    const APIRET accepted =
        accept_find_request(pattern, handle, find_buffer, buffer_length, entry_count, info_level, length);
    if (accepted != NO_ERROR)
        return accepted;
    if (length > MAX_DIRECTORY_PATH_LENGTH)
        return ERROR_FILENAME_EXCED_RANGE;
    HDIR taken = *handle;
    Search *search = take_search(taken);
    if (search == nullptr)
        return ERROR_NO_MORE_SEARCH_HANDLES;
    const APIRET opened = listing::open_for_search(pattern, length, search->directory);
    if (opened != NO_ERROR) {
        give_back(*search);
        return opened;
    }
    std::memcpy(search->path, pattern, length);
    search->path_length = length;
    search->current = 0;
    search->next_read = false;
    read_into(*search, search->batches[0], false);
    search->delivered = search->run = 0;
    // An empty listing fails like one that cannot be opened.
    const APIRET first = deliver_next(*search, *static_cast<FILEFINDBUF3L *>(find_buffer));
    if (first != NO_ERROR) {
        end_search(*search);
        return first;
    }
    *handle = taken;
    *entry_count = 1;
    return NO_ERROR;
}

APIRET DosFindNext(HDIR handle, void *find_buffer, ULONG buffer_length, PULONG entry_count)
{
    Search *search = search_of(handle);
    if (search == nullptr)
        return ERROR_INVALID_HANDLE;
    if (find_buffer == nullptr || buffer_length < sizeof(FILEFINDBUF3L) || entry_count == nullptr)
        return ERROR_INVALID_PARAMETER;
    const APIRET result = deliver_next(*search, *static_cast<FILEFINDBUF3L *>(find_buffer));
    *entry_count = result == NO_ERROR ? 1 : 0;
    return result;
}

APIRET DosFindClose(HDIR handle)
{
    Search *search = search_of(handle);
    if (search == nullptr)
        return ERROR_INVALID_HANDLE;
    end_search(*search);
    return NO_ERROR;
}

APIRET DosExamineFindRun(HDIR handle)
{
    Search *search = search_of(handle);
    if (search == nullptr)
        return ERROR_INVALID_HANDLE;
    const Claim claim = claim_run(*search);
    if (claim.batch == nullptr)
        return ERROR_NO_MORE_FILES;
    examine_run(*search, claim);
    return NO_ERROR;
}

APIRET DosQueryFindRuns(HDIR handle, PULONG runs)
{
    Search *search = search_of(handle);
    if (search == nullptr || runs == nullptr)
        return ERROR_INVALID_HANDLE;
    const std::lock_guard<std::mutex> held(search->claims);
    *runs = 0;
    for (std::size_t which = 0; which < (search->next_read ? 2 : 1); ++which) {
        const Batch &batch = search->batches[(search->current + which) % 2];
        *runs += static_cast<ULONG>(batch.run_count - batch.next_claim);
    }
    return NO_ERROR;
}
