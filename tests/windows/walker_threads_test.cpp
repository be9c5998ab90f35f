// The walkers' threads on Windows and how long a thread waited: every stack
// holds the deepest walk, every slot runs its own body and is joined, the
// processors counted are those the process may run on, and the waits are
// milliseconds off the processor.

#include "frontend/report_output.h"
#include "platform/thread_waits.h"
#include "platform/walk_thread.h"

#include <gtest/gtest.h>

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

// Milliseconds since some start.
std::uint64_t wall_milliseconds()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<std::uint64_t>(counter.QuadPart / (frequency.QuadPart / 1000));
}

// Milliseconds the calling thread has spent on the processor.
std::uint64_t processor_milliseconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto units = [](const FILETIME &time) {
        return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    };
    return (units(kernel) + units(user)) / 10000;
}

void sleep_a_while()
{
    Sleep(200);
}

void keep_the_processor_busy()
{
    const std::uint64_t from = processor_milliseconds();
    while (processor_milliseconds() - from < 200) {
        // Asking for the processor time may itself wait (under wine): asked only now and then.
        const std::uint64_t wall_from = wall_milliseconds();
        while (wall_milliseconds() - wall_from < 5) {
        }
    }
}

TEST(ThreadWaits, MillisecondsOffTheProcessor)
{
    // Asleep and busy: the count grows by the time off the processor, however
    // busy the machine is, give or take the clock ticks processor time is counted in.
    const struct {
        const char *name;
        void (*spend)();
    } cases[] = {{"asleep", sleep_a_while}, {"busy", keep_the_processor_busy}};
    for (const auto &[name, spend] : cases) {
        const std::uint64_t waits = thread_waits();
        const std::uint64_t wall = wall_milliseconds();
        const std::uint64_t processor = processor_milliseconds();
        spend();
        const auto off_processor =
            static_cast<double>(wall_milliseconds() - wall) - static_cast<double>(processor_milliseconds() - processor);
        EXPECT_NEAR(static_cast<double>(thread_waits() - waits), off_processor, 40.0) << name;
    }
}

} // namespace
