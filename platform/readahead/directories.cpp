/*
 * Creates, counts and frees directory records and keeps the schedule, a doubly linked list in the
 * walk's order. A record comes from new_directory, is linked in by schedule_subdirectory, and must
 * be out of the list again before delete_directory frees it. The list ends and both counters are
 * plain globals without a lock, so all calls belong on the walk's thread.
 */
#include "platform/readahead/directories.h"

#include "platform/readahead/readahead_assert.h"

#include <cstring>
#include <new>

namespace read_ahead {

Directory *schedule_head = nullptr;

namespace {

Directory *schedule_tail = nullptr;
std::size_t records = 0;
std::size_t records_open = 0;

void insert_after(Directory *position, Directory *directory)
{
    // A null position means the head. The old successor is read here, before the link that leads
    // to it is overwritten below.
    directory->previous = position;
    directory->next = position != nullptr ? position->next : schedule_head;
    if (directory->next != nullptr)
        directory->next->previous = directory;
    else
        schedule_tail = directory;
    (position != nullptr ? position->next : schedule_head) = directory;
    directory->scheduled = true;
}

} // namespace

Directory *new_directory(Directory *parent, const char *name, std::size_t name_length, std::size_t path_length,
                         std::size_t limit)
{
    // The walk's own requests pass SIZE_MAX, so only predictions are refused by this count.
    if (records >= limit)
        return nullptr;
    // Record and name share one block, so one delete frees both: "src" takes sizeof(Directory) + 4
    // bytes.
    void *memory = ::operator new(sizeof(Directory) + name_length + 1, std::nothrow);
    if (memory == nullptr)
        return nullptr;
    auto *directory = new (memory) Directory{};
    directory->name = static_cast<char *>(memory) + sizeof(Directory);
    std::memcpy(directory->name, name, name_length);
    directory->name[name_length] = '\0';
    directory->name_length = name_length;
    directory->path_length = path_length;
    directory->parent = parent;
    directory->depth = parent != nullptr ? parent->depth + 1 : 0;
    // Keeps the parent from being unused. delete_directory does not take this back; settle and
    // settle_parent do.
    if (parent != nullptr)
        ++parent->unopened_children;
    ++records;
    return directory;
}

std::size_t directories_in_use()
{
    return records;
}

void set_listing(Directory *directory, Listing listing)
{
    if (directory->listing == Listing::OPEN) {
        READ_AHEAD_ASSERT(open_listing_counted, records_open > 0);
        --records_open;
    }
    if (listing == Listing::OPEN)
        ++records_open;
    directory->listing = listing;
}

std::size_t open_listings()
{
    return records_open;
}

void schedule_subdirectory(Directory *parent, Directory *directory)
{
    Directory *position = parent->last_child;
    if (position == nullptr) {
        position = parent->scheduled ? parent : nullptr;
    } else {
        // The schedule is in the walk's order, so what lies below a directory follows it directly, deeper than it.
        const std::size_t depth = position->depth;
        // With a (depth 2), a/x (3), a/x/y (4) and b (1) scheduled, a new sibling of a lands
        // behind a/x/y.
        while (position->next != nullptr && position->next->depth > depth)
            position = position->next;
    }
    READ_AHEAD_ASSERT(parent_scheduled_or_entered, parent->scheduled || parent->entered);
    insert_after(position, directory);
    parent->last_child = directory;
}

void unschedule(Directory *directory)
{
    READ_AHEAD_ASSERT(unscheduled_was_scheduled, directory->scheduled);
    (directory->previous != nullptr ? directory->previous->next : schedule_head) = directory->next;
    (directory->next != nullptr ? directory->next->previous : schedule_tail) = directory->previous;
    directory->previous = directory->next = nullptr;
    directory->scheduled = false;
}

// The handle is not looked at here, so callers must close it before deleting.
bool is_unused(const Directory &directory)
{
    return !directory.scheduled && !directory.entered && directory.in_flight == nullptr &&
           directory.first_batch == nullptr && directory.unopened_children == 0;
}

void delete_directory(Directory *directory)
{
    READ_AHEAD_ASSERT(deleted_directory_unused, is_unused(*directory));
    READ_AHEAD_ASSERT(deleted_directory_closed, directory->handle == nullptr && directory->pins == 0);
    // A listing dropped before its end is deleted OPEN.
    set_listing(directory, Listing::ENDED);
    directory->~Directory();
    ::operator delete(directory);
    --records;
}

} // namespace read_ahead
