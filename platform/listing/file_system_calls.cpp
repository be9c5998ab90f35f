#include "platform/listing/file_system_calls.h"

#include "platform/file_system_waits.h"
#include "platform/thread_waits.h"

#include <atomic>

namespace {

constexpr std::uint64_t NOT_COUNTED = UINT64_MAX;

std::atomic<bool> counting{false};
thread_local std::uint64_t waits = 0;

} // namespace

std::uint64_t file_system_waits()
{
    return waits;
}

void count_file_system_waits(bool on)
{
    counting.store(on, std::memory_order_relaxed);
}

namespace listing {

FileSystemCall::FileSystemCall()
    : waits_before(counting.load(std::memory_order_relaxed) ? thread_waits() : NOT_COUNTED)
{
}

FileSystemCall::~FileSystemCall()
{
    if (waits_before != NOT_COUNTED)
        waits += thread_waits() - waits_before;
}

} // namespace listing
