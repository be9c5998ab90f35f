// The read-ahead as an engine over the in-memory lister (fake_lister.h): a walk
// that asks for directories as the program's walk does gets every listing as
// the tree holds it, and every failure the tree makes, whatever the tree, the
// faults and the order in which workers finish; it never hangs, opens nothing
// it will not enter, and keeps the lister's rules.

#include "platform/dos_find.h"
#include "platform/readahead/readahead.h"
#include "tests/fake_lister.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace {

using fake_lister::Directory;
using fake_lister::Entry;
using fake_lister::Tree;

constexpr ULONG EVERY_ENTRY = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY | FILE_ARCHIVED;
// A folder link on Windows: listed as a directory, never entered.
constexpr ULONG FOLDER_LINK = 0x400;
const std::string ROOT = "t/";
// What the read-ahead learns of the lister's budget it learns once per process.
constexpr std::size_t HANDLE_BUDGET = 8;
// Far beyond any walk of a test tree, even under ThreadSanitizer: only a hang gets there.
constexpr auto WATCHDOG_TIME = std::chrono::seconds(120);

// Runs walk; aborts the process, naming it, if it has not returned in WATCHDOG_TIME.
void run_with_watchdog(const std::string &what, const std::function<void()> &walk)
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> held(lock);
        if (!finished.wait_for(held, WATCHDOG_TIME, [&] { return done; })) {
            std::fprintf(stderr, "the walk of %s hangs\n", what.c_str());
            std::abort();
        }
    });
    walk();
    {
        std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
}

// --- trees ------------------------------------------------------------------------------------

Entry file(const std::string &name, ULONGLONG size, ULONG attributes = 0)
{
    return {name, size, attributes};
}

Entry directory(const std::string &name, ULONG attributes = FILE_DIRECTORY)
{
    return {name, 0, attributes};
}

// prefix followed by number (built by appending: g++ 12 warns wrongly of a literal before a string).
std::string numbered(const char *prefix, int number)
{
    std::string name(prefix);
    return name.append(std::to_string(number));
}

// Adds directory entry below parent, and the directory itself; gives its path.
std::string add_directory(Tree &tree, const std::string &parent, const Entry &entry)
{
    tree[parent].entries.push_back(entry);
    const std::string path = parent + entry.name + PATH_SEPARATOR;
    tree[path];
    return path;
}

// Listing order is the file system's: shuffled, "." and ".." anywhere in it,
// and a few listings without them (an empty one fails to open).
void shuffle_listings(Tree &tree, std::mt19937 &random)
{
    for (auto &[path, listed] : tree) {
        std::shuffle(listed.entries.begin(), listed.entries.end(), random);
        if (random() % 10 == 0)
            continue;
        for (const char *dots : {".", ".."})
            listed.entries.insert(listed.entries.begin() + random() % (listed.entries.size() + 1), directory(dots));
    }
}

// Directories below recent ones mostly, so that the tree grows deep as well as
// wide; some listed as directories that the walk does not enter (hidden names,
// folder links), some with attributes it enters all the same; files of all sizes.
Tree random_tree(unsigned seed, int directories)
{
    std::mt19937 random(seed);
    Tree tree;
    tree[ROOT];
    std::vector<std::string> paths{ROOT};
    for (int index = 0; index < directories; ++index) {
        const std::size_t recent = std::min<std::size_t>(paths.size(), 30);
        const std::string parent =
            random() % 5 != 0 ? paths[paths.size() - 1 - random() % recent] : paths[random() % paths.size()];
        switch (random() % 10) {
        case 0:
            paths.push_back(add_directory(tree, parent, directory(numbered(".h", index))));
            break;
        case 1:
            paths.push_back(add_directory(
                tree, parent, directory(numbered("x", index), FILE_DIRECTORY | FILE_HIDDEN | FILE_READONLY)));
            break;
        case 2:
            paths.push_back(add_directory(tree, parent, directory(numbered("l", index), FILE_DIRECTORY | FOLDER_LINK)));
            break;
        default:
            paths.push_back(add_directory(tree, parent, directory(numbered("d", index))));
        }
        static constexpr ULONGLONG SIZES[] = {0, 1, 4096, 1 << 20, 5ULL << 30};
        static constexpr ULONG ATTRIBUTES[] = {0, FILE_READONLY, FILE_HIDDEN, FILE_ARCHIVED};
        for (unsigned count = random() % 6, name = 0; name < count; ++name)
            tree[paths.back()].entries.push_back(
                file(numbered("f", int(name)), SIZES[random() % 5] + random() % 3, ATTRIBUTES[random() % 4]));
    }
    shuffle_listings(tree, random);
    return tree;
}

// Many directories of one subdirectory each.
Tree wide_tree(int width)
{
    Tree tree;
    tree[ROOT];
    for (int index = 0; index < width; ++index) {
        const std::string wide = add_directory(tree, ROOT, directory(numbered("w", index)));
        add_directory(tree, wide, directory("s"));
        tree[wide].entries.push_back(file("f", 1000 + index));
        tree[wide + "s/"].entries.push_back(file("g", index));
    }
    return tree;
}

// A chain of levels, each with a file and an empty directory beside the next level.
Tree deep_chain(int levels)
{
    Tree tree;
    std::string path = ROOT;
    tree[path];
    for (int level = 0; level < levels; ++level) {
        tree[path].entries.push_back(file("f", 1000 * level));
        add_directory(tree, path, directory("b"));
        path = add_directory(tree, path, directory("a"));
    }
    return tree;
}

// One directory of thousands of entries, every 40th a directory of three files.
Tree thousands(int count)
{
    Tree tree;
    tree[ROOT];
    for (int index = 0; index < count; ++index) {
        if (index % 40 != 0) {
            tree[ROOT].entries.push_back(file(numbered("file", index), index));
            continue;
        }
        const std::string below = add_directory(tree, ROOT, directory(numbered("d", index)));
        for (int name = 0; name < 3; ++name)
            tree[below].entries.push_back(file(std::to_string(name), name));
    }
    return tree;
}

// Directories of dozens to hundreds of files in stretches, between stretches of
// nearly empty ones: first listings mostly outgrow a small batch, then mostly not.
Tree stretches_of_long_listings(int directories)
{
    std::mt19937 random(13);
    Tree tree;
    tree[ROOT];
    for (int index = 0; index < directories; ++index) {
        const std::string below = add_directory(tree, ROOT, directory(numbered("d", index)));
        const bool long_stretch = index / 25 % 2 == 0;
        for (unsigned count = long_stretch ? 40 + random() % 160 : random() % 4, name = 0; name < count; ++name)
            tree[below].entries.push_back(file(numbered("file", int(name)), random() % 100000));
    }
    return tree;
}

// Names of 200 bytes: past some level the path is too long, and the walk does not enter the next one.
Tree long_names()
{
    Tree tree;
    std::string path = ROOT;
    tree[path];
    for (int level = 0; level < 25; ++level) {
        tree[path].entries.push_back(file(std::string(250, 'f'), level));
        path = add_directory(tree, path, directory(std::string(199, 'a') + char('a' + level)));
    }
    return tree;
}

// --- faults -----------------------------------------------------------------------------------

std::vector<std::string> chosen_directories(const Tree &tree, unsigned seed, double share)
{
    std::mt19937 random(seed);
    std::vector<std::string> chosen;
    for (const auto &[path, listed] : tree)
        if (path != ROOT && std::uniform_real_distribution<double>(0, 1)(random) < share)
            chosen.push_back(path);
    return chosen;
}

Tree slow(Tree tree, unsigned seed, double share)
{
    std::mt19937 random(seed);
    for (const std::string &path : chosen_directories(tree, seed, share)) {
        tree[path].faults.open_delay_us = 100 + random() % 2000;
        tree[path].faults.read_delay_us = random() % 500;
    }
    return tree;
}

// A listing that stalls at one entry in its middle, long enough that the walk catches up with it.
Tree slow_entry(Tree tree)
{
    fake_lister::Faults &faults = tree[ROOT].faults;
    faults.slow_entry = tree[ROOT].entries.size() / 2;
    faults.slow_entry_delay_us = 50'000;
    return tree;
}

Tree refused(Tree tree, unsigned seed, double share)
{
    for (const std::string &path : chosen_directories(tree, seed, share))
        tree[path].faults.refused = ERROR_ACCESS_DENIED;
    return tree;
}

// Directories removed once their parents were listed: each is the last entry
// of its parent's listing, so that no open can come before it is gone.
Tree vanishing(Tree tree, unsigned seed, double share)
{
    for (const std::string &path : chosen_directories(tree, seed, share)) {
        const std::size_t parent_length = path.rfind(PATH_SEPARATOR, path.size() - 2) + 1;
        const std::string name = path.substr(parent_length, path.size() - parent_length - 1);
        std::vector<Entry> &siblings = tree[path.substr(0, parent_length)].entries;
        const auto entry =
            std::find_if(siblings.begin(), siblings.end(), [&](const Entry &e) { return e.name == name; });
        std::rotate(entry, entry + 1, siblings.end());
        tree[path].faults.vanishes = true;
    }
    return tree;
}

// Listings that do not tell directories from files: every entry needs an examination of its own.
Tree kinds_unknown(Tree tree, unsigned seed, double share)
{
    for (const std::string &path : chosen_directories(tree, seed, share))
        tree[path].faults.kinds_unknown = true;
    tree[ROOT].faults.kinds_unknown = true;
    return tree;
}

// Examinations that wait for the file system, in some directories and in the start directory.
Tree slow_examination(Tree tree, unsigned seed, double share)
{
    for (const std::string &path : chosen_directories(tree, seed, share))
        tree[path].faults.examine_delay_us = 200;
    tree[ROOT].faults.examine_delay_us = 20;
    return tree;
}

// --- the walk ---------------------------------------------------------------------------------

// How the test's walk departs from the program's.
struct WalkStyle {
    bool reversed = false;     // subdirectories entered last first
    std::size_t most_read = 0; // entries read of each listing at most (0: all)
    // The walk before left requests in flight, which may open again what this one opens.
    bool follows_a_departure = false;
};

std::string show(const std::vector<Entry> &entries)
{
    std::string text;
    for (const Entry &entry : entries)
        text +=
            entry.name.substr(0, 12) + ":" + std::to_string(entry.size) + ":" + std::to_string(entry.attributes) + " ";
    return text;
}

// What DosFindFirst must give for path: the tree's failure, or NO_ERROR and its listing.
APIRET expected_result(const Tree &tree, const std::string &path)
{
    const auto found = tree.find(path);
    if (found == tree.end() || found->second.faults.vanishes)
        return ERROR_PATH_NOT_FOUND;
    if (found->second.faults.refused != NO_ERROR)
        return found->second.faults.refused;
    return found->second.entries.empty() ? ERROR_NO_MORE_FILES : NO_ERROR;
}

// Lists path and everything below it as the program's walk does (tree/walk_directory.cpp):
// each listing read and closed before its subdirectories are entered in listing order,
// only those is_plain_subdirectory names, and none whose path would pass the limit.
// Notes every listing that differs from the tree, and every directory entered.
void reference_walk(const Tree &tree, const std::string &path, const WalkStyle &style,
                    std::vector<std::string> &differences, std::map<std::string, unsigned> &entered)
{
    ++entered[path];
    const std::string pattern = path + SEARCH_ALL_NAMES;
    HDIR handle = HDIR_SYSTEM;
    ULONG count = 1;
    FILEFINDBUF3L found;
    const APIRET result =
        DosFindFirst(pattern.c_str(), &handle, EVERY_ENTRY, &found, sizeof found, &count, FIL_STANDARDL);
    std::vector<Entry> listed;
    if (result == NO_ERROR) {
        do
            listed.push_back({found.achName, found.cbFile, found.attrFile});
        while ((style.most_read == 0 || listed.size() < style.most_read) &&
               DosFindNext(handle, &found, sizeof found, &count) == NO_ERROR);
        DosFindClose(handle);
    }
    const APIRET expected = expected_result(tree, path);
    if (result != expected) {
        differences.push_back(path + ": result " + std::to_string(result) + ", expected " + std::to_string(expected));
    } else if (result == NO_ERROR) {
        const std::vector<Entry> &entries = tree.at(path).entries;
        const std::vector<Entry> wanted(
            entries.begin(),
            entries.begin() + std::min(entries.size(), style.most_read == 0 ? SIZE_MAX : style.most_read));
        const bool same =
            std::equal(listed.begin(), listed.end(), wanted.begin(), wanted.end(), [](const Entry &a, const Entry &b) {
                return a.name == b.name && a.size == b.size && a.attributes == b.attributes;
            });
        if (!same)
            differences.push_back(path + ": listed " + show(listed) + "\n  expected " + show(wanted));
    }
    std::vector<std::string> subdirectories;
    for (const Entry &entry : listed)
        if (is_plain_subdirectory(entry.attributes, entry.name.c_str()) &&
            path.size() + entry.name.size() + 1 <= MAX_DIRECTORY_PATH_LENGTH)
            subdirectories.push_back(path + entry.name + PATH_SEPARATOR);
    if (style.reversed)
        std::reverse(subdirectories.begin(), subdirectories.end());
    for (const std::string &subdirectory : subdirectories)
        reference_walk(tree, subdirectory, style, differences, entered);
}

// How the lister behaves beside the tree's own faults.
struct ListerSettings {
    std::size_t entries_per_read = 0;
    std::size_t handle_limit = SIZE_MAX;
    double too_many = 0; // share of opens failed with ERROR_TOO_MANY_OPEN_FILES
};

// Walks tree from start under a watchdog and checks every listing and the
// lister's rules; when the walk keeps to the program's order, also that no
// handle is left open, and (with handles to spare) that the read-ahead opened
// each directory at most once and only those the walk entered.
void check_walk(const Tree &tree, const std::string &start, const WalkStyle &style = {},
                const ListerSettings &settings = {})
{
    fake_lister::set_handle_budget(HANDLE_BUDGET);
    fake_lister::set_entries_per_read(settings.entries_per_read);
    fake_lister::set_handle_limit(settings.handle_limit);
    // At most 4 failures in a row for one directory: the walk tries a few more times before it gives one up.
    fake_lister::set_random_too_many(settings.too_many, 17, 4);
    fake_lister::install(tree);
    fake_lister::begin_walk();
    std::vector<std::string> differences;
    std::map<std::string, unsigned> entered;
    run_with_watchdog(start, [&] { reference_walk(tree, start, style, differences, entered); });
    // A walk that leaves the predicted order may leave requests in flight at its end, taken in by the next walk.
    const bool keeps_order = !style.reversed && style.most_read == 0;
    if (keeps_order)
        fake_lister::check_all_closed();
    for (std::size_t shown = 0; shown < differences.size() && shown < 10; ++shown)
        ADD_FAILURE() << differences[shown];
    EXPECT_EQ(differences.size(), 0u);
    EXPECT_EQ(fake_lister::violations(), std::vector<std::string>{});
    // Opens out of handles make the read-ahead give back handles, and open again what it had opened.
    const bool handles_short = settings.too_many > 0 || settings.handle_limit != SIZE_MAX ||
                               std::any_of(tree.begin(), tree.end(),
                                           [](const auto &listed) { return listed.second.faults.out_of_handles > 0; });
    const bool opens_once = keeps_order && !handles_short && !style.follows_a_departure;
    for (const auto &[path, opens] : opens_once ? fake_lister::successful_opens() : std::map<std::string, unsigned>{}) {
        EXPECT_EQ(opens, 1u) << path << " opened more than once";
        EXPECT_TRUE(entered.contains(path)) << path << " opened, but never entered";
    }
}

// --- cases ------------------------------------------------------------------------------------

struct EngineCase {
    const char *name;
    Tree (*tree)();
    ListerSettings settings;
};

void PrintTo(const EngineCase &engine_case, std::ostream *out)
{
    *out << engine_case.name;
}

std::string case_name(const testing::TestParamInfo<EngineCase> &info)
{
    return info.param.name;
}

class Listings : public testing::TestWithParam<EngineCase> {};

// Each tree is walked twice: the second walk finds the read-ahead as the first left it.
TEST_P(Listings, AreTheTreesOwnAndNothingIsPredictedInVain)
{
    const Tree tree = GetParam().tree();
    for (int walk = 0; walk < 2; ++walk) {
        const unsigned long dropped = predictions_dropped();
        check_walk(tree, ROOT, {}, GetParam().settings);
        EXPECT_EQ(predictions_dropped(), dropped);
    }
}

const EngineCase LISTINGS[] = {
    {"random", [] { return random_tree(1, 800); }, {}},
    {"random_one_entry_per_read", [] { return random_tree(2, 300); }, {.entries_per_read = 1}},
    {"wide", [] { return wide_tree(600); }, {}},
    {"deep", [] { return deep_chain(500); }, {}},
    {"thousands", [] { return thousands(6000); }, {}},
    {"thousands_three_per_read", [] { return thousands(2000); }, {.entries_per_read = 3}},
    {"long_paths", long_names, {}},
    {"stretches_of_long_listings", [] { return stretches_of_long_listings(200); }, {}},
    {"slow", [] { return slow(random_tree(3, 400), 3, 0.3); }, {}},
    {"slow_wide", [] { return slow(wide_tree(150), 4, 0.5); }, {.entries_per_read = 2}},
    {"slow_entry", [] { return slow_entry(slow(thousands(3000), 5, 0.2)); }, {.entries_per_read = 50}},
    {"refused", [] { return refused(random_tree(4, 600), 4, 0.1); }, {}},
    {"vanishing", [] { return vanishing(random_tree(5, 600), 5, 0.1); }, {}},
    {"refused_vanishing_slow",
     [] { return kinds_unknown(slow(vanishing(refused(random_tree(6, 400), 6, 0.1), 7, 0.1), 8, 0.2), 6, 0.3); },
     {.entries_per_read = 2}},
    {"kinds_unknown", [] { return kinds_unknown(random_tree(9, 600), 9, 0.5); }, {}},
    {"kinds_unknown_thousands", [] { return kinds_unknown(thousands(4000), 10, 1); }, {.entries_per_read = 100}},
    {"slow_examination", [] { return slow_examination(kinds_unknown(thousands(3000), 11, 0.5), 11, 0.3); }, {}},
    {"slow_examination_random",
     [] { return slow_examination(random_tree(12, 400), 12, 0.2); },
     {.entries_per_read = 7}},
    {"one_handle_left", [] { return random_tree(7, 300); }, {.handle_limit = 1}},
    {"two_handles_left", [] { return slow(random_tree(8, 300), 9, 0.1); }, {.handle_limit = 2}},
};
INSTANTIATE_TEST_SUITE_P(Engine, Listings, testing::ValuesIn(LISTINGS), case_name);

// Opens that fail at random for want of handles, for the walk's own opens and
// the workers' alike: each walk gets the same listings, and never hangs.
class TooManyOpenFiles : public testing::TestWithParam<EngineCase> {};

TEST_P(TooManyOpenFiles, NeitherHangsNorLosesAListing)
{
    const unsigned long dropped = predictions_dropped();
    check_walk(GetParam().tree(), ROOT, {}, GetParam().settings);
    EXPECT_GT(fake_lister::too_many_given(), 0u);
    // Predictions given up for want of handles do not count: the walk never asked for anything unpredicted.
    EXPECT_EQ(predictions_dropped(), dropped);
}

const EngineCase TOO_MANY[] = {
    {"random_5_percent", [] { return random_tree(11, 600); }, {.too_many = 0.05}},
    {"random_15_percent", [] { return random_tree(12, 600); }, {.entries_per_read = 2, .too_many = 0.15}},
    {"random_30_percent", [] { return random_tree(13, 600); }, {.too_many = 0.3}},
    {"wide_30_percent", [] { return wide_tree(400); }, {.too_many = 0.3}},
    {"deep_30_percent", [] { return deep_chain(300); }, {.too_many = 0.3}},
    {"slow_20_percent",
     [] { return slow_examination(slow(random_tree(14, 300), 14, 0.3), 14, 0.1); },
     {.too_many = 0.2}},
    {"refused_vanishing_20_percent",
     [] { return vanishing(refused(random_tree(15, 400), 15, 0.1), 16, 0.1); },
     {.entries_per_read = 1, .too_many = 0.2}},
};
INSTANTIATE_TEST_SUITE_P(Engine, TooManyOpenFiles, testing::ValuesIn(TOO_MANY), case_name);

// A tree that changes between walks, and walks from a directory inside it: each
// walk gets the tree as it stands then.
TEST(EngineWalks, FollowTheTreeAsItChangesBetweenWalks)
{
    Tree tree = random_tree(21, 500);
    check_walk(tree, ROOT);
    std::mt19937 random(21);
    std::vector<std::string> paths;
    for (const auto &[path, listed] : tree)
        paths.push_back(path);
    for (int change = 0; change < 40; ++change) {
        Directory &changed = tree[paths[random() % paths.size()]];
        if (!changed.entries.empty() && random() % 2 == 0)
            changed.entries.erase(changed.entries.begin() + random() % changed.entries.size());
        else
            changed.entries.push_back(file(numbered("new", change), change));
    }
    check_walk(tree, ROOT);
    for (const Entry &entry : tree[ROOT].entries) {
        const std::string inner = ROOT + entry.name + PATH_SEPARATOR;
        if (is_plain_subdirectory(entry.attributes, entry.name.c_str()) && tree.at(inner).entries.size() > 2) {
            check_walk(tree, inner);
            break;
        }
    }
    check_walk(tree, ROOT);
}

// A walk that does not keep to the predicted order (subdirectories last first)
// or leaves listings before their end: the read-ahead drops its predictions,
// still delivers every listing right, and the next walk finds it sound.
TEST(EngineWalks, ThatLeaveThePredictedOrderGetTheirListingsAllTheSame)
{
    const Tree tree = slow(random_tree(22, 500), 22, 0.1);
    for (const WalkStyle style : {WalkStyle{.reversed = true}, WalkStyle{.most_read = 3}}) {
        const unsigned long dropped = predictions_dropped();
        check_walk(tree, ROOT, style, {.entries_per_read = 2});
        EXPECT_GT(predictions_dropped(), dropped);
        // The next walk in the program's order takes in what this one left and gives every handle back.
        check_walk(tree, ROOT, {.follows_a_departure = true});
    }
}

// The walk's own open runs out of handles while a worker opens a directory
// further on: the walk gives the read-ahead's handles back and forgets its
// predictions, and the listing the worker brings in afterwards is of a
// directory that is no longer predicted.
TEST(EngineWalks, RunOutOfHandlesWhileAWorkerListsAhead)
{
    Tree tree;
    const std::string first = add_directory(tree, ROOT, directory("a"));
    const std::string ahead = add_directory(tree, ROOT, directory("b"));
    tree[first].entries.push_back(file("f", 1));
    // Twice: the walk forgets its predictions only when its open has failed more than once.
    tree[first].faults.out_of_handles = 2;
    tree[ahead].faults.open_delay_us = 200'000;
    for (const char *name : {"c", "d", "e"})
        tree[add_directory(tree, ahead, directory(name))].entries.push_back(file("g", 2));
    check_walk(tree, ROOT);
}

} // namespace
