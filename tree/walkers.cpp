#include "tree/walkers.h"

#include "frontend/report_output.h"
#include "platform/file_system_waits.h"
#include "platform/walk_thread.h"
#include "tree/segments.h"
#include "tree/walk_assert.h"
#include "tree/walk_directory.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

// Consecutive subdirectories of a level taken by a thief, with their subtrees:
// their rows go to rows; their bytes wait for the owner.
struct StolenSubtree {
    Segment *rows;
    ByteTotal bytes;
    bool finished;
    Walker *thief;
    // The thief's first level inside the subtree, where a walker waiting for it
    // may steal in turn; nullptr while it has none.
    Level *first_level;
    // Where they were taken from: all stay until the owner has taken them in.
    const Level *level;
    SubdirNode *first;
    std::size_t count;
};

struct Walker {
    // Its levels, across nested walks: the first is the shallowest.
    Level *shallowest;
    Level *deepest;
    // No level shallower than this one has anything to steal; nullptr when none has.
    Level *steal_from;
    std::size_t stealable; // over all its levels
    // Stack levels in use: one for each level, and NESTED_WALK_LEVELS for each walk on top of another.
    std::size_t stack_levels;
    Segment *segment;        // where its rows go now
    StolenSubtree *walking;  // the stolen subtree it walks now, nullptr for the start directory
    // A listing of its own whose runs other walkers may examine, and how many do.
    HDIR offered;
    bool offering;
    std::size_t examining;
    bool offered_this_listing; // the owner's own note: whether to withdraw before closing
    unsigned waiting_listings; // the owner's own count of sampled listings in a row that waited
    std::size_t listings;      // the owner's own count of its listings
};

namespace {

// One machine's file system client is kept busy by this many walkers while they
// wait for it; more gained nothing measured on the slow file system of the bench.
constexpr std::size_t WALKERS_FOR_ONE_CLIENT = 16;
// Walkers of this process take the first slots, remote thieves the last ones.
constexpr std::size_t MAX_LOCAL_WALKERS = MAX_WALKERS - MAX_REMOTE_THIEVES;
static_assert(WALKERS_FOR_ONE_CLIENT <= MAX_LOCAL_WALKERS);
// Sampled listings in a row that waited for the file system before a walker is
// added; one listing in so many is sampled, as counting its waits costs two
// system calls for each call to the file system (5 % of the wide tree's time
// where every listing counted).
constexpr unsigned WAITING_LISTINGS_TO_GROW = 3;
constexpr std::size_t LISTINGS_PER_SAMPLE = 8;
// Rows waiting for the head, past which thieves take the first subdirectory left
// instead of the last: a quarter of a MiB, at some 80 bytes a row, holds 3,000
// rows. The last one keeps thief and owner apart longest, but all the thief
// walks waits then until the owner gets there.
const std::size_t STEAL_LAST_WHILE_WAITING_BELOW = std::min<std::size_t>(256 * 1024, SEGMENT_BUDGET / 2);
// A walk on top of another keeps the frames of the wait below it: two levels' worth.
constexpr std::size_t NESTED_WALK_LEVELS = 2;

// Everything the walkers share, under one lock.
struct Walkers {
    std::mutex lock;
    // Walkers that wait: for work (idle), for a stolen subtree to finish, or
    // for other walkers to leave their listing's runs. Every change that one of
    // them waits for notifies all of them, under the lock.
    std::condition_variable wake;
    Walker walker[MAX_WALKERS];
    std::size_t started;  // slots 0 (the start directory's walker) to started - 1 run
    std::size_t remote;   // slots MAX_WALKERS - remote to MAX_WALKERS - 1: remote thieves
    std::size_t first;    // started when the walk begins
    std::size_t most;     // started at most, more while listings wait for the file system
    std::size_t sleeping; // waiting on wake
    bool done;            // the start directory's walk has returned
    std::size_t steals;
    // Whether a walker may be started now: none sleeps and the limit is not
    // reached. Written under the lock, read without it as a hint, so that
    // walkers measure their waits only when that can start another one.
    std::atomic<bool> may_grow;
};

Walkers shared;
std::size_t first_walkers = 0; // 0: as many as processors
std::size_t most_walkers = WALKERS_FOR_ONE_CLIENT;
std::size_t remote_thieves = 0;
RemoteWalk remote_walk = nullptr;

using Held = std::unique_lock<std::mutex>;

void update_may_grow()
{
    const bool may_grow = !shared.done && shared.sleeping == 0 && shared.started < shared.most;
    shared.may_grow.store(may_grow, std::memory_order_relaxed);
}

void wake_sleepers()
{
    if (shared.sleeping > 0)
        shared.wake.notify_all();
}

// Levels a walk from a subdirectory whose path has length bytes may go down at most.
constexpr std::size_t levels_below(std::size_t length)
{
    return (MAX_DIRECTORY_PATH_LENGTH - std::min(length, MAX_DIRECTORY_PATH_LENGTH)) / 2 + 1;
}
static_assert(NESTED_WALK_LEVELS + levels_below(1) <= WALKER_STACK_LEVELS,
              "an idle walker can walk any subtree on its stack");

void forget_exhausted_levels(Walker &walker)
{
    while (walker.steal_from != nullptr && walker.steal_from->stealable == 0)
        walker.steal_from = walker.steal_from->deeper;
    WALK_ASSERT(STEALABLE_MEANS_A_LEVEL_TO_STEAL_FROM, walker.stealable == 0 || walker.steal_from != nullptr);
}

// Which end of a level's stealable run a thief takes from: while few rows wait the last, else the first.
bool steal_from_the_front()
{
    return segment_bytes_waiting() >= STEAL_LAST_WHILE_WAITING_BELOW;
}

// The level of victim, from level on, that a thief with thief_levels in use steals from: the
// shallowest with a subdirectory left whose subtree fits the thief's stack; nullptr when none.
Level *level_to_steal(const Walker &victim, Level *level, std::size_t thief_levels)
{
    if (victim.stealable == 0)
        return nullptr;
    for (; level != nullptr; level = level->deeper) {
        // Whatever the names taken, their subtrees fit the thief's stack.
        if (level->stealable > 0 &&
            thief_levels + NESTED_WALK_LEVELS + levels_below(level->length + 2) <= WALKER_STACK_LEVELS)
            return level;
    }
    return nullptr;
}

// Leaves the stealable run of level empty.
void empty_stealable_run(Level &level)
{
    level.first_stealable = level.last_stealable = nullptr;
}

// Takes half of what is left to steal of level, a level of victim, for thief
// (at most most subdirectories): a wide directory is split in a few steals,
// not taken one subdirectory at a time.
StolenSubtree *take_subdirs(Walker &thief, Walker &victim, Level &level, std::size_t most)
{
    const std::size_t count = std::min(most, (level.stealable + 1) / 2);
    const bool front = steal_from_the_front();
    SubdirNode *first = front ? level.first_stealable : level.last_stealable;
    SubdirNode *last = first;
    for (std::size_t taken = 1; taken < count; ++taken) {
        if (front)
            last = last->next;
        else
            first = first->previous;
    }
    auto *stolen = new (std::nothrow) StolenSubtree{new_segment(), 0, false, &thief, nullptr, &level, first, count};
    if (stolen == nullptr || stolen->rows == nullptr) {
        delete stolen; // without memory for its rows the owner walks them
        return nullptr;
    }
    for (SubdirNode *node = first;; node = node->next) {
        WALK_ASSERT(STEAL_NEVER_TAKES_THE_OWNERS_SUBDIRECTORY,
                    node != level.pending.head && node->stolen == nullptr);
        node->stolen = stolen;
        if (node == last)
            break;
    }
    if (level.stealable == count)
        empty_stealable_run(level);
    else if (front)
        level.first_stealable = last->next;
    else
        level.last_stealable = first->previous;
    level.stealable -= count;
    victim.stealable -= count;
    forget_exhausted_levels(victim);
    ++shared.steals;
    return stolen;
}

// For an idle thief (within nullptr), the shallowest subdirectory left of any
// walker; for one that waits for the stolen subtree within, the shallowest left
// inside it, so that what it walks meanwhile is needed before within can end.
StolenSubtree *steal(Walker &thief, const StolenSubtree *within, std::size_t most)
{
    Walker *victim = nullptr;
    Level *chosen = nullptr;
    if (within != nullptr) {
        if (within->first_level != nullptr) {
            victim = within->thief;
            chosen = level_to_steal(*victim, within->first_level, thief.stack_levels);
        }
    } else {
        for (std::size_t slot = 0; slot < shared.started; ++slot) {
            Walker &candidate = shared.walker[slot];
            if (&candidate == &thief)
                continue;
            Level *level = level_to_steal(candidate, candidate.steal_from, thief.stack_levels);
            if (level != nullptr && (chosen == nullptr || level->length < chosen->length)) {
                victim = &candidate;
                chosen = level;
            }
        }
    }
    return chosen == nullptr ? nullptr : take_subdirs(thief, *victim, *chosen, most);
}

// A path buffer holding the path of the level the subdirectories were stolen
// from, with the name of the first one behind it when with_name. The owner
// writes nothing of its buffer within the level's path while the level
// exists, nor changes the names, so the thief copies them without the lock.
std::unique_ptr<char[][PATH_BUFFER_SIZE]> path_of(const StolenSubtree &stolen, bool with_name)
{
    std::unique_ptr<char[][PATH_BUFFER_SIZE]> path(new (std::nothrow) char[1][PATH_BUFFER_SIZE]);
    if (path == nullptr)
        abandon_walk_out_of_memory();
    const std::size_t length = stolen.level->length;
    std::memcpy(path[0], *stolen.level->path, length);
    path[0][length] = '\0';
    if (with_name) {
        const std::size_t name_length = strnlen(stolen.first->name, MAX_DIRECTORY_PATH_LENGTH - length);
        std::memcpy(path[0] + length, stolen.first->name, name_length);
        path[0][length + name_length] = PATH_SEPARATOR;
        path[0][length + name_length + 1] = '\0';
    }
    return path;
}

// The stolen subdirectories as a list of the thief's own.
SubdirList copy_of(const StolenSubtree &stolen)
{
    SubdirList copy{nullptr, nullptr};
    const SubdirNode *node = stolen.first;
    for (std::size_t copied = 0; copied < stolen.count; ++copied, node = node->next)
        if (!append_subdir(copy, node->name))
            abandon_walk_out_of_memory();
    return copy;
}

// Walks a stolen subtree on top of whatever the thief walks already.
void walk_stolen(Walker &thief, StolenSubtree &stolen, Held &held)
{
    Segment *const outer_segment = thief.segment;
    StolenSubtree *const outer = thief.walking;
    thief.segment = stolen.rows;
    thief.walking = &stolen;
    thief.stack_levels += NESTED_WALK_LEVELS;
    held.unlock();
    const ByteTotal bytes =
        walk_subdirectories(thief, path_of(stolen, false)[0], stolen.level->length, copy_of(stolen), stolen.count);
    held.lock();
    thief.stack_levels -= NESTED_WALK_LEVELS;
    thief.walking = outer;
    thief.segment = outer_segment;
    stolen.bytes = bytes;
    stolen.finished = true;
    wake_sleepers();
}

// Examines runs of another walker's listing, if one is offered.
bool examine_offered_runs(Walker &helper, Held &held)
{
    for (std::size_t slot = 0; slot < shared.started; ++slot) {
        Walker &owner = shared.walker[slot];
        if (&owner == &helper || !owner.offering)
            continue;
        const HDIR search = owner.offered;
        ++owner.examining;
        held.unlock();
        while (DosExamineFindRun(search) == NO_ERROR) {
        }
        held.lock();
        // Nothing is left to take until the owner reads on and offers it again.
        ULONG left = 0;
        if (DosQueryFindRuns(search, &left) != NO_ERROR || left == 0)
            owner.offering = false;
        --owner.examining;
        WALK_ASSERT(EXAMINERS_COUNTED, owner.examining < MAX_WALKERS);
        wake_sleepers();
        return true;
    }
    return false;
}

// Does one piece of work for another walker: runs of a listing, or a steal.
bool help(Walker &helper, const StolenSubtree *within, Held &held)
{
    if (examine_offered_runs(helper, held))
        return true;
    StolenSubtree *stolen = steal(helper, within, SIZE_MAX);
    if (stolen == nullptr)
        return false;
    walk_stolen(helper, *stolen, held);
    return true;
}

void sleep_until_woken(Held &held)
{
    ++shared.sleeping;
    update_may_grow();
    shared.wake.wait(held);
    --shared.sleeping;
    update_may_grow();
}

void run_walker(std::size_t slot)
{
    Walker &walker = shared.walker[slot];
    Held held(shared.lock);
    while (!shared.done)
        if (!help(walker, nullptr, held))
            sleep_until_woken(held);
}

// A thief for another process: takes the shallowest subtree left, as an idle walker does.
void run_remote_thief(std::size_t slot)
{
    Walker &thief = shared.walker[slot];
    Held held(shared.lock);
    while (!shared.done) {
        StolenSubtree *stolen = steal(thief, nullptr, 1);
        if (stolen == nullptr) {
            sleep_until_woken(held);
            continue;
        }
        held.unlock();
        const ByteTotal bytes = remote_walk(MAX_WALKERS - 1 - slot, path_of(*stolen, true)[0], stolen->rows);
        held.lock();
        stolen->bytes = bytes;
        stolen->finished = true;
        wake_sleepers();
    }
}

// Starts the walker of the next slot; false when its thread does not start.
bool start_walker()
{
    const std::size_t slot = shared.started;
    shared.walker[slot] = Walker{};
    if (!start_walker_thread(slot, run_walker))
        return false;
    ++shared.started;
    update_may_grow();
    return true;
}

bool work_waits()
{
    for (std::size_t slot = 0; slot < shared.started; ++slot)
        if (shared.walker[slot].stealable > 0 || shared.walker[slot].offering)
            return true;
    return false;
}

} // namespace

void set_walker_counts(std::size_t first, std::size_t most)
{
    first_walkers = std::min(first, MAX_LOCAL_WALKERS);
    most_walkers = std::clamp(most, std::size_t{1}, MAX_LOCAL_WALKERS);
}

ByteTotal walk_tree(char (&path)[PATH_BUFFER_SIZE])
{
    {
        const std::lock_guard<std::mutex> held(shared.lock);
        shared.walker[0] = Walker{};
        shared.walker[0].segment = head_segment();
        shared.started = 1;
        shared.most = most_walkers;
        shared.first = std::min(first_walkers == 0 ? processor_count() : first_walkers, shared.most);
        shared.done = false;
        update_may_grow();
        while (shared.started < shared.first && start_walker()) {
        }
        shared.remote = 0;
        while (shared.remote < remote_thieves) {
            const std::size_t slot = MAX_WALKERS - 1 - shared.remote;
            shared.walker[slot] = Walker{};
            if (!start_walker_thread(slot, run_remote_thief))
                break;
            ++shared.remote;
        }
    }
    const ByteTotal bytes = walk_directory(shared.walker[0], path);
    std::size_t started;
    {
        const std::lock_guard<std::mutex> held(shared.lock);
        WALK_ASSERT(NO_LEVEL_LEFT_AT_THE_END, shared.walker[0].deepest == nullptr);
        shared.done = true;
        update_may_grow();
        shared.wake.notify_all();
        started = shared.started;
    }
    for (std::size_t slot = 1; slot < started; ++slot)
        join_walker_thread(slot);
    for (std::size_t thief = 0; thief < shared.remote; ++thief)
        join_walker_thread(MAX_WALKERS - 1 - thief);
    WALK_ASSERT(EVERY_ROW_WRITTEN, segment_bytes_held() == 0);
    return bytes;
}

Segment *walker_segment(Walker &walker)
{
    return walker.segment;
}

void enter_level(Walker &walker, Level &level)
{
    const std::lock_guard<std::mutex> held(shared.lock);
    level.shallower = walker.deepest;
    level.deeper = nullptr;
    if (walker.deepest == nullptr)
        walker.shallowest = &level;
    else
        walker.deepest->deeper = &level;
    walker.deepest = &level;
    ++walker.stack_levels;
    WALK_ASSERT(WALK_FITS_THE_WALKERS_STACK, walker.stack_levels <= WALKER_STACK_LEVELS);
    if (walker.walking != nullptr && walker.walking->first_level == nullptr)
        walker.walking->first_level = &level;
    if (level.stealable == 0) {
        empty_stealable_run(level);
        return;
    }
    level.first_stealable = level.pending.head->next;
    level.last_stealable = level.pending.tail;
    walker.stealable += level.stealable;
    if (walker.steal_from == nullptr)
        walker.steal_from = &level;
    wake_sleepers();
}

void leave_level(Walker &walker, Level &level)
{
    const std::lock_guard<std::mutex> held(shared.lock);
    WALK_ASSERT(LEVELS_LEFT_DEEPEST_FIRST, walker.deepest == &level && level.stealable == 0);
    walker.deepest = level.shallower;
    if (walker.deepest == nullptr)
        walker.shallowest = nullptr;
    else
        walker.deepest->deeper = nullptr;
    if (walker.steal_from == &level)
        walker.steal_from = nullptr;
    --walker.stack_levels;
    if (walker.walking != nullptr && walker.walking->first_level == &level)
        walker.walking->first_level = nullptr;
}

ByteTotal walk_first_subdir(Walker &walker, Level &level, ByteTotal (*walk_own)(Walker &, Level &, const char *))
{
    // Whether the head was stolen was settled under the lock when it became the head.
    SubdirNode *const node = level.pending.head;
    StolenSubtree *const stolen = node->stolen;
    ByteTotal bytes = 0;
    Held held(shared.lock, std::defer_lock);
    if (stolen == nullptr) {
        bytes = walk_own(walker, level, node->name);
        held.lock();
    } else {
        await_segment(walker.segment, stolen->rows);
        held.lock();
        while (!stolen->finished)
            if (!help(walker, stolen, held))
                sleep_until_woken(held);
        held.unlock();
        splice_segment(walker.segment, stolen->rows);
        bytes = stolen->bytes;
        held.lock();
        // The other subdirectories stolen with the first one come right behind it.
        for (std::size_t taken = 1; taken < stolen->count; ++taken) {
            WALK_ASSERT(STOLEN_TOGETHER_LEFT_TOGETHER, level.pending.head->next->stolen == stolen);
            release_first_subdir(level.pending);
        }
        delete stolen;
    }
    release_first_subdir(level.pending);
    // The next one, unless stolen, is the owner's from now on.
    SubdirNode *const next = level.pending.head;
    if (next != nullptr && next->stolen == nullptr) {
        WALK_ASSERT(OWNERS_NEXT_WAS_STEALABLE, level.stealable > 0 && next == level.first_stealable);
        if (level.stealable == 1)
            empty_stealable_run(level);
        else
            level.first_stealable = next->next;
        --level.stealable;
        --walker.stealable;
        forget_exhausted_levels(walker);
    }
    return bytes;
}

void offer_listing(Walker &walker, HDIR search)
{
    ULONG waiting = 0;
    // The owner examines runs too: one is not worth waking anybody for.
    if (shared.most < 2 || DosQueryFindRuns(search, &waiting) != NO_ERROR || waiting < 2)
        return;
    const std::lock_guard<std::mutex> held(shared.lock);
    walker.offered = search;
    walker.offering = true;
    walker.offered_this_listing = true;
    wake_sleepers();
}

void withdraw_listing(Walker &walker, HDIR search)
{
    if (!walker.offered_this_listing)
        return;
    Held held(shared.lock);
    WALK_ASSERT(WITHDRAWN_WHAT_WAS_OFFERED, walker.offered == search);
    walker.offering = false;
    walker.offered_this_listing = false;
    while (walker.examining > 0)
        sleep_until_woken(held);
}

bool sample_listing(Walker &walker)
{
    // The first listing of a walker counts, so that one big directory at the start is measured.
    const bool sampled = walker.listings++ % LISTINGS_PER_SAMPLE == 0 && shared.may_grow.load(std::memory_order_relaxed);
    count_file_system_waits(sampled);
    return sampled;
}

void note_listing_waits(Walker &walker, bool waited)
{
    // A thread that starts or a page touched the first time may make any
    // listing wait once; a walk that waits for the file system waits in each.
    walker.waiting_listings = waited ? walker.waiting_listings + 1 : 0;
    if (walker.waiting_listings < WAITING_LISTINGS_TO_GROW)
        return;
    walker.waiting_listings = 0;
    const std::lock_guard<std::mutex> held(shared.lock);
    if (shared.sleeping > 0 || shared.done || !work_waits())
        return;
    // Doubled at once: a file system that makes one listing wait keeps many waiting.
    const std::size_t goal = std::min(2 * shared.started, shared.most);
    while (shared.started < goal && start_walker()) {
    }
}

void set_remote_thieves(std::size_t count, RemoteWalk walk)
{
    remote_thieves = std::min(count, MAX_REMOTE_THIEVES);
    remote_walk = walk;
}

std::size_t steals_so_far()
{
    const std::lock_guard<std::mutex> held(shared.lock);
    return shared.steals;
}
