// The read-ahead's threads on Windows, and how long they wait for the file
// system: a thread's time off the processor, its wall time less its processor
// time. Windows keeps no count of a thread's voluntary switches.

#include "platform/readahead/directory_lister.h"

#include "platform/windows/windows_api.h"

#include <algorithm>
#include <cstdint>
#include <process.h>

namespace read_ahead {

// Microseconds: a listing kept off the processor for a millisecond waited for the file system.
const std::uint64_t WAITS_OF_A_WAITING_LISTING = 1000;

std::size_t read_ahead_thread_limit()
{
    return READ_AHEAD_THREADS_FOR_ONE_CLIENT;
}

namespace {

// Workers list one batch at a time and do not recurse; the size is only reserved address space.
constexpr unsigned WORKER_STACK_SIZE = 256 * 1024;
constexpr std::uint64_t MICROSECONDS = 1000000;
constexpr std::uint64_t FILE_TIME_UNITS_PER_MICROSECOND = 10;

struct ThreadStart {
    void (*body)(std::size_t);
    std::size_t slot;
};

HANDLE threads[MAX_READ_AHEAD_THREADS];
ThreadStart starts[MAX_READ_AHEAD_THREADS];

// The system counts a thread's processor time in whole clock ticks (10 to 16
// ms), so wall time less processor time, read twice, can seem to fall by up to
// a tick: the count given is the highest seen on the thread.
thread_local std::uint64_t highest_waits = 0;

unsigned __stdcall run(void *start)
{
    const auto *thread = static_cast<const ThreadStart *>(start);
    thread->body(thread->slot);
    return 0;
}

std::uint64_t microseconds_of(const FILETIME &time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) /
           FILE_TIME_UNITS_PER_MICROSECOND;
}

} // namespace

bool start_read_ahead_thread(std::size_t slot, void (*body)(std::size_t slot))
{
    starts[slot] = {body, slot};
    const std::uintptr_t thread =
        _beginthreadex(nullptr, WORKER_STACK_SIZE, run, &starts[slot], STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0)
        return false;
    threads[slot] = reinterpret_cast<HANDLE>(thread);
    return true;
}

void join_read_ahead_thread(std::size_t slot)
{
    WaitForSingleObject(threads[slot], INFINITE);
    CloseHandle(threads[slot]);
}

std::uint64_t thread_waits()
{
    FILETIME created, exited, kernel, user;
    LARGE_INTEGER counter, frequency;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user) ||
        !QueryPerformanceCounter(&counter) || !QueryPerformanceFrequency(&frequency))
        return highest_waits;
    const auto ticks = static_cast<std::uint64_t>(counter.QuadPart);
    const auto per_second = static_cast<std::uint64_t>(frequency.QuadPart);
    const std::uint64_t wall = ticks / per_second * MICROSECONDS + ticks % per_second * MICROSECONDS / per_second;
    const std::uint64_t processor = microseconds_of(kernel) + microseconds_of(user);
    if (wall > processor)
        highest_waits = std::max(highest_waits, wall - processor);
    return highest_waits;
}

} // namespace read_ahead
