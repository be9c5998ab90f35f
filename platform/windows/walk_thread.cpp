// The walk's thread on Windows. A new thread's stack is 1 MiB unless asked
// otherwise, far less than the deepest walk needs; the size asked for here is
// only reserved address space, taken up page by page as the walk goes down.
// A thread fails to start only when that reservation or the thread's own memory
// cannot be had; a fiber would need the same reservation, so there is no second
// way here and the caller stops with the out-of-memory message.

#include "platform/walk_thread.h"

#include "platform/path_form.h"

#include <cstdint>
#include <process.h>
#include <windows.h>

namespace {

// The deepest walk: one level per directory of a path of single-letter names
// ("X\" each) that fills a path buffer. (Windows itself stops a third of the
// way down, where the UTF-16 form reaches its limit.)
constexpr std::size_t DEEPEST_WALK = PATH_BUFFER_SIZE / 2;
// Stack per level of the walk: walk_directory with its find buffer measures
// 1,088 bytes (g++ 12, -O3, -fstack-usage; 1,168 unoptimised), with room to spare.
constexpr std::size_t STACK_PER_LEVEL = 1536;
// What the deepest level calls on top: the row and its conversion for output.
constexpr std::size_t STACK_ABOVE_DEEPEST = 2 * PATH_BUFFER_SIZE + 1024 * 1024;
constexpr std::size_t WALK_STACK_SIZE = DEEPEST_WALK * STACK_PER_LEVEL + STACK_ABOVE_DEEPEST;

struct WalkCall {
    void (*body)(void *);
    void *argument;
};

unsigned __stdcall run_walk(void *call)
{
    const auto *walk = static_cast<const WalkCall *>(call);
    walk->body(walk->argument);
    return 0;
}

} // namespace

bool run_on_walk_thread(void (*body)(void *), void *argument)
{
    WalkCall call{body, argument};
    const std::uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(WALK_STACK_SIZE), run_walk, &call,
                                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0)
        return false;
    const auto handle = reinterpret_cast<HANDLE>(thread);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    return true;
}
