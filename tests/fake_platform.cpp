#include "tests/fake_platform.h"

#include "platform/current_directory.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace {

struct FakeState {
    std::map<std::string, std::vector<FakeEntry>> directories;
    std::string current_directory;
    ULONG current_drive = 1;
    std::string drive_root = PATH_SEPARATOR_TEXT;
    bool current_directory_exists = true;
    const std::vector<FakeEntry> *listing = nullptr;
    std::size_t next = 0;
    int overlapping = 0;
    int open = 0;
    bool announce = false;
};

FakeState state;

void deliver(const FakeEntry &entry, void *find_buffer)
{
    auto *found = static_cast<FILEFINDBUF3L *>(find_buffer);
    found->cbFile = entry.size;
    found->attrFile = entry.attributes;
    std::strncpy(found->achName, entry.name.c_str(), sizeof found->achName - 1);
    found->achName[sizeof found->achName - 1] = '\0';
}

} // namespace

void fake_reset()
{
    state = FakeState{};
}

void fake_add_directory(const std::string &path, const std::vector<FakeEntry> &entries)
{
    state.directories[path] = entries;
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
    return state.overlapping;
}

int fake_open_searches()
{
    return state.open;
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
    if (*handle != HDIR_SYSTEM || info_level != FIL_STANDARDL || buffer_length < sizeof(FILEFINDBUF3L) ||
        *entry_count != 1)
        return ERROR_INVALID_PARAMETER;
    if (state.announce)
        std::fprintf(stderr, "search %s\n", pattern);
    if (state.listing != nullptr) {
        ++state.overlapping;
        state.listing = nullptr;
        --state.open;
    }
    std::string directory = pattern;
    const std::string wildcard = SEARCH_ALL_NAMES;
    if (directory.size() < wildcard.size() || directory.substr(directory.size() - wildcard.size()) != wildcard)
        return ERROR_INVALID_PARAMETER;
    directory.resize(directory.size() - wildcard.size());
    const auto found = state.directories.find(directory);
    if (found == state.directories.end())
        return ERROR_PATH_NOT_FOUND;
    if (found->second.empty())
        return ERROR_NO_MORE_FILES;
    state.listing = &found->second;
    state.next = 1;
    ++state.open;
    deliver(found->second.front(), find_buffer);
    return NO_ERROR;
}

APIRET DosFindNext(HDIR handle, void *find_buffer, ULONG buffer_length, PULONG entry_count)
{
    if (handle != HDIR_SYSTEM || state.listing == nullptr || buffer_length < sizeof(FILEFINDBUF3L) ||
        *entry_count != 1)
        return ERROR_INVALID_HANDLE;
    if (state.next >= state.listing->size())
        return ERROR_NO_MORE_FILES;
    deliver((*state.listing)[state.next++], find_buffer);
    return NO_ERROR;
}

APIRET DosFindClose(HDIR handle)
{
    if (handle != HDIR_SYSTEM || state.listing == nullptr)
        return ERROR_INVALID_HANDLE;
    state.listing = nullptr;
    --state.open;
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
