// The pools of jobs and chunks and the schedule's list; every function here
// runs with the read-ahead's lock held.

#include "platform/posix/readahead_state.h"

#include <cstring>
#include <unistd.h>

namespace read_ahead {

// Held for a few instructions at a time by every thread of the read-ahead: a
// thread that finds it taken spins briefly before it sleeps, which spares most
// of the switches to the kernel and back.
pthread_mutex_t lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
Job *schedule_head = nullptr;
Job *schedule_tail = nullptr;
std::size_t takes_since_wakeup = 0;
std::size_t held_descriptors = 0;
std::size_t descriptor_budget = 0;

namespace {

// Jobs waiting in the schedule cost a name each; a directory with more
// subdirectories than this is predicted only in part.
constexpr std::size_t MAX_JOBS = 1024;
// 256 KiB of entries listed ahead; the last few are kept for the listing the walk reads.
constexpr std::size_t CHUNK_COUNT = 256;
constexpr std::size_t CHUNKS_FOR_THE_WALK = 8;

Job job_pool[MAX_JOBS];
Job *free_jobs = nullptr;
std::size_t jobs_used = 0; // of job_pool, from the start; the rest were never touched

// Room for every descriptor the read-ahead may hold; past it they are closed at once.
constexpr std::size_t MOST_CLOSED_LATER = 64;
int closed_later[MOST_CLOSED_LATER];
std::size_t closed_later_count = 0;

Chunk chunk_pool[CHUNK_COUNT];
Chunk *free_chunks = nullptr;
std::size_t chunks_used = 0;
std::size_t chunks_free = CHUNK_COUNT;

// A job's descriptor was closed: workers stopped by the budget may go on, and
// the walk may be waiting for the read-ahead to give its descriptors back.
void descriptor_closed()
{
    if (held_descriptors-- == descriptor_budget)
        wake_a_worker();
    wake_the_walk();
}

// Where the next child of job goes: behind its previous child and everything
// predicted below that one already (a worker may have listed it while job's
// own listing went on), or right behind job, or at the head when the walk has
// taken job. The schedule is in the walk's order, so what lies below a job
// follows it directly, deeper than it.
Job *child_position(Job *job)
{
    Job *position = job->last_child;
    if (position == nullptr)
        return job->scheduled ? job : nullptr;
    while (position->next != nullptr && position->next->depth > job->last_child->depth)
        position = position->next;
    return position;
}

} // namespace

Job *new_job(Job *parent, const char *name, std::size_t parent_path_length)
{
    Job *job = free_jobs;
    if (job != nullptr)
        free_jobs = job->next;
    else if (jobs_used < MAX_JOBS)
        job = &job_pool[jobs_used++];
    else
        return nullptr;
    job->previous = job->next = nullptr;
    job->parent = parent;
    job->last_child = nullptr;
    job->first_chunk = job->last_chunk = job->reading = nullptr;
    job->readable = job->read_offset = 0;
    job->directory = -1;
    job->unopened_children = 0;
    job->open_result = NO_ERROR;
    job->state = JobState::WAITING;
    job->scheduled = job->taken = job->abandoned = job->by_path = job->children_cut = job->incomplete = false;
    job->depth = parent != nullptr ? parent->depth + 1 : 0;
    job->parent_path_length = parent_path_length;
    job->name_length = std::strlen(name);
    job->path_length = parent_path_length + job->name_length + 1;
    std::memcpy(job->name, name, job->name_length + 1);
    if (parent != nullptr)
        ++parent->unopened_children;
    return job;
}

void release_job_if_unused(Job *job)
{
    if (job->scheduled || job->taken || job->state == JobState::LISTING || job->unopened_children > 0)
        return;
    drop_entries(job);
    if (job->directory >= 0) {
        close_later(job->directory);
        job->directory = -1;
        descriptor_closed();
    }
    Job *parent = job->parent;
    job->parent = nullptr;
    job->next = free_jobs;
    free_jobs = job;
    if (parent != nullptr)
        child_settled(parent);
}

bool can_be_opened_by_worker(const Job &job)
{
    return job.state == JobState::WAITING && !job.by_path && job.parent != nullptr && job.parent->directory >= 0;
}

void schedule_child(Job *job, const char *name)
{
    if (job->children_cut || job->abandoned)
        return;
    // The walk reports a path past the limit without asking for it.
    if (job->path_length + std::strlen(name) + 1 > MAX_DIRECTORY_PATH_LENGTH)
        return;
    Job *child = new_job(job, name, job->path_length);
    if (child == nullptr) {
        // No later sibling may be predicted either: the walk would ask for this one first.
        job->children_cut = true;
        return;
    }
    insert_after(child_position(job), child);
    job->last_child = child;
    // The schedule's head is the walk's own to list; along a chain of first subdirectories nothing else is new.
    if (child != schedule_head)
        wake_a_worker();
}

void drop_entries(Job *job)
{
    while (job->first_chunk != nullptr) {
        Chunk *chunk = job->first_chunk;
        job->first_chunk = chunk->next;
        give_back_chunk(chunk);
    }
    job->last_chunk = job->reading = nullptr;
}

void drop_predictions()
{
    while (schedule_head != nullptr) {
        Job *job = schedule_head;
        unschedule(job);
        job->abandoned = true;
        if (job->state != JobState::LISTING)
            drop_entries(job);
        release_job_if_unused(job);
    }
    wake_chunk_waiters();
}

void insert_after(Job *position, Job *job)
{
    job->previous = position;
    job->next = position != nullptr ? position->next : schedule_head;
    if (job->next != nullptr)
        job->next->previous = job;
    else
        schedule_tail = job;
    if (position != nullptr)
        position->next = job;
    else
        schedule_head = job;
    job->scheduled = true;
}

void unschedule(Job *job)
{
    if (job->previous != nullptr)
        job->previous->next = job->next;
    else
        schedule_head = job->next;
    if (job->next != nullptr)
        job->next->previous = job->previous;
    else
        schedule_tail = job->previous;
    job->previous = job->next = nullptr;
    job->scheduled = false;
}

Chunk *take_chunk(const Job &job)
{
    // Listings ahead leave a reserve, so the one the walk reads can always go on.
    if (chunks_free == 0 || (chunks_free <= CHUNKS_FOR_THE_WALK && !job.taken))
        return nullptr;
    Chunk *chunk = free_chunks;
    if (chunk != nullptr)
        free_chunks = chunk->next;
    else
        chunk = &chunk_pool[chunks_used++];
    --chunks_free;
    chunk->next = nullptr;
    chunk->filled = chunk->published = 0;
    return chunk;
}

bool chunks_plentiful()
{
    return chunks_free >= CHUNK_COUNT / 2;
}

void give_back_chunk(Chunk *chunk)
{
    chunk->next = free_chunks;
    free_chunks = chunk;
    ++chunks_free;
    wake_chunk_waiters();
}

void close_later(int directory)
{
    if (closed_later_count == MOST_CLOSED_LATER)
        close(directory);
    else
        closed_later[closed_later_count++] = directory;
}

void unlock_and_close()
{
    int closing[MOST_CLOSED_LATER];
    const std::size_t count = closed_later_count;
    std::memcpy(closing, closed_later, count * sizeof closing[0]);
    closed_later_count = 0;
    pthread_mutex_unlock(&lock);
    for (std::size_t index = 0; index < count; ++index)
        close(closing[index]);
}

void close_if_done(Job *job)
{
    if (job->directory < 0 || job->unopened_children > 0 || job->state == JobState::LISTING ||
        job->state == JobState::DIRECT)
        return;
    close_later(job->directory);
    job->directory = -1;
    descriptor_closed();
}

void child_settled(Job *parent)
{
    --parent->unopened_children;
    wake_the_walk();
    close_if_done(parent);
    release_job_if_unused(parent);
}

} // namespace read_ahead
