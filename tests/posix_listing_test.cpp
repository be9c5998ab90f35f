// The POSIX listing layer on real temporary directories.

#include "platform/dos_find.h"
#include "platform/posix/open_beneath.h"
#include "platform/listing/directory_lister.h"
#include "platform/listing/packed_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class PosixListing : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/dirstat-listing-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = std::string(pattern) + "/";
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0); }

    void make_file(const std::string &name, off_t size, mode_t mode = 0644)
    {
        const int fd = open((root + name).c_str(), O_CREAT | O_WRONLY, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }

    // Lists a directory below root completely: name -> entry.
    std::map<std::string, FILEFINDBUF3L> list(const std::string &directory, APIRET *opened = nullptr)
    {
        std::map<std::string, FILEFINDBUF3L> entries;
        HDIR handle = HDIR_SYSTEM;
        ULONG count = 1;
        FILEFINDBUF3L found;
        const std::string pattern = root + directory + SEARCH_ALL_NAMES;
        const APIRET result = DosFindFirst(pattern.c_str(), &handle, 0x37, &found, sizeof found, &count, FIL_STANDARDL);
        if (opened != nullptr)
            *opened = result;
        if (result != NO_ERROR)
            return entries;
        do
            entries[found.achName] = found;
        while (DosFindNext(handle, &found, sizeof found, &count) == NO_ERROR);
        EXPECT_EQ(DosFindClose(handle), NO_ERROR);
        return entries;
    }

    std::string root;
};

TEST_F(PosixListing, DeliversEveryEntryWithSizeAndAttributes)
{
    make_file("plain", 5000000000);
    make_file(".hidden", 7);
    make_file("readonly", 3, 0444);
    ASSERT_EQ(mkdir((root + "sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub", (root + "link").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "fifo").c_str(), 0644), 0);

    const auto entries = list("");

    ASSERT_EQ(entries.size(), 8u);
    const std::map<std::string, std::pair<ULONGLONG, ULONG>> expected = {
        {".", {0, FILE_DIRECTORY}},     {"..", {0, FILE_DIRECTORY}},         {"plain", {5000000000, 0}},
        {".hidden", {7, FILE_HIDDEN}},  {"readonly", {3, FILE_READONLY}},    {"sub", {0, FILE_DIRECTORY}},
        {"link", {3, 0}},               {"fifo", {0, 0}},
    };
    for (const auto &[name, size_and_attributes] : expected) {
        ASSERT_EQ(entries.count(name), 1u) << name;
        EXPECT_EQ(entries.at(name).cbFile, size_and_attributes.first) << name;
        EXPECT_EQ(entries.at(name).attrFile, size_and_attributes.second) << name;
    }
}

TEST_F(PosixListing, RefusesWhatCannotBeSearched)
{
    make_file("file", 1);
    const std::vector<std::pair<std::string, APIRET>> cases = {
        {"missing/", ERROR_PATH_NOT_FOUND},
        {"file/", ERROR_PATH_NOT_FOUND},
    };
    for (const auto &[directory, result] : cases) {
        APIRET opened = NO_ERROR;
        list(directory, &opened);
        EXPECT_EQ(opened, result) << directory;
    }
    HDIR handle = HDIR_SYSTEM;
    ULONG count = 1;
    FILEFINDBUF3L found;
    EXPECT_NE(DosFindFirst((root + "*.txt").c_str(), &handle, 0x37, &found, sizeof found, &count, FIL_STANDARDL),
              NO_ERROR);
    EXPECT_NE(DosFindFirst((root + "*.*").c_str(), &handle, 0x37, &found, sizeof found - 1, &count, FIL_STANDARDL),
              NO_ERROR);
}

TEST_F(PosixListing, ASubdirectorySwappedForALinkIsNotFollowed)
{
    // A hidden name, which no walk enters: the swap surely comes before the open.
    ASSERT_EQ(mkdir((root + ".sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "elsewhere").c_str(), 0755), 0);
    make_file("elsewhere/secret", 1);
    ASSERT_EQ(list("").count(".sub"), 1u); // listed as a directory, and its parent kept open

    ASSERT_EQ(rmdir((root + ".sub").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", (root + ".sub").c_str()), 0);
    APIRET opened = NO_ERROR;
    const auto entries = list(".sub/", &opened);
    EXPECT_NE(opened, NO_ERROR);
    EXPECT_EQ(entries.count("secret"), 0u);
}

// The way taken where the kernel refuses openat2: one component at a time, no link followed.
TEST_F(PosixListing, OpensBelowADirectoryOneComponentAtATime)
{
    ASSERT_EQ(mkdir((root + "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "a/b").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "a/b/c").c_str(), 0755), 0);
    make_file("a/b/c/inside", 1);
    ASSERT_EQ(symlink("b", (root + "a/link").c_str()), 0);
    ASSERT_EQ(symlink("a", (root + "top").c_str()), 0);
    make_file("a/file", 1);
    const int anchor = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(anchor, 0);
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a/", true},      {"a/b/c/", true}, {"a/link/", false}, {"a/link/c/", false},
        {"top/b/", false}, {"a/file/", false}, {"a/missing/", false},
    };
    for (const auto &[relative, opens] : cases) {
        const int opened = open_beneath_one_by_one(anchor, relative.c_str());
        EXPECT_EQ(opened >= 0, opens) << relative;
        if (opened >= 0) {
            struct stat status;
            ASSERT_EQ(fstat(opened, &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode)) << relative;
            close(opened);
        }
    }
    const int deepest = open_beneath_one_by_one(anchor, "a/b/c/");
    ASSERT_GE(deepest, 0);
    EXPECT_EQ(faccessat(deepest, "inside", F_OK, 0), 0);
    close(deepest);
    close(anchor);
}

TEST_F(PosixListing, OneSystemHandle)
{
    ASSERT_EQ(mkdir((root + "a").c_str(), 0755), 0);
    HDIR handle = HDIR_SYSTEM;
    ULONG count = 1;
    FILEFINDBUF3L found;
    ASSERT_EQ(DosFindFirst((root + "*.*").c_str(), &handle, 0x37, &found, sizeof found, &count, FIL_STANDARDL),
              NO_ERROR);
    // A second search on the system handle ends the first; the handle then lists the second directory only.
    ASSERT_EQ(DosFindFirst((root + "a/*.*").c_str(), &handle, 0x37, &found, sizeof found, &count, FIL_STANDARDL),
              NO_ERROR);
    int delivered = 1;
    while (DosFindNext(handle, &found, sizeof found, &count) == NO_ERROR)
        ++delivered;
    EXPECT_EQ(delivered, 2);
    EXPECT_EQ(DosFindClose(handle), NO_ERROR);
    EXPECT_NE(DosFindClose(handle), NO_ERROR);
    HDIR other = 7;
    EXPECT_NE(DosFindFirst((root + "*.*").c_str(), &other, 0x37, &found, sizeof found, &count, FIL_STANDARDL),
              NO_ERROR);
}

// Entries are examined after the listing was read, perhaps on another thread:
// files removed in between cannot be examined and count 0 bytes, also when
// delivered right after a sized file into the same find buffer.
TEST_F(PosixListing, AnEntryThatCannotBeExaminedKeepsNoEarlierSize)
{
    ASSERT_EQ(mkdir((root + "d").c_str(), 0755), 0);
    const std::map<std::string, ULONGLONG> sizes = {{"f1", 1000}, {"f2", 2000}, {"f3", 3000}, {"f4", 4000},
                                                    {"f5", 5000}, {"f6", 6000}, {"f7", 7000}, {"f8", 8000}};
    for (const auto &[name, size] : sizes)
        make_file("d/" + name, static_cast<off_t>(size));
    listing::OpenDirectory *directory = nullptr;
    ASSERT_EQ(listing::open_start_directory((root + "d/").c_str(), root.size() + 2, directory), NO_ERROR);
    alignas(8) static char batch[64 * 1024];
    bool ended = false;
    APIRET failure = NO_ERROR;
    const std::size_t filled = listing::read_entries(*directory, batch, sizeof batch, ended, failure);
    // The listing order is the file system's: every file after the first one listed goes now.
    std::vector<std::string> listed;
    for (std::size_t offset = 0; offset < filled; offset += packed_entry_size(batch + offset)) {
        std::size_t length;
        listed.emplace_back(packed_name(batch + offset, length), length);
    }
    std::string first_file;
    for (const std::string &name : listed) {
        if (sizes.count(name) == 1 && first_file.empty()) {
            first_file = name;
        } else if (sizes.count(name) == 1) {
            ASSERT_EQ(unlink((root + "d/" + name).c_str()), 0);
        }
    }
    listing::examine_entries(*directory, batch, 0, filled);
    listing::close_directory(directory);

    FILEFINDBUF3L found;
    bool previous_was_first_file = false;
    int removed_right_after_it = 0;
    for (std::size_t offset = 0; offset < filled;) {
        offset += unpack_entry(batch + offset, found);
        const std::string name = found.achName;
        if (name == first_file) {
            EXPECT_EQ(found.cbFile, sizes.at(name)) << name;
        } else if (sizes.count(name) == 1) {
            EXPECT_EQ(found.cbFile, 0u) << name << " after " << first_file;
        }
        removed_right_after_it += previous_was_first_file && sizes.count(name) == 1 ? 1 : 0;
        previous_was_first_file = name == first_file;
    }
    ASSERT_EQ(removed_right_after_it, 1) << "the file system listed \".\" or \"..\" right after " << first_file;
}

} // namespace

namespace {

int open_descriptors()
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        count += fcntl(fd, F_GETFD) != -1;
    return count;
}

// Lists path and gives back its search, as a walk does.
APIRET search_once(const std::string &path)
{
    HDIR handle = HDIR_CREATE;
    ULONG count = 1;
    FILEFINDBUF3L found;
    const APIRET result =
        DosFindFirst((path + "*.*").c_str(), &handle, 0x37, &found, sizeof found, &count, FIL_STANDARDL);
    if (result == NO_ERROR) {
        while (DosFindNext(handle, &found, sizeof found, &count) == NO_ERROR) {
        }
        DosFindClose(handle);
    }
    return result;
}

} // namespace

// A thread keeps the directories of its last searches open for the next ones
// below them; when it ends they are closed, however many threads come and go.
TEST_F(PosixListing, DirectoriesKeptByAThreadAreClosedWhenItEnds)
{
    ASSERT_EQ(mkdir((root + "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "a/b").c_str(), 0755), 0);
    ASSERT_EQ(search_once(root), NO_ERROR);
    const int before = open_descriptors();
    for (int round = 0; round < 50; ++round) {
        std::thread searcher([&] {
            EXPECT_EQ(search_once(root + "a/"), NO_ERROR);
            EXPECT_EQ(search_once(root + "a/b/"), NO_ERROR);
        });
        searcher.join();
    }
    EXPECT_EQ(open_descriptors(), before);
}
