// The walk recurses once per directory level, so its stack is sized from the
// deepest chain of directories the path limit allows rather than taken from
// ulimit -s, which may be far smaller.

#include "platform/walk_thread.h"

#include "platform/path_form.h"

#include <pthread.h>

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

} // namespace

bool run_on_walk_thread(void (*body)(void *), void *argument)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    WalkJob job{body, argument};
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, WALK_STACK_SIZE) == 0 &&
                         pthread_create(&thread, &attributes, run_job, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}
