#include "tests/fake_platform.h"

#include "platform/current_directory.h"
#include "platform/file_system_waits.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace {

struct ListingFailure {
    std::size_t after_entries;
    APIRET error;
};

struct Search {
    const std::vector<FakeEntry> *listing;
    std::size_t next;
    ListingFailure failure;
};

struct FakeState {
    std::map<std::string, std::vector<FakeEntry>> directories;
    std::map<std::string, unsigned> delays_us;
    std::map<std::string, ListingFailure> failures;
    unsigned random_delay_us = 0;
    std::mt19937 random{1};
    std::string current_directory;
    ULONG current_drive = 1;
    std::string drive_root = PATH_SEPARATOR_TEXT;
    bool current_directory_exists = true;
    std::map<HDIR, Search> searches;
    HDIR next_handle = HDIR_SYSTEM + 1;
    int overlapping = 0;
    bool announce = false;
};

// Walkers search at once: every call takes this lock, but while it waits.
std::mutex state_lock;
FakeState state;
// Searches the calling thread has open: a walk lists a directory to its end before it goes on.
thread_local int open_on_this_thread = 0;
// A delayed search counts as a wait for the file system, so that walkers are started for it.
thread_local std::uint64_t delayed_searches = 0;

void deliver(const FakeEntry &entry, void *find_buffer)
{
    auto *found = static_cast<FILEFINDBUF3L *>(find_buffer);
    found->cbFile = entry.size;
    found->attrFile = entry.attributes;
    std::strncpy(found->achName, entry.name.c_str(), sizeof found->achName - 1);
    found->achName[sizeof found->achName - 1] = '\0';
}

// How long a search of directory waits before it opens.
unsigned delay_of(const std::string &directory)
{
    const auto found = state.delays_us.find(directory);
    unsigned delay = found == state.delays_us.end() ? 0 : found->second;
    if (state.random_delay_us > 0)
        delay += std::uniform_int_distribution<unsigned>(0, state.random_delay_us)(state.random);
    return delay;
}

} // namespace

void fake_reset()
{
    const std::lock_guard<std::mutex> held(state_lock);
    state = FakeState{};
}

void fake_add_directory(const std::string &path, const std::vector<FakeEntry> &entries)
{
    const std::lock_guard<std::mutex> held(state_lock);
    state.directories[path] = entries;
}

void fake_set_listing_delay(const std::string &path, unsigned microseconds)
{
    const std::lock_guard<std::mutex> held(state_lock);
    state.delays_us[path] = microseconds;
}

void fake_set_random_delays(unsigned most_microseconds, unsigned seed)
{
    const std::lock_guard<std::mutex> held(state_lock);
    state.random_delay_us = most_microseconds;
    state.random.seed(seed);
}

void fake_fail_listing(const std::string &path, std::size_t after_entries, APIRET error)
{
    const std::lock_guard<std::mutex> held(state_lock);
    state.failures[path] = {after_entries, error};
}

void fake_set_current_directory(const std::string &below_root)
{
    state.current_directory = below_root;
    state.current_directory_exists = true;
}

void fake_remove_current_directory()
{
    state.current_directory_exists = false;
}

void fake_set_current_drive(ULONG drive_number, const std::string &root)
{
    state.current_drive = drive_number;
    state.drive_root = root;
}

int fake_overlapping_searches()
{
    const std::lock_guard<std::mutex> held(state_lock);
    return state.overlapping;
}

int fake_open_searches()
{
    const std::lock_guard<std::mutex> held(state_lock);
    return static_cast<int>(state.searches.size());
}

void fake_announce_searches()
{
    state.announce = true;
}

FakeEntry fake_file(const std::string &name, ULONGLONG size, ULONG attributes)
{
    return {name, size, attributes};
}

FakeEntry fake_directory(const std::string &name, ULONG attributes)
{
    return {name, 0, attributes};
}

std::vector<FakeEntry> with_dot_entries(const std::vector<FakeEntry> &entries)
{
    std::vector<FakeEntry> listing{fake_directory("."), fake_directory("..")};
    listing.insert(listing.end(), entries.begin(), entries.end());
    return listing;
}

APIRET DosFindFirst(const char *pattern, PHDIR handle, ULONG, void *find_buffer, ULONG buffer_length,
                    PULONG entry_count, ULONG info_level)
{
    if ((*handle != HDIR_SYSTEM && *handle != HDIR_CREATE) || info_level != FIL_STANDARDL ||
        buffer_length < sizeof(FILEFINDBUF3L) || *entry_count != 1)
        return ERROR_INVALID_PARAMETER;
    std::string directory = pattern;
    const std::string wildcard = SEARCH_ALL_NAMES;
    if (directory.size() < wildcard.size() || directory.substr(directory.size() - wildcard.size()) != wildcard)
        return ERROR_INVALID_PARAMETER;
    directory.resize(directory.size() - wildcard.size());
    unsigned delay = 0;
    {
        const std::lock_guard<std::mutex> held(state_lock);
        if (state.announce)
            std::fprintf(stderr, "search %s\n", pattern);
        if (open_on_this_thread > 0)
            ++state.overlapping;
        delay = delay_of(directory);
    }
    if (delay > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ++delayed_searches;
    }
    const std::lock_guard<std::mutex> held(state_lock);
    const auto found = state.directories.find(directory);
    if (found == state.directories.end())
        return ERROR_PATH_NOT_FOUND;
    const auto failure = state.failures.find(directory);
    if (failure != state.failures.end() && failure->second.after_entries == 0)
        return failure->second.error;
    if (found->second.empty())
        return ERROR_NO_MORE_FILES;
    const HDIR opened = state.next_handle++;
    state.searches[opened] = {&found->second, 1,
                              failure == state.failures.end() ? ListingFailure{SIZE_MAX, NO_ERROR} : failure->second};
    ++open_on_this_thread;
    *handle = opened;
    deliver(found->second.front(), find_buffer);
    return NO_ERROR;
}

APIRET DosFindNext(HDIR handle, void *find_buffer, ULONG buffer_length, PULONG entry_count)
{
    const std::lock_guard<std::mutex> held(state_lock);
    const auto search = state.searches.find(handle);
    if (search == state.searches.end() || buffer_length < sizeof(FILEFINDBUF3L) || *entry_count != 1)
        return ERROR_INVALID_HANDLE;
    if (search->second.next == search->second.failure.after_entries)
        return search->second.failure.error;
    if (search->second.next >= search->second.listing->size())
        return ERROR_NO_MORE_FILES;
    deliver((*search->second.listing)[search->second.next++], find_buffer);
    return NO_ERROR;
}

APIRET DosFindClose(HDIR handle)
{
    const std::lock_guard<std::mutex> held(state_lock);
    if (state.searches.erase(handle) == 0)
        return ERROR_INVALID_HANDLE;
    --open_on_this_thread;
    return NO_ERROR;
}

std::uint64_t file_system_waits()
{
    return delayed_searches;
}

void count_file_system_waits(bool) {}

// The fake lists every entry with its size: there is never anything to examine.
APIRET DosExamineFindRun(HDIR)
{
    return ERROR_NO_MORE_FILES;
}

APIRET DosQueryFindRuns(HDIR, PULONG runs)
{
    *runs = 0;
    return NO_ERROR;
}

APIRET DosQueryCurrentDisk(PULONG drive_number, PULONG drive_map)
{
    *drive_number = state.current_drive;
    *drive_map = 1u << state.current_drive >> 1;
    return NO_ERROR;
}

APIRET DosQueryCurrentDir(ULONG, char *directory, PULONG length)
{
    if (!state.current_directory_exists)
        return ERROR_PATH_NOT_FOUND;
    if (state.current_directory.size() + 1 > *length)
        return ERROR_BUFFER_OVERFLOW;
    std::memcpy(directory, state.current_directory.c_str(), state.current_directory.size() + 1);
    return NO_ERROR;
}

ULONG write_drive_root(ULONG, char *buffer)
{
    std::memcpy(buffer, state.drive_root.c_str(), state.drive_root.size() + 1);
    return static_cast<ULONG>(state.drive_root.size());
}
