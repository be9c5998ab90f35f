// The read-ahead's lister over the in-memory tree of fake_lister.h. Every call
// may come from any thread: the tables stand under one lock, and delays are
// waited out without it, so that slow listings overlap as on a real disk.

#include "tests/fake_lister.h"

#include "platform/readahead/directory_lister.h"
#include "platform/readahead/packed_entry.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

namespace read_ahead {

// Kept after it is closed, so that a later use is seen rather than undefined.
struct OpenDirectory {
    // Ends with PATH_SEPARATOR like the keys of tree, so that appending a name and a separator
    // gives the key of a subdirectory.
    std::string path;
    std::vector<fake_lister::Entry> entries;            // as the directory stood when opened
    std::unordered_map<std::string, std::size_t> index; // of entries by name, for their examination
    fake_lister::Faults faults;
    // The first entry not yet delivered. It moves only when a read finishes, so overlapping reads
    // would deliver the same entries.
    std::size_t position = 0;
    bool end_given = false;
    bool closed = false;
    unsigned reads = 0;        // reads in progress
    unsigned examinations = 0; // examinations in progress
    unsigned opens_below = 0;  // opens of subdirectories in progress
};

} // namespace read_ahead

namespace fake_lister {
namespace {

using read_ahead::OpenDirectory;

// Besides the read-ahead's budget, the walk itself may hold the directory it
// lists and the one it opens next.
constexpr std::size_t WALK_HANDLES = 2;

// Guards the tables and settings below and the changing fields of each handle. A handle's path,
// entries, index and faults stay as they were when it was opened, so reads and examinations use
// them without the lock.
std::mutex lock;
Tree tree;
std::string start_path;
// A deque keeps its elements in place when it grows at the end, so the pointers handed out as open
// directories stay valid.
std::deque<OpenDirectory> handles; // never shrinks: see OpenDirectory
std::size_t open_count = 0;
std::size_t most_open = 0;
std::size_t entries_per_read = 0;
std::size_t budget = 8;
std::size_t handle_limit = SIZE_MAX;
double too_many_probability = 0;
unsigned too_many_in_a_row = 0;
std::mt19937 random_source;
std::map<std::string, unsigned> failed_in_a_row;
std::map<std::string, unsigned> attempts; // opens that got as far as the handles
std::size_t too_many_count = 0;
std::map<std::string, unsigned> opens;
std::vector<std::string> broken;

void wait_us(unsigned microseconds)
{
    if (microseconds > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// Whether this open runs out of handles: at the limit, for the directory's first opens, or by chance.
bool out_of_handles(const std::string &path, const Faults &faults)
{
    // At the handle limit the attempt is not counted. Otherwise, with out_of_handles 2, the
    // attempts numbered 0 and 1 fail and the third goes on to the chance below.
    if (open_count >= handle_limit || attempts[path]++ < faults.out_of_handles)
        return true;
    if (too_many_probability <= 0)
        return false;
    unsigned &in_a_row = failed_in_a_row[path];
    // The cap is tested before a number is drawn. With probability 1 and a cap of 2, an open of
    // the same path fails twice, then succeeds and resets the count, so a caller that retries gets
    // through.
    if (in_a_row < too_many_in_a_row &&
        std::uniform_real_distribution<double>(0, 1)(random_source) < too_many_probability) {
        ++in_a_row;
        return true;
    }
    in_a_row = 0;
    return false;
}

// Opens path, the lock held; its delay has been waited out.
APIRET open_locked(const std::string &path, OpenDirectory *&opened)
{
    const auto found = tree.find(path);
    if (found == tree.end())
        return ERROR_PATH_NOT_FOUND;
    // A refused directory returns before the handle check, so it uses up neither an attempt nor a
    // random draw.
    if (found->second.faults.refused != NO_ERROR)
        return found->second.faults.refused;
    if (out_of_handles(path, found->second.faults)) {
        ++too_many_count;
        return ERROR_TOO_MANY_OPEN_FILES;
    }
    // The handle gets copies, so a listing goes on unchanged when its directory vanishes from tree
    // or another tree is installed.
    OpenDirectory &handle = handles.emplace_back();
    handle.path = path;
    handle.entries = found->second.entries;
    for (std::size_t index = 0; index < handle.entries.size(); ++index)
        handle.index.emplace(handle.entries[index].name, index);
    handle.faults = found->second.faults;
    opened = &handle;
    ++opens[path];
    most_open = std::max(most_open, ++open_count);
    // Exceeding the budget is recorded but the open still succeeds: with a budget of 8, ten open
    // handles pass and the eleventh is noted.
    if (open_count > budget + WALK_HANDLES)
        broken.push_back(std::to_string(open_count) + " handles open, budget " + std::to_string(budget) + ", at " +
                         path);
    return NO_ERROR;
}

// Takes the lock itself, and the mutex is not recursive, so it must be called without it. An
// unknown path has no delay; the open that follows reports it.
unsigned open_delay_of(const std::string &path)
{
    std::lock_guard<std::mutex> held(lock);
    const auto found = tree.find(path);
    return found != tree.end() ? found->second.faults.open_delay_us : 0;
}

// The path is looked up again after the wait, so a directory that vanished meanwhile gives
// ERROR_PATH_NOT_FOUND.
APIRET open_path(const std::string &path, OpenDirectory *&opened)
{
    wait_us(open_delay_of(path));
    std::lock_guard<std::mutex> held(lock);
    return open_locked(path, opened);
}

// Whether handle may be used, the lock held; records what is wrong with it.
bool usable(const OpenDirectory &handle, const char *use)
{
    if (!handle.closed)
        return true;
    broken.push_back(std::string(use) + " of a closed handle of " + handle.path);
    return false;
}

// Removes the directories that vanish once the listing of parent has ended, and everything below them.
void vanish_below(const std::string &parent)
{
    for (auto at = tree.begin(); at != tree.end();) {
        const std::string &path = at->first;
        // A direct child has its first separator after the parent's path as its last character.
        // With '/' as separator, below "/T/" the path "/T/UNTER/" qualifies (position 8 of 9
        // characters), while "/T/UNTER/X/" does not.
        const bool child = path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0 &&
                           path.find(PATH_SEPARATOR, parent.size()) == path.size() - 1;
        if (!child || !at->second.faults.vanishes) {
            ++at;
            continue;
        }
        // A copy, since the key itself is destroyed by the erasure that compares against it.
        const std::string gone = path;
        ++at;
        std::erase_if(tree, [&](const auto &directory) { return directory.first.starts_with(gone); });
        // The erasure may have removed the element at stood on, so the place is found anew: the
        // first remaining key after the removed one.
        at = tree.upper_bound(gone);
    }
}

} // namespace

void install(const Tree &installed)
{
    std::lock_guard<std::mutex> held(lock);
    tree = installed;
}

// Clears the records of the last walk but keeps the tree, the settings and the state of the random
// source. Handles still open count towards the new maximum from the start.
void begin_walk()
{
    std::lock_guard<std::mutex> held(lock);
    opens.clear();
    failed_in_a_row.clear();
    attempts.clear();
    broken.clear();
    most_open = open_count;
    too_many_count = 0;
}

// With 0, only the capacity of the batch limits a read.
void set_entries_per_read(std::size_t count)
{
    std::lock_guard<std::mutex> held(lock);
    entries_per_read = count;
}

void set_handle_budget(std::size_t handle_budget)
{
    std::lock_guard<std::mutex> held(lock);
    budget = handle_budget;
}

void set_handle_limit(std::size_t limit)
{
    std::lock_guard<std::mutex> held(lock);
    handle_limit = limit;
}

void set_random_too_many(double probability, unsigned seed, unsigned most_in_a_row)
{
    std::lock_guard<std::mutex> held(lock);
    too_many_probability = probability;
    too_many_in_a_row = most_in_a_row;
    random_source.seed(seed);
}

std::size_t too_many_given()
{
    std::lock_guard<std::mutex> held(lock);
    return too_many_count;
}

std::size_t open_handles()
{
    std::lock_guard<std::mutex> held(lock);
    return open_count;
}

std::size_t most_open_handles()
{
    std::lock_guard<std::mutex> held(lock);
    return most_open;
}

std::map<std::string, unsigned> successful_opens()
{
    std::lock_guard<std::mutex> held(lock);
    return opens;
}

// Adds to the list that violations returns, so it belongs after the walk and before that call;
// begin_walk empties the list.
void check_all_closed()
{
    std::lock_guard<std::mutex> held(lock);
    for (const OpenDirectory &handle : handles)
        if (!handle.closed)
            broken.push_back("handle of " + handle.path + " left open after a walk");
}

std::vector<std::string> violations()
{
    std::lock_guard<std::mutex> held(lock);
    return broken;
}

} // namespace fake_lister

namespace read_ahead {

using namespace fake_lister;

APIRET open_start_directory(const char *path, std::size_t length, OpenDirectory *&opened)
{
    {
        std::lock_guard<std::mutex> held(lock);
        start_path.assign(path, length);
    }
    return open_path(std::string(path, length), opened);
}

APIRET open_subdirectory(OpenDirectory &parent, const char *name, std::size_t name_length, OpenDirectory *&opened)
{
    std::string path;
    {
        std::lock_guard<std::mutex> held(lock);
        if (!usable(parent, "an open below"))
            return ERROR_INVALID_HANDLE;
        // Counted before the lock is released for the delay, so that closing the parent meanwhile
        // is noticed by close_directory.
        ++parent.opens_below;
        path = parent.path + std::string(name, name_length) + PATH_SEPARATOR;
    }
    const unsigned delay = open_delay_of(path);
    wait_us(delay);
    std::lock_guard<std::mutex> held(lock);
    --parent.opens_below;
    if (!usable(parent, "the end of an open below"))
        return ERROR_INVALID_HANDLE;
    return open_locked(path, opened);
}

APIRET open_below_start(const char *relative, std::size_t length, OpenDirectory *&opened)
{
    std::string path;
    {
        std::lock_guard<std::mutex> held(lock);
        // The parts are joined as they stand, so relative must bring its own closing separator to
        // match a key of tree.
        path = start_path + std::string(relative, length);
    }
    return open_path(path, opened);
}

std::size_t read_entries(OpenDirectory &directory, char *batch, std::size_t capacity, bool &ended)
{
    std::size_t first;
    std::size_t last;
    unsigned delay;
    {
        std::lock_guard<std::mutex> held(lock);
        // Set first, so that a caller reading until the end also stops when the handle is closed.
        ended = true;
        if (!usable(directory, "a read"))
            return 0;
        if (directory.end_given)
            broken.push_back("a read past the end of the listing of " + directory.path);
        if (directory.reads > 0)
            broken.push_back("two reads at once of " + directory.path);
        ++directory.reads;
        // Which entries this read delivers: as many as fit, at most entries_per_read.
        first = last = directory.position;
        std::size_t bytes = 0;
        // With five entries and two per read, the reads deliver 2, 2 and 1, and the third already
        // reports the end. An entry larger than capacity gives 0 bytes with ended false, so the
        // batch must have room for the longest name.
        while (last < directory.entries.size() && (entries_per_read == 0 || last - first < entries_per_read)) {
            const std::size_t size = PACKED_NAME_OFFSET + directory.entries[last].name.size();
            if (bytes + size > capacity)
                break;
            bytes += size;
            ++last;
        }
        const Faults &faults = directory.faults;
        delay = faults.read_delay_us +
                (faults.slow_entry >= first && faults.slow_entry < last ? faults.slow_entry_delay_us : 0);
    }
    wait_us(delay);
    std::size_t packed = 0;
    for (std::size_t index = first; index < last; ++index) {
        const Entry &entry = directory.entries[index];
        FILEFINDBUF3L found{};
        // Files come without attributes and size, to be filled in by examine_entries; directories
        // are known at once unless kinds_unknown is set.
        const bool unexamined = (entry.attributes & FILE_DIRECTORY) == 0 || directory.faults.kinds_unknown;
        found.cbFile = unexamined ? 0 : entry.size;
        found.attrFile = unexamined ? ENTRY_UNEXAMINED : entry.attributes;
        std::memcpy(found.achName, entry.name.c_str(), entry.name.size() + 1);
        packed += pack_entry(found, entry.name.size(), batch + packed);
    }
    std::lock_guard<std::mutex> held(lock);
    --directory.reads;
    directory.position = last;
    ended = last == directory.entries.size();
    if (ended) {
        directory.end_given = true;
        // Only now do such subdirectories leave the tree: they were listed, but opening them
        // afterwards fails.
        vanish_below(directory.path);
    }
    return packed;
}

// Fills in the marked records of batch in place. Both from and to must lie on record boundaries,
// as each record's length is found from its own name.
void examine_entries(OpenDirectory &directory, char *batch, std::size_t from, std::size_t to)
{
    {
        std::lock_guard<std::mutex> held(lock);
        if (!usable(directory, "an examination"))
            return;
        ++directory.examinations;
    }
    for (std::size_t offset = from; offset < to;) {
        char *record = batch + offset;
        std::size_t name_length;
        const char *name = packed_name(record, name_length);
        // Moved on before the test below, so that skipping an examined record still reaches the
        // next one.
        offset += PACKED_NAME_OFFSET + name_length;
        if ((packed_attributes(record) & ENTRY_UNEXAMINED) == 0)
            continue;
        wait_us(directory.faults.examine_delay_us);
        const Entry &entry = directory.entries[directory.index.at(std::string(name, name_length))];
        set_packed_examination(record, entry.attributes, entry.size);
    }
    std::lock_guard<std::mutex> held(lock);
    --directory.examinations;
}

void close_directory(OpenDirectory *directory)
{
    std::lock_guard<std::mutex> held(lock);
    // A second close is recorded and leaves open_count alone, so each handle is subtracted once.
    if (!usable(*directory, "a close"))
        return;
    if (directory->reads > 0 || directory->examinations > 0 || directory->opens_below > 0)
        broken.push_back("the handle of " + directory->path + " closed while in use");
    directory->closed = true;
    --open_count;
}

std::size_t directory_handle_budget()
{
    std::lock_guard<std::mutex> held(lock);
    return budget;
}

} // namespace read_ahead
