// Preloaded into a program (LD_PRELOAD), fails one allocation of the C
// library (malloc, calloc or realloc), as when memory runs out at that moment:
// the Nth, counted over all threads.
//
// Environment: FAIL_ALLOCATION_AT (N, from 1; none fails when 0 or unset),
// FAIL_ALLOCATION_COUNT (a file that gets the number of allocations made
// written to it at a normal exit).

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" void *__libc_malloc(std::size_t size);
extern "C" void *__libc_calloc(std::size_t count, std::size_t size);
extern "C" void *__libc_realloc(void *old, std::size_t size);

namespace {

std::atomic<unsigned long> allocations{0};

// Whether this allocation is the one to fail; sets errno when it is.
bool fails()
{
    // getenv allocates nothing, so it may be asked from inside malloc.
    static const unsigned long fail_at = [] {
        const char *text = std::getenv("FAIL_ALLOCATION_AT");
        return text != nullptr ? std::strtoul(text, nullptr, 10) : 0UL;
    }();
    if (allocations.fetch_add(1) + 1 != fail_at)
        return false;
    errno = ENOMEM;
    return true;
}

[[gnu::destructor]] void write_count()
{
    const char *path = std::getenv("FAIL_ALLOCATION_COUNT");
    if (path == nullptr)
        return;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lu\n", allocations.load());
    const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    if (write(file, text, static_cast<std::size_t>(length)) < 0)
        std::perror(path);
    close(file);
}

} // namespace

extern "C" void *malloc(std::size_t size)
{
    return fails() ? nullptr : __libc_malloc(size);
}

extern "C" void *calloc(std::size_t count, std::size_t size)
{
    return fails() ? nullptr : __libc_calloc(count, size);
}

extern "C" void *realloc(void *old, std::size_t size)
{
    return fails() ? nullptr : __libc_realloc(old, size);
}
