#include "platform/listing/file_system_calls.h"

#include "platform/file_system_waits.h"
#include "platform/thread_waits.h"


namespace {

constexpr std::uint64_t NOT_COUNTED = UINT64_MAX;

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
    : waits_before(counting ? thread_waits() : NOT_COUNTED)
{
}

FileSystemCall::~FileSystemCall()
{
    if (waits_before != NOT_COUNTED)
        waits += thread_waits() - waits_before;
}

} // namespace listing
