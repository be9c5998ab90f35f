#include "platform/listing/file_system_calls.h"

#include "platform/file_system_waits.h"
#include "platform/thread_waits.h"

namespace {

// A call that gave up the processor and took this long waited for the file
// system: a cold block or a network round trip takes longer, while a page
// touched the first time, or a lock in the kernel that another thread held for
// a moment, makes a cached call give up the processor for a few microseconds.
constexpr std::chrono::microseconds WAITED_AT_LEAST{50};

thread_local bool counting = false;
thread_local std::uint64_t waits = 0;

} // namespace

std::uint64_t file_system_waits()
{
    return waits;
}

void count_file_system_waits(bool on)
{
    counting = on;
}

namespace listing {

FileSystemCall::FileSystemCall()
    : counted(counting), waits_before(counted ? thread_waits() : 0),
      started(counted ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{})
{
}

FileSystemCall::~FileSystemCall()
{
    if (counted && thread_waits() != waits_before && std::chrono::steady_clock::now() - started >= WAITED_AT_LEAST)
        ++waits;
}

} // namespace listing
