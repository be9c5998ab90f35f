// The workers: each opens the next job of the schedule relative to its
// parent's descriptor (never following a link), lists it into chunks and puts
// its subdirectories into the schedule right behind it, so that the schedule
// stays in the walk's order. Workers start with one fewer than the cores (the
// walk's own thread lists too, whenever it would otherwise wait) and grow in
// number while listings wait on the disk, where more requests in flight pay off.

#include "platform/posix/directory_entries.h"
#include "platform/posix/readahead_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace read_ahead {
namespace {

constexpr std::size_t MAX_WORKERS = 16;
constexpr std::size_t WORKER_BATCH_SIZE = 32 * 1024;
constexpr std::size_t WORKER_STACK_SIZE = 1024 * 1024;
// The smallest raw entry getdents64 writes, which bounds the entries of one batch.
constexpr std::size_t SMALLEST_RAW_ENTRY = 24;
// A listing that waited this often for the disk asks for one more worker.
// Only some listings are watched for it, as the question costs two system
// calls: every 8th while the disk keeps them waiting, ever fewer down to one
// in 256 while it does not (data in the cache).
constexpr long WAITS_THAT_CALL_FOR_A_WORKER = 2;
constexpr unsigned MOST_OFTEN_WATCHED = 8;
constexpr unsigned LEAST_OFTEN_WATCHED = 256;
constexpr int JOB_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

// Per worker: one batch of raw entries, packed in place once examined; its
// pages beyond the first are touched only by large directories.
alignas(dirent64) char batches[MAX_WORKERS][WORKER_BATCH_SIZE];
pthread_t workers[MAX_WORKERS];
std::size_t workers_started = 0;
bool workers_requested = false;
// Set when the process ends normally: the workers finish and are joined.
bool stopping = false;
unsigned watch_interval = MOST_OFTEN_WATCHED;
unsigned listings_until_watched = MOST_OFTEN_WATCHED;

void start_worker();

long voluntary_switches()
{
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Moves a batch of packed entries into the job's chunks and publishes them;
// false when the listing is to stop. Called with the lock held.
bool store_entries(Job *job, const char *packed, std::size_t size, bool helping)
{
    for (std::size_t offset = 0; offset < size;) {
        const std::size_t record_size = packed_entry_size(packed + offset);
        Chunk *chunk = job->last_chunk;
        if (chunk == nullptr || sizeof chunk->data - chunk->filled < record_size) {
            Chunk *fresh = nullptr;
            while (!job->abandoned && !stopping && (fresh = take_chunk(*job)) == nullptr) {
                // The walk must not wait for chunks only its own reading frees.
                if (helping) {
                    job->incomplete = true;
                    return false;
                }
                // The walk may be waiting for what is stored already, and only its reading frees chunks.
                wake_the_walk();
                wait_for_chunks();
            }
            if (fresh == nullptr)
                return false;
            if (chunk != nullptr)
                chunk->next = fresh;
            else
                job->first_chunk = fresh;
            job->last_chunk = chunk = fresh;
        }
        std::memcpy(chunk->data + chunk->filled, packed + offset, record_size);
        chunk->filled += static_cast<std::uint32_t>(record_size);
        chunk->published = chunk->filled;
        offset += record_size;
    }
    return true;
}

// The first time the lock is held after the job's directory opened: the job
// takes the descriptor, and the parent's hold for it ends.
void settle_opened(Job *job, Job *&parent, int directory)
{
    if (parent == nullptr)
        return;
    job->directory = directory;
    job->parent = nullptr;
    child_settled(parent);
    parent = nullptr;
}

// Lists the opened job completely, batch by batch; returns with the lock held.
// Gives how often the open and the first batch of a watched listing waited
// for the disk: the voluntary switches before the lock was first taken.
long list_job(Job *job, Job *parent, int directory, char *batch, bool helping, bool watched, long switches_at_open)
{
    std::uint16_t children[WORKER_BATCH_SIZE / SMALLEST_RAW_ENTRY];
    long waits = watched ? -1 : 0;
    for (;;) {
        const ssize_t filled = getdents64(directory, batch, WORKER_BATCH_SIZE);
        std::size_t child_count = 0;
        std::size_t packed_size = 0;
        for (std::size_t offset = 0; offset < static_cast<std::size_t>(std::max<ssize_t>(filled, 0));) {
            const auto &entry = *reinterpret_cast<const dirent64 *>(batch + offset);
            FILEFINDBUF3L found;
            const std::size_t name_length = describe_entry(directory, entry, found);
            const std::size_t raw_size = entry.d_reclen;
            // A packed entry is never longer than its raw one, so packing in place
            // overwrites only entries already examined.
            if (is_walked_subdirectory(found))
                children[child_count++] = static_cast<std::uint16_t>(packed_size);
            packed_size += pack_entry(found, name_length, batch + packed_size);
            offset += raw_size;
        }
        if (waits < 0)
            waits = voluntary_switches() - switches_at_open;
        pthread_mutex_lock(&lock);
        settle_opened(job, parent, directory);
        // A read error ends the listing, as it would end the walk's own.
        if (filled <= 0 || job->abandoned)
            return waits;
        const bool stored = store_entries(job, batch, packed_size, helping);
        for (std::size_t index = 0; stored && index < child_count; ++index) {
            FILEFINDBUF3L child;
            unpack_entry(batch + children[index], child);
            schedule_child(job, child.achName);
        }
        if (job->taken)
            wake_the_walk();
        if (!stored || job->abandoned)
            return waits;
        unlock_and_close();
    }
}

// Opens and lists one job; called and returning with the lock held.
void serve(Job *job, char *batch, bool helping)
{
    job->state = JobState::LISTING;
    ++held_descriptors;
    Job *parent = job->parent;
    const int parent_directory = parent->directory;
    const bool watched = !helping && workers_started < MAX_WORKERS && --listings_until_watched == 0;
    if (watched)
        listings_until_watched = watch_interval;
    unlock_and_close();

    const long switches_at_open = watched ? voluntary_switches() : 0;
    const int directory = openat(parent_directory, job->name, JOB_OPEN_FLAGS);
    if (directory < 0) {
        const int open_error = errno;
        pthread_mutex_lock(&lock);
        job->parent = nullptr;
        child_settled(parent);
        --held_descriptors;
        if (open_error == EMFILE || open_error == ENFILE) {
            // Our own descriptors ran out: the walk opens this one itself, and fewer are held from now on.
            job->state = JobState::WAITING;
            job->by_path = true;
            descriptor_budget = held_descriptors / 2;
        } else {
            job->open_result = result_for_errno(open_error);
            job->state = JobState::LISTED;
        }
        wake_the_walk();
        release_job_if_unused(job);
        return;
    }

    const long waits = list_job(job, parent, directory, batch, helping, watched, switches_at_open);
    job->state = JobState::LISTED;
    if (job->abandoned)
        drop_entries(job);
    close_if_done(job);
    wake_the_walk();
    release_job_if_unused(job);
    if (!watched)
        return;
    const bool waited = waits >= WAITS_THAT_CALL_FOR_A_WORKER;
    if (waited)
        start_worker();
    watch_interval = waited ? MOST_OFTEN_WATCHED : std::min(watch_interval * 2, LEAST_OFTEN_WATCHED);
    listings_until_watched = std::min(listings_until_watched, watch_interval);
}

void *work(void *slot)
{
    const auto index = reinterpret_cast<std::uintptr_t>(slot);
    char *batch = batches[index];
    pthread_mutex_lock(&lock);
    while (!stopping) {
        Job *job = held_descriptors < descriptor_budget ? pick_job_for_worker() : nullptr;
        if (job == nullptr)
            wait_for_work();
        else
            serve(job, batch, false);
    }
    unlock_and_close();
    return nullptr;
}

// Called with the lock held; several listings may ask for the last place at once.
void start_worker()
{
    if (workers_started == MAX_WORKERS)
        return;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, WORKER_STACK_SIZE);
    // Without a worker the walk lists every directory itself, as it would anyway.
    if (pthread_create(&workers[workers_started], &attributes, work, reinterpret_cast<void *>(workers_started)) == 0)
        ++workers_started;
    pthread_attr_destroy(&attributes);
}

// At a normal end of the process the workers, idle by then, are ended and
// joined, so that nothing of theirs is left behind. An early end (std::_Exit)
// takes them down with the process; they hold nothing that must be finished.
void stop_workers()
{
    pthread_mutex_lock(&lock);
    stopping = true;
    wake_all_workers();
    wake_chunk_waiters();
    const std::size_t started = workers_started;
    unlock_and_close();
    for (std::size_t index = 0; index < started; ++index)
        pthread_join(workers[index], nullptr);
}

// The walk's own batch, for the listings it takes on while it would wait.
alignas(dirent64) char walk_batch[WORKER_BATCH_SIZE];

} // namespace

bool help_while_waiting()
{
    // Only small listings are worth the walk's time: with chunks scarce it waits instead.
    if (held_descriptors >= descriptor_budget || !chunks_plentiful())
        return false;
    Job *job = pick_job_for_worker();
    if (job == nullptr)
        return false;
    serve(job, walk_batch, true);
    return true;
}

void start_workers()
{
    if (workers_requested)
        return;
    workers_requested = true;
    std::atexit(stop_workers);
    // A small share of the descriptors the process may open; the rest stay for the walk and everyone else.
    rlimit limit{};
    const rlim_t allowed = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
    constexpr std::size_t MOST_DESCRIPTORS = 64;
    pthread_mutex_lock(&lock);
    descriptor_budget = static_cast<std::size_t>(std::min<rlim_t>(MOST_DESCRIPTORS, allowed / 8));
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const std::size_t first_workers = std::clamp<std::size_t>(cores > 1 ? static_cast<std::size_t>(cores) - 1 : 1, 1, 4);
    for (std::size_t attempt = 0; attempt < first_workers; ++attempt)
        start_worker();
    unlock_and_close();
}

} // namespace read_ahead
