// How long a thread waits for the file system on Windows: its time off the
// processor, its wall time less its processor time, in whole milliseconds.
// Windows keeps no count of a thread's voluntary switches.

#include "platform/thread_waits.h"

#include "platform/windows/windows_api.h"

#include <algorithm>

namespace {

constexpr std::uint64_t MICROSECONDS_PER_SECOND = 1000000;
constexpr std::uint64_t MICROSECONDS_PER_MILLISECOND = 1000;
constexpr std::uint64_t FILE_TIME_UNITS_PER_MICROSECOND = 10;

// The system counts a thread's processor time in whole clock ticks (10 to 16
// ms), so wall time less processor time, read twice, can seem to fall by up to
// a tick: the time given is the highest seen on the thread, in microseconds.
thread_local std::uint64_t highest_off_processor = 0;

std::uint64_t microseconds_of(const FILETIME &time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) /
           FILE_TIME_UNITS_PER_MICROSECOND;
}

} // namespace

std::uint64_t thread_waits()
{
    FILETIME created, exited, kernel, user;
    LARGE_INTEGER counter, frequency;
    if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user) && QueryPerformanceCounter(&counter) &&
        QueryPerformanceFrequency(&frequency)) {
        const auto ticks = static_cast<std::uint64_t>(counter.QuadPart);
        const auto per_second = static_cast<std::uint64_t>(frequency.QuadPart);
        const std::uint64_t wall =
            ticks / per_second * MICROSECONDS_PER_SECOND + ticks % per_second * MICROSECONDS_PER_SECOND / per_second;
        const std::uint64_t processor = microseconds_of(kernel) + microseconds_of(user);
        if (wall > processor)
            highest_off_processor = std::max(highest_off_processor, wall - processor);
    }
    return highest_off_processor / MICROSECONDS_PER_MILLISECOND;
}
