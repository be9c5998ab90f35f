#pragma once
// The walkers: a few threads that each run the recursive walk over a subtree
// and steal whole subtrees from each other. What the walk tells them and asks
// of them is here; how they choose, wait and wake is in walkers.cpp.
//
// A walker that has listed a directory with subdirectories makes it a level
// of its own, visible to the others: the owner walks the level's list from the
// front, an idle walker steals a subdirectory not yet taken of the shallowest
// level of any walker: the last one, the biggest piece of work, while few rows
// wait for the head, else the first, whose rows the owner needs next. The owner, reaching a stolen subdirectory,
// takes in its rows and bytes once its thief is done, and walks other work
// meanwhile. Everything here is guarded by one lock, the walkers' lock.

#include "frontend/byte_total.h"
#include "platform/dos_find.h"
#include "platform/path_form.h"
#include "tree/subdir_list.h"

#include <cstddef>

struct Walker;
struct Segment;

// A listed directory whose subdirectories are being walked.
struct Level {
    // From its head: the one the owner walks (or waits for), stolen ones, the
    // stealable ones, stolen ones: thieves take from either end of the stealable run.
    SubdirList pending;
    SubdirNode *first_stealable; // the run's ends, nullptr while it is empty
    SubdirNode *last_stealable;
    std::size_t stealable;
    char (*path)[PATH_BUFFER_SIZE]; // the owner's path buffer: the directory's path is its first length bytes
    std::size_t length;
    Level *shallower;
    Level *deeper;
};

// Walks the tree below path (ending in a separator) with the walkers and gives
// its bytes; the rows reach standard output in the one walker's order.
ByteTotal walk_tree(char (&path)[PATH_BUFFER_SIZE]);

// Where the calling walker's rows go now.
Segment *walker_segment(Walker &walker);

// The level's list, as listed, becomes visible to thieves; its first
// subdirectory is the owner's already.
void enter_level(Walker &walker, Level &level);
// The first pending subdirectory's bytes: walked by the owner (walk_own), or
// taken in from its thief, rows and all; then it leaves the list.
ByteTotal walk_first_subdir(Walker &walker, Level &level,
                            ByteTotal (*walk_own)(Walker &walker, Level &level, const char *name));
void leave_level(Walker &walker, Level &level);

// A listing of many entries: lets idle walkers examine runs of them.
void offer_listing(Walker &walker, HDIR search);
// The listing is about to be closed: waits until no other walker examines it.
void withdraw_listing(Walker &walker, HDIR search);

// Whether a listing (or 256 entries of a big one) waited for the file system:
// after a few in a row that did, where work waits and no walker is idle, one
// more walker is started (up to the limit for one client).
void note_listing_waits(Walker &walker, bool waited);
// Whether the calling walker's next listing measures its waits: one in a few,
// while that could start a walker; turns the counting on or off for it.
bool sample_listing(Walker &walker);

// Steals that happened since the program began (for tests).
std::size_t steals_so_far();

// How many walkers start with the walk (0: one per processor) and how many may
// run at most; the program keeps the defaults, tests vary them.
void set_walker_counts(std::size_t first, std::size_t most);

inline constexpr std::size_t MAX_REMOTE_THIEVES = 32;

// A thief in another process: walks the stolen subtree at path there, writes
// its rows into rows with write_rows as they come (tree/segments.h), adds its
// entries to total_entries and gives its bytes. thief counts from 0.
using RemoteWalk = ByteTotal (*)(std::size_t thief, const char *path, Segment *rows);
// From the next walk_tree on, count thieves (at most MAX_REMOTE_THIEVES) take
// whole subtrees for walk, each on a thread of its own, as idle walkers do.
void set_remote_thieves(std::size_t count, RemoteWalk walk);
