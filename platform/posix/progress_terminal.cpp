#include "platform/progress_terminal.h"

#include <cerrno>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr unsigned USUAL_WIDTH = 80;
// The line and its path are static: the thread needs little beyond the C library's calls.
constexpr std::size_t PROGRESS_STACK_SIZE = 256 * 1024;

void *run_body(void *body)
{
    reinterpret_cast<void (*)()>(body)();
    return nullptr;
}

} // namespace

bool progress_terminal_wanted()
{
    return isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) == 0;
}

unsigned progress_terminal_width()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return USUAL_WIDTH;
    return size.ws_col;
}

void write_progress_terminal(const char *text, std::size_t length)
{
    // A line the terminal did not take is only a line of progress: nothing to report.
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

bool start_progress_thread(void (*body)())
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_t thread;
    const bool started = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                         pthread_attr_setstacksize(&attributes, PROGRESS_STACK_SIZE) == 0 &&
                         pthread_create(&thread, &attributes, run_body, reinterpret_cast<void *>(body)) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}
