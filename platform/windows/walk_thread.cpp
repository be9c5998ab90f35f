// The walkers' threads on Windows. A new thread's stack is 1 MiB unless asked
// otherwise, far less than the deepest walk needs; the size asked for here is
// only reserved address space, taken up page by page as the walk goes down.
// A thread fails to start only when that reservation or the thread's own memory
// cannot be had; a fiber would need the same reservation, so there is no second
// way here and the caller stops with the out-of-memory message.

#include "platform/walk_thread.h"

#include "platform/path_form.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <process.h>
#include <windows.h>

namespace {

// Stack per level of the walk: walk_directory, walk_first_subdir and
// walk_subdirectory measure 560 bytes together (g++ 12, -O3, -fstack-usage;
// 576 unoptimised or with the test build's bounds checks), with room to spare.
constexpr std::size_t STACK_PER_LEVEL = 1024;
// What the deepest level calls on top: the listing, the row and its conversion for output.
constexpr std::size_t STACK_ABOVE_DEEPEST = 2 * PATH_BUFFER_SIZE + 1024 * 1024;
constexpr std::size_t WALK_STACK_SIZE = WALKER_STACK_LEVELS * STACK_PER_LEVEL + STACK_ABOVE_DEEPEST;
static_assert(WALK_STACK_SIZE <= UINT_MAX, "the thread call takes the size as unsigned");

struct WalkCall {
    void (*body)(void *);
    void *argument;
};

struct WalkerStart {
    void (*body)(std::size_t);
    std::size_t slot;
};

HANDLE walker_threads[MAX_WALKERS];
WalkerStart walker_starts[MAX_WALKERS];

unsigned __stdcall run_walk(void *call)
{
    const auto *walk = static_cast<const WalkCall *>(call);
    walk->body(walk->argument);
    return 0;
}

unsigned __stdcall run_walker(void *start)
{
    const auto *walker = static_cast<const WalkerStart *>(start);
    walker->body(walker->slot);
    return 0;
}

// A thread running run(argument) on a walker's stack, or nullptr when none starts.
HANDLE start_thread(unsigned(__stdcall *run)(void *), void *argument)
{
    const std::uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(WALK_STACK_SIZE), run, argument,
                                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    return reinterpret_cast<HANDLE>(thread);
}

void join(HANDLE thread)
{
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

} // namespace

bool run_on_walk_thread(void (*body)(void *), void *argument)
{
    WalkCall call{body, argument};
    const HANDLE thread = start_thread(run_walk, &call);
    if (thread == nullptr)
        return false;
    join(thread);
    return true;
}

bool start_walker_thread(std::size_t slot, void (*body)(std::size_t slot))
{
    walker_starts[slot] = {body, slot};
    walker_threads[slot] = start_thread(run_walker, &walker_starts[slot]);
    return walker_threads[slot] != nullptr;
}

void join_walker_thread(std::size_t slot)
{
    join(walker_threads[slot]);
}

std::size_t processor_count()
{
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0)
        return static_cast<std::size_t>(std::popcount(process_mask));
    // A process whose threads span processor groups has no mask of one group.
    const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return active > 0 ? active : 1;
}
