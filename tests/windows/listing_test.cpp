// The Windows listing layer on folders made for the test: what an entry
// carries, long and odd paths, relative ones, the limits, searches of their
// own beside the system's, the lister under the search handles, the current
// drive and directory.

#include "platform/current_directory.h"
#include "platform/dos_find.h"
#include "platform/listing/directory_lister.h"
#include "platform/listing/packed_entry.h"
#include "platform/windows/extended_path.h"
#include "platform/windows/find_attributes.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Listed {
    ULONGLONG size;
    ULONG attributes;
};

std::string utf8(const std::wstring &wide)
{
    std::string text(wide.size() * 3 + 1, '\0');
    EXPECT_TRUE(utf16_to_utf8(wide.data(), wide.size(), text.data(), text.size()));
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

// Lists a directory (UTF-8 path ending in a backslash, or empty) through the layer.
APIRET list(const std::string &directory, std::map<std::string, Listed> &entries)
{
    const std::string pattern = directory + "*.*";
    HDIR handle = HDIR_SYSTEM;
    ULONG count = 1;
    FILEFINDBUF3L found;
    APIRET result = DosFindFirst(pattern.c_str(), &handle, 0x37, &found, sizeof found, &count, FIL_STANDARDL);
    if (result != NO_ERROR)
        return result;
    do
        entries[found.achName] = {found.cbFile, found.attrFile};
    while (DosFindNext(handle, &found, sizeof found, &count) == NO_ERROR);
    EXPECT_EQ(DosFindClose(handle), NO_ERROR);
    return NO_ERROR;
}

void make_file(const std::wstring &path, DWORD size)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string bytes(size, 'x');
    DWORD written = 0;
    WriteFile(file, bytes.data(), size, &written, nullptr);
    CloseHandle(file);
}

// A fresh folder for each test, as an absolute path ending in a backslash.
class WindowsListing : public testing::Test {
protected:
    std::wstring base;

    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        base = std::wstring(temp) + L"dirstat-listing-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64()) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
    }

    void TearDown() override
    {
        SetCurrentDirectoryW(L"C:\\");
        // The folders are left to the end of the run, which removes the whole wine prefix.
    }

    // Makes a folder below base, in the extended-length form so that any length and name goes.
    void make_folder(const std::wstring &below)
    {
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + base + below).c_str(), nullptr)) << GetLastError();
    }
};

TEST(FindAttributes, KeepTheOriginalBitsAndMarkLinks)
{
    struct Case {
        ULONG windows;
        ULONG tag;
        ULONG kept;
    };
    const std::vector<Case> cases = {
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, 0, 0x27},
        // Bits the original never had are dropped: such folders are walked.
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
             FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_SPARSE_FILE |
             FILE_ATTRIBUTE_NORMAL | 0x8000 /* integrity stream */,
         0, FILE_DIRECTORY},
        // Links keep a further bit: counted, never entered.
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, FILE_DIRECTORY | 0x400},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_MOUNT_POINT, FILE_DIRECTORY | 0x400},
        // No tag reported: taken for a link.
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0, FILE_DIRECTORY | 0x400},
        // Cloud placeholders and deduplicated files lead nowhere else.
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0x9000601A, FILE_DIRECTORY},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_DEDUP, FILE_ARCHIVED},
    };
    for (const Case &c : cases)
        EXPECT_EQ(attributes_of_entry(c.windows, c.tag), c.kept) << std::hex << c.windows << " " << c.tag;
}

TEST(FindAttributes, NamesAreReadNoFurtherThanTheFindDataHolds)
{
    // What follows the name ends in a terminator, so that reading on past it stops somewhere known.
    struct {
        WIN32_FIND_DATAW data;
        wchar_t end;
    } listed{};
    listed.data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    std::wmemset(listed.data.cAlternateFileName, L'y', std::size(listed.data.cAlternateFileName));
    struct {
        FILEFINDBUF3L found;
        char after[16];
    } guarded;
    std::memset(&guarded, 'G', sizeof guarded);
    const std::size_t units = std::size(listed.data.cFileName);
    // The longest terminated name, of characters that take three UTF-8 bytes each.
    std::wmemset(listed.data.cFileName, L'\u20AC', units - 1);
    describe_found_entry(listed.data, guarded.found);
    EXPECT_EQ(std::strlen(guarded.found.achName), 3 * (units - 1));
    EXPECT_EQ(guarded.found.attrFile, FILE_DIRECTORY);
    // No terminator: cut to what fits, and marked so the walk never enters it.
    listed.data.cFileName[units - 1] = L'\u20AC';
    std::memset(&guarded, 'G', sizeof guarded);
    describe_found_entry(listed.data, guarded.found);
    EXPECT_EQ(std::strlen(guarded.found.achName), 3 * (units - 1));
    EXPECT_EQ(guarded.found.attrFile, FILE_DIRECTORY | FILE_NAME_CUT);
    EXPECT_EQ(std::string(guarded.after, sizeof guarded.after), std::string(sizeof guarded.after, 'G'));
}

TEST(ExtendedPath, AbsoluteExtendedLengthForms)
{
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {"C:\\ARBEIT\\", L"\\\\?\\C:\\ARBEIT\\"},
        {"D:\\", L"\\\\?\\D:\\"},
        // Made absolute: relative, '/', "." and "..", the current directory.
        {"ARBEIT\\", L"\\\\?\\C:\\ARBEIT\\"},
        {"C:/TEMP/\\", L"\\\\?\\C:\\TEMP\\"},
        {"C:\\A\\.\\B\\..\\C\\", L"\\\\?\\C:\\A\\C\\"},
        {"", L"\\\\?\\C:\\"},
        {"\\\\SERVER\\FREIGABE\\", L"\\\\?\\UNC\\SERVER\\FREIGABE\\"},
        {"\xC3\x9C\\", L"\\\\?\\C:\\\u00DC\\"},
    };
    static wchar_t path[WIDE_PATH_BUFFER_SIZE];
    for (const auto &[directory, expected] : cases) {
        std::size_t length = 0;
        ASSERT_EQ(extended_directory_path(directory.c_str(), directory.size(), path, length), NO_ERROR) << directory;
        EXPECT_EQ(std::wstring(path), expected) << directory;
        EXPECT_EQ(length, expected.size()) << directory;
    }
}

TEST_F(WindowsListing, EntriesWithSizesAndAttributes)
{
    make_file(base + L"datei.txt", 3000);
    make_file(base + L"versteckt", 10);
    SetFileAttributesW((base + L"versteckt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    make_folder(L"unter");
    make_folder(L"\u00DCbergr\u00F6\u00DFe \u65E5\u672C");

    std::map<std::string, Listed> entries;
    ASSERT_EQ(list(utf8(base), entries), NO_ERROR);

    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries["."].attributes & ~FILE_ARCHIVED, FILE_DIRECTORY);
    EXPECT_EQ(entries[".."].attributes & ~FILE_ARCHIVED, FILE_DIRECTORY);
    EXPECT_EQ(entries["datei.txt"].size, 3000u);
    EXPECT_EQ(entries["datei.txt"].attributes & FILE_DIRECTORY, 0u);
    EXPECT_EQ(entries["versteckt"].size, 10u);
    EXPECT_EQ(entries["versteckt"].attributes & ~FILE_ARCHIVED, FILE_HIDDEN | FILE_READONLY);
    EXPECT_EQ(entries["unter"].size, 0u);
    EXPECT_EQ(entries["unter"].attributes & ~FILE_ARCHIVED, FILE_DIRECTORY);
    EXPECT_EQ(entries.count("\xC3\x9C" "bergr\xC3\xB6\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC"), 1u);
}

TEST_F(WindowsListing, DeepFoldersAndNamesTheSystemWouldTrim)
{
    // Past 260 characters.
    std::wstring deep;
    for (int level = 0; level < 30; ++level) {
        deep += L"verzeichnis" + std::to_wstring(level) + L"\\";
        make_folder(deep);
    }
    make_file(L"\\\\?\\" + base + deep + L"tief.txt", 7);
    ASSERT_GT((base + deep).size(), 300u);
    // A trailing dot, which Windows trims from a path unless it is in the extended form.
    make_folder(L"punkt.");
    make_file(L"\\\\?\\" + base + L"punkt.\\drin.txt", 5);

    std::map<std::string, Listed> entries;
    ASSERT_EQ(list(utf8(base), entries), NO_ERROR);
    ASSERT_EQ(entries.count("punkt."), 1u);
    entries.clear();
    // Searched below the folder searched before, as the walk does.
    ASSERT_EQ(list(utf8(base) + "punkt.\\", entries), NO_ERROR);
    EXPECT_EQ(entries["drin.txt"].size, 5u);
    entries.clear();
    ASSERT_EQ(list(utf8(base + deep), entries), NO_ERROR);
    EXPECT_EQ(entries["tief.txt"].size, 7u);
}

TEST_F(WindowsListing, RelativeAndDriveRelativePaths)
{
    make_folder(L"unter");
    make_file(base + L"unter\\f", 1);
    ASSERT_TRUE(SetCurrentDirectoryW(base.c_str()));

    // Relative, with "." and "..", with '/', and drive-relative ("C:unter\").
    const std::string drive = utf8(base.substr(0, 2));
    for (const std::string &directory : std::vector<std::string>{"unter\\", ".\\unter\\", "unter/..\\unter\\", drive + "unter\\"}) {
        std::map<std::string, Listed> entries;
        ASSERT_EQ(list(directory, entries), NO_ERROR) << directory;
        EXPECT_EQ(entries.count("f"), 1u) << directory;
    }
}

// Run in a process of its own (CMakeLists.txt): the search layer takes every
// folder searched after an empty path for one below it.
TEST_F(WindowsListing, TheCurrentDirectoryAsAnEmptyPath)
{
    make_folder(L"unter");
    ASSERT_TRUE(SetCurrentDirectoryW(base.c_str()));
    std::map<std::string, Listed> entries;
    ASSERT_EQ(list("", entries), NO_ERROR);
    EXPECT_EQ(entries.count("unter"), 1u);
}

TEST_F(WindowsListing, WhatCannotBeSearched)
{
    make_file(base + L"datei", 1);
    make_folder(L"leer");
    std::map<std::string, Listed> entries;
    EXPECT_NE(list(utf8(base) + "fehlt\\", entries), NO_ERROR);
    EXPECT_NE(list(utf8(base) + "datei\\", entries), NO_ERROR);
    EXPECT_TRUE(entries.empty());

    // The extended form "\\?\C:\" and the pattern "*.*" leave 32,757 units for
    // the folders: 16,378 levels of "a\" fit, one more does not.
    std::string path = "C:\\";
    for (int level = 0; level < 16378; ++level)
        path += "a\\";
    EXPECT_NE(list(path, entries), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(list(path + "a\\", entries), ERROR_FILENAME_EXCED_RANGE);
}

// The names a search delivers from its first entry (found) to its end, sorted.
std::vector<std::string> rest_of_search(HDIR handle, FILEFINDBUF3L &found)
{
    std::vector<std::string> names{found.achName};
    ULONG count = 1;
    while (DosFindNext(handle, &found, sizeof found, &count) == NO_ERROR)
        names.push_back(found.achName);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(WindowsListing, OneSystemSearchBesideSearchesOfTheirOwn)
{
    for (const wchar_t *folder : {L"eins", L"zwei", L"drei"}) {
        make_folder(folder);
        make_file(base + folder + L"\\" + folder, 1);
    }
    const std::string root = utf8(base);
    ULONG count = 1;
    FILEFINDBUF3L found;
    FILEFINDBUF3L own_found;
    HDIR own = HDIR_CREATE;
    ASSERT_EQ(DosFindFirst((root + "drei\\*.*").c_str(), &own, 0x37, &own_found, sizeof own_found, &count,
                           FIL_STANDARDL),
              NO_ERROR);
    EXPECT_NE(own, HDIR_CREATE);
    EXPECT_NE(own, HDIR_SYSTEM);
    HDIR handle = HDIR_SYSTEM;
    ASSERT_EQ(DosFindFirst((root + "eins\\*.*").c_str(), &handle, 0x37, &found, sizeof found, &count, FIL_STANDARDL),
              NO_ERROR);
    // A second search on the system handle ends the first, and no search of its own.
    ASSERT_EQ(DosFindFirst((root + "zwei\\*.*").c_str(), &handle, 0x37, &found, sizeof found, &count, FIL_STANDARDL),
              NO_ERROR);
    EXPECT_EQ(handle, HDIR_SYSTEM);
    EXPECT_EQ(rest_of_search(handle, found), (std::vector<std::string>{".", "..", "zwei"}));
    EXPECT_EQ(DosFindClose(handle), NO_ERROR);
    EXPECT_EQ(DosFindNext(handle, &found, sizeof found, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosFindClose(handle), ERROR_INVALID_HANDLE);
    EXPECT_EQ(rest_of_search(own, own_found), (std::vector<std::string>{".", "..", "drei"}));
    EXPECT_EQ(DosFindClose(own), NO_ERROR);
    EXPECT_EQ(DosFindClose(own), ERROR_INVALID_HANDLE);
}

// Threads that go on together, step by step, until each has left (std::barrier
// waits on an atomic, whose wake-up this compiler's library can lose here).
class Lockstep {
public:
    explicit Lockstep(int threads) : taking_part(threads) {}

    // Waits until every thread still taking part has come to the same step.
    void step()
    {
        std::unique_lock<std::mutex> held(lock);
        const unsigned this_step = steps;
        if (++arrived == taking_part)
            next_step();
        else
            stepped.wait(held, [&] { return steps != this_step; });
    }

    void leave()
    {
        const std::lock_guard<std::mutex> held(lock);
        --taking_part;
        if (arrived > 0 && arrived == taking_part)
            next_step();
    }

private:
    void next_step()
    {
        arrived = 0;
        ++steps;
        stepped.notify_all();
    }

    std::mutex lock;
    std::condition_variable stepped;
    int taking_part;
    int arrived = 0;
    unsigned steps = 0;
};

TEST_F(WindowsListing, SearchesOfTheirOwnOnTwoThreadsListIndependently)
{
    // Long names, so that each listing takes several of a search's batches and
    // each search reads on while the other one is open.
    const std::wstring folders[2] = {L"links", L"rechts"};
    std::vector<std::string> expected[2];
    for (int side = 0; side < 2; ++side) {
        make_folder(folders[side]);
        expected[side] = {".", ".."};
        for (int file = 0; file < 400; ++file) {
            const std::wstring name = folders[side] + std::to_wstring(file) + std::wstring(200, L'n');
            make_file(base + folders[side] + L"\\" + name, 1);
            expected[side].push_back(utf8(name));
        }
        std::sort(expected[side].begin(), expected[side].end());
    }
    // The two threads take one entry each between steps, from opening to closing.
    Lockstep together(2);
    HDIR handles[2] = {HDIR_CREATE, HDIR_CREATE};
    APIRET opened[2] = {NO_ERROR, NO_ERROR};
    APIRET closed[2] = {NO_ERROR, NO_ERROR};
    std::vector<std::string> listed[2];
    const auto search = [&](int side) {
        const std::string pattern = utf8(base + folders[side]) + "\\*.*";
        ULONG count = 1;
        FILEFINDBUF3L found;
        opened[side] = DosFindFirst(pattern.c_str(), &handles[side], 0x37, &found, sizeof found, &count, FIL_STANDARDL);
        together.step();
        if (opened[side] == NO_ERROR) {
            do {
                listed[side].push_back(found.achName);
                together.step();
            } while (DosFindNext(handles[side], &found, sizeof found, &count) == NO_ERROR);
            closed[side] = DosFindClose(handles[side]);
        }
        together.leave();
    };
    std::thread left(search, 0);
    std::thread right(search, 1);
    left.join();
    right.join();
    EXPECT_NE(handles[0], handles[1]);
    for (int side = 0; side < 2; ++side) {
        ASSERT_EQ(opened[side], NO_ERROR) << side;
        EXPECT_EQ(closed[side], NO_ERROR) << side;
        std::sort(listed[side].begin(), listed[side].end());
        EXPECT_EQ(listed[side], expected[side]) << side;
    }
}

// The names of a whole listing read in batches of capacity bytes; how many batches held entries.
// The listing gives every entry's size and kind: none is left for an examination of its own.
std::vector<std::string> read_listing(listing::OpenDirectory &directory, std::size_t capacity, int &batches)
{
    std::vector<char> batch(capacity);
    std::vector<std::string> names;
    batches = 0;
    for (bool ended = false; !ended;) {
        APIRET failure = NO_ERROR;
        const std::size_t filled = listing::read_entries(directory, batch.data(), capacity, ended, failure);
        EXPECT_EQ(failure, NO_ERROR);
        batches += filled > 0 ? 1 : 0;
        for (std::size_t offset = 0; offset < filled; offset += packed_entry_size(batch.data() + offset)) {
            std::size_t length = 0;
            const char *name = packed_name(batch.data() + offset, length);
            names.emplace_back(name, length);
            EXPECT_EQ(packed_attributes(batch.data() + offset) & listing::ENTRY_UNEXAMINED, 0u) << names.back();
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(WindowsListing, ListerBatchesKeepTheFirstEntry)
{
    // Long names, so that the smallest batches hold a few entries each.
    std::vector<std::string> expected = {".", ".."};
    for (int file = 0; file < 20; ++file) {
        const std::wstring name = std::to_wstring(file) + std::wstring(200, L'n');
        make_file(base + name, 1);
        expected.push_back(utf8(name));
    }
    std::sort(expected.begin(), expected.end());
    listing::OpenDirectory *directory = nullptr;
    const std::string start = utf8(base);
    ASSERT_EQ(listing::open_start_directory(start.c_str(), start.size(), directory), NO_ERROR);
    // The entry the search delivered on opening comes first, once; none is lost
    // between batches, also in the smallest batch the lister is asked to fill.
    int batches = 0;
    EXPECT_EQ(read_listing(*directory, 2 * MAX_PACKED_ENTRY_SIZE, batches), expected);
    EXPECT_GT(batches, 3);
    listing::close_directory(directory);
}

TEST_F(WindowsListing, ListerOpensSubfoldersBelowTheParentAndBelowTheStart)
{
    // Names of several lengths, one the system would trim, one past the ASCII range.
    const std::vector<std::wstring> names = {L"a", L"punkt.", L"\u00DCbergr\u00F6\u00DFe \u65E5\u672C",
                                             L"lang" + std::wstring(200, L'x')};
    for (const std::wstring &name : names) {
        make_folder(name);
        make_file(L"\\\\?\\" + base + name + L"\\in-" + std::to_wstring(name.size()), 1);
    }
    listing::OpenDirectory *start = nullptr;
    const std::string start_path = utf8(base);
    ASSERT_EQ(listing::open_start_directory(start_path.c_str(), start_path.size(), start), NO_ERROR);
    for (const std::wstring &wide : names) {
        const std::string name = utf8(wide);
        const std::string relative = name + "\\";
        const std::vector<std::string> expected = {".", "..", "in-" + std::to_string(wide.size())};
        listing::OpenDirectory *below_parent = nullptr;
        listing::OpenDirectory *below_start = nullptr;
        ASSERT_EQ(listing::open_subdirectory(*start, name.c_str(), name.size(), below_parent), NO_ERROR) << name;
        ASSERT_EQ(listing::open_below_start(relative.c_str(), relative.size(), below_start), NO_ERROR) << name;
        int batches = 0;
        EXPECT_EQ(read_listing(*below_parent, 4096, batches), expected) << name;
        EXPECT_EQ(read_listing(*below_start, 4096, batches), expected) << name;
        listing::close_directory(below_parent);
        listing::close_directory(below_start);
    }
    listing::OpenDirectory *missing = nullptr;
    EXPECT_EQ(listing::open_subdirectory(*start, "fehlt", 5, missing), ERROR_PATH_NOT_FOUND);
    listing::close_directory(start);
}

TEST_F(WindowsListing, CurrentDriveAndDirectory)
{
    ASSERT_TRUE(SetCurrentDirectoryW(base.c_str()));
    ULONG drive = 0;
    ULONG drive_map = 0;
    DosQueryCurrentDisk(&drive, &drive_map);
    ASSERT_EQ(drive, static_cast<ULONG>(base[0] - L'A' + 1));
    EXPECT_NE(drive_map & (1u << (drive - 1)), 0u);

    char root[DRIVE_ROOT_BUFFER_SIZE];
    EXPECT_EQ(write_drive_root(drive, root), 3u);
    EXPECT_EQ(std::string(root), utf8(base.substr(0, 3)));

    char directory[PATH_BUFFER_SIZE];
    ULONG room = sizeof directory;
    ASSERT_EQ(DosQueryCurrentDir(drive, directory, &room), NO_ERROR);
    // Below the root, without the final backslash.
    EXPECT_EQ(std::string(directory), utf8(base.substr(3, base.size() - 4)));
    room = 4;
    EXPECT_EQ(DosQueryCurrentDir(drive, directory, &room), ERROR_BUFFER_OVERFLOW);

    ASSERT_TRUE(SetCurrentDirectoryW(base.substr(0, 3).c_str()));
    room = sizeof directory;
    ASSERT_EQ(DosQueryCurrentDir(drive, directory, &room), NO_ERROR);
    EXPECT_EQ(std::string(directory), "");
}

} // namespace
