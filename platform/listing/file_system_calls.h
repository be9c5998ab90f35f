#pragma once
// Marks a call to the file system, so that its waits count (platform/file_system_waits.h).

#include <chrono>
#include <cstdint>

namespace listing {

class FileSystemCall {
public:
    FileSystemCall();
    ~FileSystemCall();
    FileSystemCall(const FileSystemCall &) = delete;
    FileSystemCall &operator=(const FileSystemCall &) = delete;

private:
    bool counted;
    std::uint64_t waits_before;
    std::chrono::steady_clock::time_point started;
};

} // namespace listing
