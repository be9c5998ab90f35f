// Preloaded into a program (LD_PRELOAD), fails a share of its directory opens
// with EMFILE or ENFILE, as when the process or the whole system runs out of
// descriptors at that moment. Directory opens are open, openat and the openat2
// system call (made through syscall) with O_DIRECTORY.
//
// Environment: FAIL_DIRECTORY_OPENS_PERCENT (the share, 0-100),
// FAIL_DIRECTORY_OPENS_SEED (which opens fail, for the same order of opens),
// FAIL_DIRECTORY_OPENS_MOST_IN_A_ROW (directory opens failed one after another
// at most, unlimited when 0: a shortage that passes), FAIL_DIRECTORY_OPENS_LOG
// (a file that gets "opens failed: N" appended at exit).

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<std::uint64_t> directory_opens{0};
std::atomic<std::uint64_t> failed_opens{0};
std::atomic<std::uint64_t> failed_in_a_row{0};

std::uint64_t setting(const char *name)
{
    const char *text = std::getenv(name);
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
}

// A well-mixed hash of a counter (splitmix64): any thread, no lock, the same
// answers for the same sequence of opens.
std::uint64_t mixed(std::uint64_t value)
{
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

// Whether a directory open with these flags is to fail; sets errno when it is.
bool fails(long flags)
{
    if ((flags & O_DIRECTORY) == 0)
        return false;
    static const std::uint64_t percent = setting("FAIL_DIRECTORY_OPENS_PERCENT");
    static const std::uint64_t seed = setting("FAIL_DIRECTORY_OPENS_SEED");
    static const std::uint64_t most_in_a_row = setting("FAIL_DIRECTORY_OPENS_MOST_IN_A_ROW");
    const std::uint64_t draw = mixed(seed * 0x100000001B3ULL + directory_opens.fetch_add(1));
    if (draw % 100 >= percent || (most_in_a_row > 0 && failed_in_a_row.fetch_add(1) >= most_in_a_row)) {
        failed_in_a_row.store(0);
        return false;
    }
    failed_opens.fetch_add(1);
    errno = (draw >> 32) % 2 == 0 ? EMFILE : ENFILE;
    return true;
}

template <typename Function> Function next_definition(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The mode argument is there only when a file may be created.
mode_t mode_of(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

__attribute__((destructor)) void write_log()
{
    const char *log = std::getenv("FAIL_DIRECTORY_OPENS_LOG");
    if (log == nullptr)
        return;
    using OpenFunction = int (*)(const char *, int, ...);
    static const auto real_open = next_definition<OpenFunction>("open");
    const int descriptor = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return;
    char line[64];
    const int length =
        std::snprintf(line, sizeof line, "opens failed: %llu\n", static_cast<unsigned long long>(failed_opens.load()));
    if (write(descriptor, line, static_cast<std::size_t>(length)) < 0) {
        // Nothing to do: the test finds no line and says so.
    }
    close(descriptor);
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    static const auto real = next_definition<int (*)(const char *, int, ...)>("open");
    return fails(flags) ? -1 : real(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    static const auto real = next_definition<int (*)(const char *, int, ...)>("open64");
    return fails(flags) ? -1 : real(path, flags, mode);
}

int openat(int directory, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    static const auto real = next_definition<int (*)(int, const char *, int, ...)>("openat");
    return fails(flags) ? -1 : real(directory, path, flags, mode);
}

int openat64(int directory, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    static const auto real = next_definition<int (*)(int, const char *, int, ...)>("openat64");
    return fails(flags) ? -1 : real(directory, path, flags, mode);
}

long syscall(long number, ...) noexcept
{
    va_list arguments;
    va_start(arguments, number);
    long argument[6];
    for (long &each : argument)
        each = va_arg(arguments, long);
    va_end(arguments);
    if (number == SYS_openat2) {
        const auto *how = reinterpret_cast<const open_how *>(argument[2]);
        if (how != nullptr && fails(static_cast<long>(how->flags)))
            return -1;
    }
    static const auto real = next_definition<long (*)(long, ...)>("syscall");
    return real(number, argument[0], argument[1], argument[2], argument[3], argument[4], argument[5]);
}

} // extern "C"
