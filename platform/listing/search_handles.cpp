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

// The small fields first, so that a search of a short listing touches one page beside its batch.
struct Search {
    listing::OpenDirectory *directory;
    std::size_t path_length;
    std::size_t filled;
    std::size_t delivered; // offset of the next entry to deliver
    bool ended;
    std::size_t run; // the run of the next entry to deliver
    std::mutex claims; // guards run_count and next_claim
    std::size_t run_count;
    std::size_t next_claim;
    // Runs of the batch: run k ends at run_end[k] and starts where run k - 1 ends.
    std::size_t run_end[MOST_RUNS];
    std::atomic<bool> run_done[MOST_RUNS];
    char path[PATH_BUFFER_SIZE]; // the directory's path, for done_with_directory
    char batch[BATCH_SIZE];
};

Search searches[SEARCH_COUNT];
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

std::size_t run_start(const Search &search, std::size_t run)
{
    return run == 0 ? 0 : search.run_end[run - 1];
}

constexpr std::size_t NO_RUN = MOST_RUNS;

// The next run nobody has taken, or NO_RUN.
std::size_t claim_run(Search &search)
{
    const std::lock_guard<std::mutex> held(search.claims);
    return search.next_claim < search.run_count ? search.next_claim++ : NO_RUN;
}

void examine_run(Search &search, std::size_t run)
{
    const listing::FileSystemCall examining;
    listing::examine_entries(*search.directory, search.batch, run_start(search, run), search.run_end[run]);
    search.run_done[run].store(true, std::memory_order_release);
    search.run_done[run].notify_all();
}

// Reads the next batch; every run of the last one is done.
void read_batch(Search &search)
{
    {
        const std::lock_guard<std::mutex> held(search.claims);
        search.run_count = 0;
        search.next_claim = 0;
    }
    {
        const listing::FileSystemCall reading;
        search.filled = listing::read_entries(*search.directory, search.batch, sizeof search.batch, search.ended);
    }
    search.delivered = 0;
    search.run = 0;
    std::size_t runs = 0;
    for (std::size_t end = 0; end < search.filled; ++runs) {
        end = offset_after_unexamined(search.batch, end, search.filled, RUN_ENTRIES);
        search.run_end[runs] = end;
        search.run_done[runs].store(false, std::memory_order_relaxed);
    }
    const std::lock_guard<std::mutex> held(search.claims);
    search.run_count = runs;
}

// Examines runs until the run of the next entry is done: its own, or another's in the meantime.
void wait_for_run(Search &search)
{
    while (!search.run_done[search.run].load(std::memory_order_acquire)) {
        const std::size_t run = claim_run(search);
        if (run != NO_RUN)
            examine_run(search, run);
        else
            search.run_done[search.run].wait(false, std::memory_order_acquire);
    }
}

APIRET deliver_next(Search &search, FILEFINDBUF3L &found)
{
    if (search.delivered == search.filled) {
        if (search.ended)
            return ERROR_NO_MORE_FILES;
        read_batch(search);
        if (search.filled == 0)
            return ERROR_NO_MORE_FILES;
    }
    if (search.delivered == run_start(search, search.run))
        wait_for_run(search);
    search.delivered += unpack_entry(search.batch + search.delivered, found);
    found.attrFile &= ~listing::ENTRY_UNEXAMINED;
    if (search.delivered == search.run_end[search.run])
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
    search->filled = search->delivered = 0;
    search->ended = false;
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
    const std::size_t run = claim_run(*search);
    if (run == NO_RUN)
        return ERROR_NO_MORE_FILES;
    examine_run(*search, run);
    return NO_ERROR;
}

APIRET DosQueryFindRuns(HDIR handle, PULONG runs)
{
    Search *search = search_of(handle);
    if (search == nullptr || runs == nullptr)
        return ERROR_INVALID_HANDLE;
    const std::lock_guard<std::mutex> held(search->claims);
    *runs = static_cast<ULONG>(search->run_count - search->next_claim);
    return NO_ERROR;
}
