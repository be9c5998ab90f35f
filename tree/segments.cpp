#include "tree/segments.h"

#include "frontend/report_output.h"
#include "tree/walk_assert.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

struct RowChunk {
    RowChunk *next;
    std::size_t used;
    char bytes[ROW_CHUNK_SIZE - sizeof(RowChunk *) - sizeof(std::size_t)];
};
static_assert(sizeof(RowChunk) == ROW_CHUNK_SIZE);

struct Segment {
    RowChunk *first;
    RowChunk *last;
    bool at_head;
    // The stolen subtree this segment's walker has reached and waits for.
    Segment *awaited;
};

namespace {

// The output lock and what it guards besides the segments themselves.
std::mutex output_lock;
// Woken when chunks are given back or a segment reaches the head.
std::condition_variable budget_freed;
// Chunk bytes held by segments not at the head.
std::size_t held = 0;
std::size_t peak = 0;
std::atomic<std::size_t> held_hint{0}; // held, for readers without the lock
Segment head{nullptr, nullptr, true, nullptr};

// Writes out and frees every chunk of segment (held under the output lock),
// gathered into writes of up to OUT_GATHER bytes rather than one a chunk.
void write_out_chunks(Segment &segment)
{
    constexpr std::size_t OUT_GATHER = 16 * ROW_CHUNK_SIZE;
    char gathered[OUT_GATHER];
    std::size_t filled = 0;
    for (RowChunk *chunk = segment.first; chunk != nullptr;) {
        if (filled + chunk->used > sizeof gathered) {
            write_report_text(gathered, filled);
            filled = 0;
        }
        std::memcpy(gathered + filled, chunk->bytes, chunk->used);
        filled += chunk->used;
        RowChunk *next = chunk->next;
        delete chunk;
        held -= ROW_CHUNK_SIZE;
        chunk = next;
    }
    if (filled > 0)
        write_report_text(gathered, filled);
    held_hint.store(held, std::memory_order_relaxed);
    segment.first = segment.last = nullptr;
}

// Segment's turn has come: what it holds goes out, and so does whatever it waits for.
void promote(Segment *segment)
{
    for (; segment != nullptr; segment = segment->awaited) {
        segment->at_head = true;
        write_out_chunks(*segment);
    }
    budget_freed.notify_all();
}

// A chunk for segment's next rows, once the budget has room for it or the segment is at the head.
RowChunk *grow(Segment &segment, std::unique_lock<std::mutex> &held_lock)
{
    budget_freed.wait(held_lock, [&] { return segment.at_head || held + ROW_CHUNK_SIZE <= SEGMENT_BUDGET; });
    if (segment.at_head)
        return nullptr;
    auto *chunk = new (std::nothrow) RowChunk;
    if (chunk == nullptr)
        abandon_walk_out_of_memory();
    chunk->next = nullptr;
    chunk->used = 0;
    held += ROW_CHUNK_SIZE;
    held_hint.store(held, std::memory_order_relaxed);
    WALK_ASSERT(SEGMENTS_WITHIN_BUDGET, held <= SEGMENT_BUDGET);
    if (held > peak)
        peak = held;
    if (segment.last == nullptr)
        segment.first = chunk;
    else
        segment.last->next = chunk;
    segment.last = chunk;
    return chunk;
}

} // namespace

Segment *head_segment()
{
    return &head;
}

Segment *new_segment()
{
    return new (std::nothrow) Segment{nullptr, nullptr, false, nullptr};
}

void write_rows(Segment *segment, const char *text, std::size_t length)
{
    std::unique_lock<std::mutex> held_lock(output_lock);
    while (length > 0) {
        if (segment->at_head) {
            write_report_text(text, length);
            return;
        }
        RowChunk *chunk = segment->last;
        if (chunk == nullptr || chunk->used == sizeof chunk->bytes) {
            chunk = grow(*segment, held_lock);
            if (chunk == nullptr)
                continue; // it reached the head while waiting
        }
        const std::size_t part = std::min(length, sizeof chunk->bytes - chunk->used);
        std::memcpy(chunk->bytes + chunk->used, text, part);
        chunk->used += part;
        text += part;
        length -= part;
    }
}

void await_segment(Segment *into, Segment *awaited)
{
    const std::lock_guard<std::mutex> held_lock(output_lock);
    WALK_ASSERT(ONE_AWAITED_PER_SEGMENT, into->awaited == nullptr);
    into->awaited = awaited;
    if (into->at_head)
        promote(awaited);
}

void splice_segment(Segment *into, Segment *finished)
{
    {
        const std::lock_guard<std::mutex> held_lock(output_lock);
        WALK_ASSERT(SPLICED_WHERE_AWAITED, into->awaited == finished);
        WALK_ASSERT(FINISHED_SEGMENT_AWAITS_NOTHING, finished->awaited == nullptr);
        into->awaited = nullptr;
        if (into->at_head) {
            write_out_chunks(*finished);
            budget_freed.notify_all();
        } else if (finished->first != nullptr) {
            if (into->last == nullptr)
                into->first = finished->first;
            else
                into->last->next = finished->first;
            into->last = finished->last;
        }
    }
    delete finished;
}

std::size_t segment_bytes_waiting()
{
    return held_hint.load(std::memory_order_relaxed);
}

std::size_t segment_bytes_held()
{
    const std::lock_guard<std::mutex> held_lock(output_lock);
    return held;
}

std::size_t segment_bytes_peak()
{
    const std::lock_guard<std::mutex> held_lock(output_lock);
    return peak;
}
