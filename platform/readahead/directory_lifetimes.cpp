// The lifetimes of the directories' records and their handles, and the
// schedule's growth from the listings that come in.

#include "platform/readahead/walk_state.h"

#include "platform/readahead/readahead_assert.h"
#include "platform/readahead/readahead_limits.h"

namespace read_ahead {

std::size_t held_handles = 0;
std::size_t handle_budget = 0;

namespace {

// The walk opens the directory it enters itself when no worker has, one handle
// past the budget that the workers' opens keep to. A listed directory kept for
// its subdirectories is the read-ahead's only way on into them (without it they
// are left to the walk, opened by their paths), so it is given back only past that.
constexpr std::size_t WALK_HANDLES_PAST_THE_BUDGET = 1;

} // namespace

void drop_batches(Directory *directory)
{
    Request *kept = nullptr;
    while (Request *batch = directory->first_batch) {
        directory->first_batch = batch->next_batch;
        if (batch->pending_runs > 0) {
            batch->next_batch = kept;
            kept = batch;
        } else {
            free_request(batch);
        }
    }
    directory->first_batch = directory->last_batch = kept;
    if (kept != nullptr)
        directory->last_batch->next_batch = nullptr;
}

void close_handle(Directory *directory)
{
    READ_AHEAD_ASSERT(closed_handle_unpinned, directory->pins == 0);
    close_directory(directory->handle);
    directory->handle = nullptr;
    --held_handles;
}

void release_children(Directory *directory)
{
    READ_AHEAD_ASSERT(released_parent_unpinned, directory->pins == 0);
    for (Directory *waiting = schedule_head; waiting != nullptr && directory->unopened_children > 0;
         waiting = waiting->next)
        if (waiting->parent == directory) {
            READ_AHEAD_ASSERT(released_child_unopened, waiting->listing == Listing::UNOPENED);
            waiting->parent = nullptr;
            --directory->unopened_children;
        }
}

void settle(Directory *directory)
{
    const bool wanted = directory->scheduled || directory->entered;
    if (!wanted)
        drop_batches(directory);
    if (directory->handle != nullptr && directory->pins == 0 &&
        (directory->listing == Listing::ENDED || !wanted)) {
        // A listing that ended keeps its handle for its subdirectories, within the budget and the walk's own past it.
        if (directory->unopened_children > 0 && held_handles > handle_budget + WALK_HANDLES_PAST_THE_BUDGET)
            release_children(directory);
        if (directory->unopened_children == 0)
            close_handle(directory);
    }
    if (directory->handle != nullptr || !is_unused(*directory))
        return;
    Directory *parent = directory->parent;
    delete_directory(directory);
    if (parent != nullptr) {
        --parent->unopened_children;
        settle(parent);
    }
}

void settle_parent(Directory *directory)
{
    Directory *parent = directory->parent;
    if (parent == nullptr)
        return;
    directory->parent = nullptr;
    --parent->unopened_children;
    settle(parent);
}

// Puts the subdirectories of a batch of directory into the schedule, from where
// its prediction stopped. Directories listed ahead may use half of the records;
// past that their subdirectories are predicted once the walk delivers them.
void predict_subdirectories(Directory *directory, Request *batch)
{
    const std::size_t limit = directory->entered ? RECORD_COUNT : RECORD_COUNT / 2;
    // Past what its server examined, a batch is the workers' until its last run is done.
    const std::size_t end = batch->pending_runs > 0 ? batch->examined : batch->filled;
    std::size_t offset = batch->predicted;
    while (offset < end && !directory->children_cut) {
        const char *record = batch->batch + offset;
        READ_AHEAD_ASSERT(predicted_entry_examined, (packed_attributes(record) & ENTRY_UNEXAMINED) == 0);
        std::size_t name_length;
        const char *name = packed_name(record, name_length);
        const std::size_t path_length = directory->path_length + name_length + 1;
        // The walk reports a path past the limit without asking for it.
        if (is_plain_subdirectory(packed_attributes(record), name) && path_length <= MAX_DIRECTORY_PATH_LENGTH) {
            Directory *child = new_directory(directory, name, name_length, path_length, limit);
            if (child == nullptr && !directory->entered) {
                directory->predict_on_delivery = true;
                break;
            }
            if (child == nullptr)
                directory->children_cut = true;
            else
                schedule_subdirectory(directory, child);
        }
        offset += PACKED_NAME_OFFSET + name_length;
    }
    batch->predicted = directory->children_cut ? batch->filled : offset;
}

void predict_in_order(Directory *directory)
{
    // A directory dropped while its request was in flight predicts nothing: its batch is dropped.
    if (directory->predict_on_delivery || !(directory->scheduled || directory->entered))
        return;
    for (Request *batch = directory->first_batch; batch != nullptr; batch = batch->next_batch) {
        predict_subdirectories(directory, batch);
        if (batch->predicted < batch->filled || directory->predict_on_delivery)
            return;
    }
}

} // namespace read_ahead
