// The walkers over the fake listing layer: whatever the number of walkers and
// whatever steals happen, in whatever order, the report is the one walker's,
// byte for byte. Listings are slowed at random or on purpose so that walkers
// go idle and steal at every level; a build with a budget of two chunks of
// rows runs the same cases with walkers waiting for the head.

#include "frontend/dirstat_entry.h"
#include "tests/fake_platform.h"
#include "tree/segments.h"
#include "tree/walk_directory.h"
#include "tree/walkers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A prefix and a number, appended rather than inserted in front (g++ 12 warns
// wrongly of an overlap in "s" + std::to_string(n) at -O3).
std::string numbered(const char *prefix, int number)
{
    std::string text(prefix);
    text += std::to_string(number);
    return text;
}

std::string report(const std::string &start)
{
    const char *argv[] = {"dirstat", start.c_str()};
    total_entries = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_dirstat(2, argv), 0);
    return testing::internal::GetCapturedStdout();
}

// A random tree below path: 1 to fanout subdirectories a directory, depth
// levels, files of random sizes, now and then a subdirectory that cannot be
// searched (listed, but absent from the fake file system) or a hidden one.
void add_random_tree(const std::string &path, int depth, int fanout, std::mt19937 &random)
{
    std::vector<FakeEntry> entries;
    for (int file = 0, files = static_cast<int>(random() % 4); file < files; ++file)
        entries.push_back(fake_file(numbered("f", file), random() % 5000000));
    const int subdirectories = depth == 0 ? 0 : 1 + static_cast<int>(random() % fanout);
    for (int index = 0; index < subdirectories; ++index) {
        const std::string name = numbered("d", index);
        entries.push_back(fake_directory(name));
        switch (random() % 12) {
        case 0:
            break; // listed, not searchable
        case 1:
            entries.back().name = std::string(".h") + name; // counted, never entered
            break;
        default:
            add_random_tree(path + name + "/", depth - 1, fanout, random);
        }
    }
    fake_add_directory(path, with_dot_entries(entries));
}

// A tree where every directory has three subdirectories down to depth, and
// the first one of every level is slow: the owner is held there while the
// others are stolen, at every level.
void add_slow_first_tree(const std::string &path, int depth, unsigned delay_us)
{
    std::vector<FakeEntry> entries{fake_file("f", 123456)};
    for (int index = 0; depth > 0 && index < 3; ++index) {
        const std::string name = numbered("s", index);
        const std::string child = path + name + "/";
        entries.push_back(fake_directory(name));
        add_slow_first_tree(child, depth - 1, delay_us);
        if (index == 0)
            fake_set_listing_delay(child, delay_us);
    }
    fake_add_directory(path, with_dot_entries(entries));
}

class Walkers : public testing::Test {
protected:
    void SetUp() override { fake_reset(); }
    void TearDown() override
    {
        set_walker_counts(0, 16);
        EXPECT_EQ(fake_open_searches(), 0);
        EXPECT_EQ(fake_overlapping_searches(), 0);
        EXPECT_EQ(segment_bytes_held(), 0u);
        EXPECT_LE(segment_bytes_peak(), SEGMENT_BUDGET);
    }

    // The report with one walker, then with each count of walkers given, each
    // with random delays of listings up to most_delay_us; gives the steals.
    std::size_t expect_same_as_one_walker(const std::string &start, std::vector<std::size_t> walker_counts,
                                          unsigned most_delay_us, unsigned rounds)
    {
        set_walker_counts(1, 1);
        const std::string one = report(start);
        EXPECT_NE(one.find("│ " + start + "\n"), std::string::npos) << "the start directory's row is there";
        const std::size_t steals_before = steals_so_far();
        for (const std::size_t walkers : walker_counts) {
            for (unsigned round = 0; round < rounds; ++round) {
                fake_set_random_delays(most_delay_us, round * 31 + static_cast<unsigned>(walkers));
                set_walker_counts(walkers, walkers);
                EXPECT_EQ(report(start), one) << walkers << " walkers, round " << round;
            }
        }
        return steals_so_far() - steals_before;
    }
};

TEST_F(Walkers, RandomTreesGiveTheOneWalkersReport)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        fake_reset();
        std::mt19937 random(seed);
        add_random_tree("R/", 6, 5, random);
        EXPECT_GT(expect_same_as_one_walker("R/", {2, 3, 8}, 200, 3), 0u) << "seed " << seed;
    }
}

TEST_F(Walkers, StealsAtEveryLevelWhileTheFirstSubdirectoryIsSlow)
{
    add_slow_first_tree("S/", 5, 3000);
    // Each slow directory lets thieves take its two siblings, at each of the five levels.
    EXPECT_GE(expect_same_as_one_walker("S/", {2, 4}, 0, 2), 10u);
    // Stolen subtrees hold more rows than a budget of a few chunks: there it was filled to the last chunk.
    if (SEGMENT_BUDGET <= 4 * ROW_CHUNK_SIZE) {
        EXPECT_EQ(segment_bytes_peak(), SEGMENT_BUDGET);
    }
}

TEST_F(Walkers, ADeepChainWithWideLevels)
{
    // Thieves take whole subtrees far down while the owner waits at the top.
    std::string path = "C/";
    for (int level = 0; level < 60; ++level) {
        std::vector<FakeEntry> entries{fake_directory("next")};
        for (int side = 0; side < 3; ++side) {
            const std::string side_name = numbered("side", side);
            entries.push_back(fake_directory(side_name));
            fake_add_directory(path + side_name + "/",
                               with_dot_entries({fake_file("x", static_cast<ULONGLONG>(level) * 1000 + side)}));
        }
        fake_add_directory(path, with_dot_entries(entries));
        path += "next/";
    }
    fake_add_directory(path, with_dot_entries({fake_file("end", 1)}));
    expect_same_as_one_walker("C/", {2, 5}, 100, 3);
}

TEST_F(Walkers, UnsearchableStartAndSubdirectoriesAlike)
{
    fake_add_directory("U/", with_dot_entries({fake_directory("gone"), fake_directory("here"),
                                               fake_directory("also-gone"), fake_file("f", 7)}));
    fake_add_directory("U/here/", with_dot_entries({fake_file("g", 1024000)}));
    expect_same_as_one_walker("U/", {2, 3}, 300, 4);
    set_walker_counts(3, 3);
    EXPECT_NE(report("missing/").find("Das Verzeichnis <missing/> ist ungültig."), std::string::npos);
}

} // namespace
