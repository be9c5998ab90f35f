// The walk recurses once per directory level, so its stack is sized from the
// deepest chain of directories the path limit allows rather than taken from
// ulimit -s, which may be far smaller. When no thread can be started (ulimit -u,
// no memory for the thread), the walk gets a stack of the same size mapped here
// and entered with swapcontext on the calling thread.

#include "platform/walk_thread.h"

#include "platform/path_form.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// Each level needs a few hundred bytes (its find buffer and list head); the
// margin covers builds with sanitizers, whose frames are several times larger.
constexpr std::size_t STACK_PER_LEVEL = 4096;
constexpr std::size_t DEEPEST_WALK = MAX_DIRECTORY_PATH_LENGTH / 2;
// The row writer and the C library at the bottom of the deepest walk.
constexpr std::size_t STACK_BASE = 1024 * 1024;
constexpr std::size_t WALK_STACK_SIZE = STACK_BASE + DEEPEST_WALK * STACK_PER_LEVEL;

struct WalkJob {
    void (*body)(void *);
    void *argument;
};

void *run_job(void *job)
{
    const auto *walk = static_cast<const WalkJob *>(job);
    walk->body(walk->argument);
    return nullptr;
}

bool run_on_own_thread(WalkJob &job)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, WALK_STACK_SIZE) == 0 &&
                         pthread_create(&thread, &attributes, run_job, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}

// makecontext passes only int arguments; the job on the mapped stack waits here.
WalkJob *mapped_job = nullptr;

void run_mapped_job()
{
    run_job(mapped_job);
}

bool run_on_mapped_stack(WalkJob &job)
{
    // One page below the stack stays inaccessible, so an overrun faults rather than writes elsewhere.
    const auto guard = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void *const mapping = mmap(nullptr, guard + WALK_STACK_SIZE, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return false;
    ucontext_t caller;
    ucontext_t walk;
    const bool ready = mprotect(mapping, guard, PROT_NONE) == 0 && getcontext(&walk) == 0;
    if (ready) {
        walk.uc_stack.ss_sp = static_cast<char *>(mapping) + guard;
        walk.uc_stack.ss_size = WALK_STACK_SIZE;
        walk.uc_link = &caller;
        mapped_job = &job;
        makecontext(&walk, run_mapped_job, 0);
        swapcontext(&caller, &walk);
        mapped_job = nullptr;
    }
    munmap(mapping, guard + WALK_STACK_SIZE);
    return ready;
}

} // namespace

bool run_on_walk_thread(void (*body)(void *), void *argument)
{
    // The threads below allocate little (a record per open directory): sharing
    // one arena keeps each of them from touching heap pages of its own.
    mallopt(M_ARENA_MAX, 1);
    WalkJob job{body, argument};
    return run_on_own_thread(job) || run_on_mapped_stack(job);
}
