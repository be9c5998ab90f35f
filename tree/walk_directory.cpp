#include "tree/walk_directory.h"

#include "frontend/report_output.h"
#include "platform/dos_find.h"
#include "platform/file_system_waits.h"
#include "tree/segments.h"
#include "tree/walk_progress.h"
#include "tree/walkers.h"

#include <cstring>

std::atomic<std::int64_t> total_entries{0};

namespace {

constexpr ULONG EVERY_ENTRY = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY | FILE_ARCHIVED;
// A listing is offered to idle walkers after its first entry and then every
// so many: a batch of the listing layer holds some hundreds to thousands.
constexpr std::int64_t OFFER_INTERVAL = 256;
// The waits of a listing that is not sampled.
constexpr std::uint64_t NOT_MEASURED = UINT64_MAX;

struct Listing {
    ByteTotal bytes;
    std::int64_t entries;
    SubdirList pending;
    std::size_t subdirs;
};

// Out of line, as are the listing and the row below: a level of the walk
// keeps none of their buffers on its stack while it walks deeper.
[[gnu::noinline]] void write_invalid(Walker &walker, std::initializer_list<const char *> path_pieces)
{
    char text[REPORT_TEXT_SIZE];
    write_rows(walker_segment(walker), text, format_invalid_directory(text, path_pieces));
}

// Tells the walkers whether the calling one has waited for the file system
// since waits was read, in a listing it samples.
void note_waits(Walker &walker, std::uint64_t &waits)
{
    if (waits == NOT_MEASURED)
        return;
    const std::uint64_t now = file_system_waits();
    note_listing_waits(walker, now != waits);
    waits = now;
}

// Lists the directory searched by pattern (its path followed by SEARCH_ALL_NAMES):
// NO_ERROR and what it holds, or why it cannot be searched, also when it could
// not be read to its end (then nothing of it is kept).
[[gnu::noinline]] APIRET list_directory(Walker &walker, const char *pattern, Listing &listing)
{
    HDIR handle = HDIR_CREATE;
    ULONG count = 1;
    FILEFINDBUF3L found;
    std::uint64_t waits = sample_listing(walker) ? file_system_waits() : NOT_MEASURED;
    const APIRET opened = DosFindFirst(pattern, &handle, EVERY_ENTRY, &found, sizeof found, &count, FIL_STANDARDL);
    if (opened != NO_ERROR)
        return opened;
    APIRET next;
    do {
        if (listing.entries % OFFER_INTERVAL == 0) {
            offer_listing(walker, handle);
            if (listing.entries > 0)
                note_waits(walker, waits);
        }
        listing.bytes += found.cbFile;
        if (is_plain_subdirectory(found.attrFile, found.achName)) {
            if (!append_subdir(listing.pending, found.achName))
                abandon_walk_out_of_memory();
            ++listing.subdirs;
        }
        ++listing.entries;
        next = DosFindNext(handle, &found, sizeof found, &count);
    } while (next == NO_ERROR);
    withdraw_listing(walker, handle);
    DosFindClose(handle);
    note_waits(walker, waits);
    if (next == ERROR_NO_MORE_FILES)
        return NO_ERROR;
    while (listing.pending.head != nullptr)
        release_first_subdir(listing.pending);
    return next;
}

// Walks the subdirectory name of the level's directory, whose path is the
// first level.length bytes of the walker's path buffer.
ByteTotal walk_subdirectory(Walker &walker, Level &level, const char *name)
{
    char(&path)[PATH_BUFFER_SIZE] = *level.path;
    const std::size_t length = level.length;
    const std::size_t name_length = std::strlen(name);
    if (length + name_length + 1 > MAX_DIRECTORY_PATH_LENGTH) {
        write_invalid(walker, {path, name, PATH_SEPARATOR_TEXT});
        return 0;
    }
    std::memcpy(path + length, name, name_length);
    path[length + name_length] = PATH_SEPARATOR;
    path[length + name_length + 1] = '\0';
    const ByteTotal bytes = walk_directory(walker, path);
    path[length] = '\0';
    return bytes;
}

[[gnu::noinline]] void write_row(Walker &walker, const char *path, ByteTotal bytes, std::int64_t entries)
{
    char row[REPORT_TEXT_SIZE];
    write_rows(walker_segment(walker), row, format_directory_row(row, path, bytes, entries));
}

} // namespace

ByteTotal walk_subdirectories(Walker &walker, char (&path)[PATH_BUFFER_SIZE], std::size_t length,
                              SubdirList subdirs, std::size_t count)
{
    ByteTotal bytes = 0;
    // The first subdirectory is the owner's from the start.
    Level level{subdirs, nullptr, nullptr, count - 1, &path, length, nullptr, nullptr};
    enter_level(walker, level);
    while (level.pending.head != nullptr)
        bytes += walk_first_subdir(walker, level, walk_subdirectory);
    leave_level(walker, level);
    return bytes;
}

ByteTotal walk_directory(Walker &walker, char (&path)[PATH_BUFFER_SIZE])
{
    offer_walked_path(path);
    const std::size_t length = std::strlen(path);
    std::memcpy(path + length, SEARCH_ALL_NAMES, sizeof SEARCH_ALL_NAMES);
    Listing listing{0, 0, {nullptr, nullptr}, 0};
    const APIRET listed = list_directory(walker, path, listing);
    path[length] = '\0';
    if (listed == ERROR_NOT_ENOUGH_MEMORY)
        abandon_walk_out_of_memory();
    if (listed != NO_ERROR) {
        write_invalid(walker, {path});
        return 0;
    }

    note_directory_listed(listing.entries, listing.bytes);
    ByteTotal bytes = listing.bytes;
    if (listing.pending.head != nullptr)
        bytes += walk_subdirectories(walker, path, length, listing.pending, listing.subdirs);
    total_entries += listing.entries;
    write_row(walker, path, bytes, listing.entries);
    return bytes;
}
