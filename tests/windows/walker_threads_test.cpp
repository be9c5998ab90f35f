// The walkers' threads on Windows and how long a thread waited: every stack
// holds the deepest walk, every slot runs its own body and is joined, the
// processors counted are those the process may run on, and the waits are
// milliseconds off the processor.

#include "frontend/report_output.h"
#include "platform/thread_waits.h"
#include "platform/walk_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>
#include <windows.h>

namespace {

// More than a level of the walk takes (some 600 bytes).
constexpr std::size_t LEVEL_FRAME = 640;

// What the deepest level of the walk holds on top: the row it writes.
[[gnu::noinline]] std::size_t hold_a_row()
{
    volatile char row[REPORT_TEXT_SIZE];
    row[0] = 0;
    row[REPORT_TEXT_SIZE - 1] = 0;
    return static_cast<std::size_t>(row[0] + row[REPORT_TEXT_SIZE - 1]);
}

// Goes down levels levels of LEVEL_FRAME bytes each and holds a row at the
// bottom; gives the levels reached.
std::size_t descend(std::size_t levels)
{
    if (levels == 0)
        return hold_a_row();
    volatile char frame[LEVEL_FRAME];
    frame[0] = static_cast<char>(levels);
    const std::size_t below = descend(levels - 1);
    return below + 1 + static_cast<std::size_t>(frame[0] - static_cast<char>(levels));
}

struct Descent {
    std::size_t levels;
    std::size_t reached;
};

void descend_on_walk_thread(void *argument)
{
    auto *descent = static_cast<Descent *>(argument);
    descent->reached = descend(descent->levels);
}

Descent walker_descents[MAX_WALKERS];

void descend_in_slot(std::size_t slot)
{
    walker_descents[slot].reached = descend(walker_descents[slot].levels);
}

TEST(WalkerThreads, EveryStackHoldsTheDeepestWalk)
{
    // Some seventy times a new thread's default stack: the walk's own thread, then a further walker.
    Descent descent{WALKER_STACK_LEVELS, 0};
    ASSERT_TRUE(run_on_walk_thread(descend_on_walk_thread, &descent));
    EXPECT_EQ(descent.reached, WALKER_STACK_LEVELS);
    walker_descents[1] = {WALKER_STACK_LEVELS, 0};
    ASSERT_TRUE(start_walker_thread(1, descend_in_slot));
    join_walker_thread(1);
    EXPECT_EQ(walker_descents[1].reached, WALKER_STACK_LEVELS);
}

// Set once every walker has started (a manual-reset event, whose setting no waiter can miss).
HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
std::atomic<int> runs_of_slot[MAX_WALKERS];

// Waits until every walker has started, then a little longer, which the join waits out.
void note_slot(std::size_t slot)
{
    WaitForSingleObject(go, INFINITE);
    Sleep(20);
    ++runs_of_slot[slot];
}

TEST(WalkerThreads, EverySlotRunsItsOwnBodyOnceAndIsJoined)
{
    ASSERT_NE(go, nullptr);
    std::vector<std::size_t> started;
    for (std::size_t slot = 1; slot < MAX_WALKERS; ++slot)
        if (start_walker_thread(slot, note_slot))
            started.push_back(slot);
    EXPECT_EQ(started.size(), MAX_WALKERS - 1);
    // None has ended yet: each slot's body runs beside all the others.
    SetEvent(go);
    for (const std::size_t slot : started) {
        join_walker_thread(slot);
        EXPECT_EQ(runs_of_slot[slot].load(), 1) << slot;
    }
}

TEST(WalkerThreads, ProcessorsTheProcessMayRunOn)
{
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask));
    const std::size_t all = processor_count();
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
    // Held to its lowest processor, the process may run on one.
    const DWORD_PTR lowest = process_mask & (~process_mask + 1);
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest));
    EXPECT_EQ(processor_count(), 1u);
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process_mask));
    EXPECT_EQ(processor_count(), all);
}

// Milliseconds since some start, read without leaving the processor.
std::uint64_t wall_milliseconds()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<std::uint64_t>(counter.QuadPart / (frequency.QuadPart / 1000));
}

TEST(ThreadWaits, MillisecondsOffTheProcessor)
{
    // Asleep: the time slept, in milliseconds give or take a clock tick.
    std::uint64_t before = thread_waits();
    Sleep(200);
    const std::uint64_t asleep = thread_waits() - before;
    EXPECT_GE(asleep, 150u);
    EXPECT_LT(asleep, 5000u);
    // Busy on the processor for as long: hardly anything, unless other
    // processes took the processor meanwhile; the best of three.
    std::uint64_t least_busy = UINT64_MAX;
    for (int round = 0; round < 3; ++round) {
        before = thread_waits();
        const std::uint64_t busy_from = wall_milliseconds();
        while (wall_milliseconds() - busy_from < 200) {
        }
        least_busy = std::min(least_busy, thread_waits() - before);
    }
    EXPECT_LT(least_busy, 100u);
}

} // namespace
