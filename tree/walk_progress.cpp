/*
 * Keeps relaxed atomic totals and one sampled path that walkers update and a display reads while
 * they run. The path needs a mutex, since it is copied byte by byte. A request for a path is met
 * only when a walker next offers one, so a read right after asking may still give the previous
 * path.
 */
#include "tree/walk_progress.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::int64_t> directories{0};
std::atomic<std::int64_t> entries{0};
std::atomic<std::uint64_t> bytes{0};
// Set by the display, taken by the first walker that sees it.
std::atomic<bool> path_wanted{false};
std::mutex path_lock; // guards walked_path
char walked_path[PATH_BUFFER_SIZE];

} // namespace

void count_walk_progress()
{
    counting.store(true, std::memory_order_relaxed);
}

void note_directory_listed(std::int64_t listed_entries, ByteTotal listed_bytes)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    directories.fetch_add(1, std::memory_order_relaxed);
    entries.fetch_add(listed_entries, std::memory_order_relaxed);
    const std::uint64_t added = listed_bytes > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(listed_bytes);
    std::uint64_t sum = bytes.load(std::memory_order_relaxed);
    // A failed exchange reloads sum, so the limit is tested afresh: with sum at UINT64_MAX - 5 and
    // added 10, UINT64_MAX is stored instead of a wrapped 4.
    while (!bytes.compare_exchange_weak(sum, sum > UINT64_MAX - added ? UINT64_MAX : sum + added,
                                        std::memory_order_relaxed)) {
    }
}

void offer_walked_path(const char *path)
{
    // The plain load spares walkers a shared write when nothing is wanted; the exchange lets one
    // of several through.
    if (!path_wanted.load(std::memory_order_relaxed) || !path_wanted.exchange(false, std::memory_order_relaxed))
        return;
    const std::lock_guard<std::mutex> held(path_lock);
    std::strcpy(walked_path, path);
}

void ask_for_walked_path()
{
    path_wanted.store(true, std::memory_order_relaxed);
}

WalkProgress walk_progress_so_far(char (&path)[PATH_BUFFER_SIZE])
{
    {
        const std::lock_guard<std::mutex> held(path_lock);
        std::strcpy(path, walked_path);
    }
    // Three separate loads: the totals may stem from slightly different moments.
    return {directories.load(std::memory_order_relaxed), entries.load(std::memory_order_relaxed),
            bytes.load(std::memory_order_relaxed)};
}
