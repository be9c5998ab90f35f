// The walk recurses once per directory level, so its stacks are sized from the
// deepest chain of directories the path limit allows rather than taken from
// ulimit -s, which may be far smaller. When no thread can be started (ulimit -u,
// no memory for the thread), the first walker gets a stack of the same size
// mapped here and entered with swapcontext on the calling thread, and walks alone.

#include "platform/walk_thread.h"

#include "platform/path_form.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// Each level needs a few hundred bytes (its find buffer and list head); the
// margin covers builds with sanitizers, whose frames are several times larger.
constexpr std::size_t STACK_PER_LEVEL = 4096;
// The row writer and the C library at the bottom of the deepest walk.
constexpr std::size_t STACK_BASE = 1024 * 1024;
// Only address space until the walk goes down: the pages are taken as it does.
constexpr std::size_t WALK_STACK_SIZE = STACK_BASE + WALKER_STACK_LEVELS * STACK_PER_LEVEL;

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

bool start_thread(pthread_t &thread, void *(*run)(void *), void *argument)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    const bool started = pthread_attr_setstacksize(&attributes, WALK_STACK_SIZE) == 0 &&
                         pthread_create(&thread, &attributes, run, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

bool run_on_own_thread(WalkJob &job)
{
    pthread_t thread;
    if (!start_thread(thread, run_job, &job))
        return false;
    pthread_join(thread, nullptr);
    return true;
}

struct WalkerStart {
    void (*body)(std::size_t);
    std::size_t slot;
};

pthread_t walker_threads[MAX_WALKERS];
WalkerStart walker_starts[MAX_WALKERS];

void *run_walker(void *start)
{
    const auto *walker = static_cast<const WalkerStart *>(start);
    walker->body(walker->slot);
    return nullptr;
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
    // The walkers allocate little (a node per subdirectory, a chunk of rows
    // now and then): sharing one arena keeps each from touching heap pages of its own.
    mallopt(M_ARENA_MAX, 1);
    WalkJob job{body, argument};
    return run_on_own_thread(job) || run_on_mapped_stack(job);
}

bool start_walker_thread(std::size_t slot, void (*body)(std::size_t slot))
{
    walker_starts[slot] = {body, slot};
    return start_thread(walker_threads[slot], run_walker, &walker_starts[slot]);
}

void join_walker_thread(std::size_t slot)
{
    pthread_join(walker_threads[slot], nullptr);
}

std::size_t processor_count()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    return static_cast<std::size_t>(CPU_COUNT(&allowed));
}
