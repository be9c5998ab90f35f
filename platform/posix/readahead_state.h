#pragma once
// The state the read-ahead's threads share, all of it guarded by one mutex:
// the schedule (the directories the walk is expected to ask for next, in the
// order it will ask), the jobs that stand for them and the chunks that hold
// the entries listed ahead. Everything comes from fixed pools, so memory and
// descriptors stay within their budgets whatever the shape of the tree.

#include "platform/dos_find.h"
#include "platform/posix/directory_entries.h"

#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace read_ahead {

constexpr std::size_t CHUNK_SIZE = 1024;

// A piece of a listing kept for later delivery: packed entries, in listing order.
struct Chunk {
    Chunk *next;
    std::uint32_t filled;    // bytes written by the lister
    std::uint32_t published; // bytes the walk may read
    char data[CHUNK_SIZE - 2 * sizeof(std::uint32_t) - sizeof(Chunk *)];
};

static_assert(sizeof(Chunk::data) >= MAX_ENTRY_RECORD_SIZE, "a chunk holds any one entry");

enum class JobState : unsigned char {
    WAITING,  // known, not opened yet
    LISTING,  // a worker lists it
    LISTED,   // all of it is in chunks, or its open failed
    DIRECT,   // the walk lists it itself
};

// One directory the walk is expected to ask for.
struct Job {
    Job *previous; // neighbours in the schedule
    Job *next;
    Job *parent;     // opened relative to the parent's descriptor
    Job *last_child; // the most recent child put into the schedule
    Chunk *first_chunk; // the first not yet read by the walk
    Chunk *last_chunk;  // the one the lister fills
    Chunk *reading;          // the walk's own: first_chunk as it last saw it,
    std::uint32_t readable;  // the bytes of it published then,
    std::uint32_t read_offset; // and how far it has read
    int directory;             // held while listing and while children wait to be opened
    int unopened_children;
    APIRET open_result;
    JobState state;
    bool scheduled;         // in the schedule
    bool taken;             // the walk has asked for it
    bool abandoned;         // nobody will read on: listing stops
    bool by_path;           // no worker may open it: the walk opens it by its path
    bool children_cut;      // a child found no job: no later child may be predicted
    bool incomplete;        // its lister gave up for want of chunks: the walk lists it again
    std::size_t depth;       // levels below the job the prediction started from
    std::size_t parent_path_length;
    std::size_t path_length; // of the directory's path, final separator included
    std::size_t name_length;
    char name[NAME_BUFFER_SIZE];
};

extern pthread_mutex_t lock;

// The schedule, in the order the walk will ask.
extern Job *schedule_head;
extern Job *schedule_tail;

// How far workers look ahead: they open only jobs among the schedule's first
// SCHEDULE_WINDOW, so that they stay close to the walk in its order (the
// chunks bound the memory of what they list, the budget their descriptors).
constexpr std::size_t SCHEDULE_WINDOW = 128;
// Jobs the walk took since idle workers were last woken for the window's move.
extern std::size_t takes_since_wakeup;

// Descriptors held by jobs, and how many they may hold.
extern std::size_t held_descriptors;
extern std::size_t descriptor_budget;

// All of the following are called with the lock held.

// Wakes an idle worker: a new job, a descriptor or a place in the look-ahead came free.
void wake_a_worker();
void wake_all_workers();
// Wakes the workers that wait for chunks: some came back, or their listing was abandoned.
void wake_chunk_waiters();
// Wakes the walk: its listing went on, or a job settled.
void wake_the_walk();
void wait_for_work();
void wait_for_chunks();
void wait_as_the_walk();

// A new job for name below parent (may be nullptr), or nullptr when the pool is empty.
Job *new_job(Job *parent, const char *name, std::size_t parent_path_length);
// Gives the job back once nothing refers to it any more.
void release_job_if_unused(Job *job);

void insert_after(Job *position, Job *job); // position nullptr: at the head
void unschedule(Job *job);

// A chunk for job, or nullptr when none may be had now.
Chunk *take_chunk(const Job &job);
void give_back_chunk(Chunk *chunk);

// Descriptors given up while the lock is held are closed once it is released,
// so that no thread waits for the lock behind a system call.
void close_later(int directory);
// Releases the lock, then closes what close_later kept.
void unlock_and_close();

// The job's descriptor is closed once it is listed and all its children are opened.
void close_if_done(Job *job);
// A child was opened or dropped: one reference less on the parent.
void child_settled(Job *parent);

// Whether a worker may open the job now: waiting, below a parent that holds its descriptor.
bool can_be_opened_by_worker(const Job &job);
// The next job a worker should open, or nullptr; see readahead_pick.cpp. It
// keeps the lock throughout: the walk relies on nothing changing meanwhile.
Job *pick_job_for_worker();

// Puts a subdirectory the listing of job delivered into the schedule, behind
// the job's children already there, unless the walk will not ask for it.
void schedule_child(Job *job, const char *name);

// Gives back the chunks of a listing nobody will read on.
void drop_entries(Job *job);

// Forgets every prediction: the walk asked for something else, or descriptors ran out.
void drop_predictions();

// Lets the workers start, once, when the first listing is taken.
void start_workers();

// Lists a job the workers have not taken yet on the walk's thread, while the
// walk would otherwise wait for a worker; false when there is none to list.
bool help_while_waiting();

// Whether at least half of the chunks are free.
bool chunks_plentiful();

} // namespace read_ahead
