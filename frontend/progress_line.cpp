#include "frontend/progress_line.h"

#include "frontend/display_path.h"
#include "frontend/progress_text.h"
#include "platform/progress_terminal.h"
#include "tree/walk_progress.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// A walk that ends sooner shows nothing; then at most ten lines a second.
constexpr std::chrono::milliseconds FIRST_DRAW{1000};
constexpr std::chrono::milliseconds REDRAW{100};
// Past this, the spaces that wipe out a longer line before are left out.
constexpr std::size_t MOST_PADDING = 1024;

std::mutex line_lock; // guards what follows and the terminal's line
std::condition_variable line_changed;
bool started = false;
bool ending = false;   // the walk is over
bool finished = false; // the thread draws no more
bool erased = false;   // a message follows: nothing is drawn again
std::size_t drawn_columns = 0;
// The thread's own: static, so that its stack stays small.
char walked_path[PATH_BUFFER_SIZE];
char line[PROGRESS_TEXT_SIZE];
char text[1 + PROGRESS_TEXT_SIZE + MOST_PADDING];

void erase_drawn_line()
{
    if (drawn_columns == 0)
        return;
    const std::size_t padding = drawn_columns < MOST_PADDING ? drawn_columns : MOST_PADDING;
    text[0] = '\r';
    std::memset(text + 1, ' ', padding);
    text[1 + padding] = '\r';
    write_progress_terminal(text, padding + 2);
    drawn_columns = 0;
}

void draw()
{
    const WalkProgress progress = walk_progress_so_far(walked_path);
    ask_for_walked_path();
    const std::size_t length = format_progress_text(line, progress_terminal_width(), progress, walked_path);
    line[length] = '\0';
    const std::size_t columns = display_characters(line);
    // Spaces over what is left of a longer line before.
    std::size_t padding = drawn_columns > columns ? drawn_columns - columns : 0;
    padding = padding < MOST_PADDING ? padding : MOST_PADDING;
    text[0] = '\r';
    std::memcpy(text + 1, line, length);
    std::memset(text + 1 + length, ' ', padding);
    write_progress_terminal(text, 1 + length + padding);
    drawn_columns = columns;
}

void keep_line_up_to_date()
{
    std::unique_lock<std::mutex> held(line_lock);
    auto walk_over = [] { return ending; };
    if (!line_changed.wait_for(held, FIRST_DRAW, walk_over)) {
        do {
            if (!erased)
                draw();
        } while (!line_changed.wait_for(held, REDRAW, walk_over));
    }
    finished = true;
    line_changed.notify_all();
}

} // namespace

void start_progress_line()
{
    if (!progress_terminal_wanted())
        return;
    count_walk_progress();
    ask_for_walked_path();
    const std::lock_guard<std::mutex> held(line_lock);
    started = start_progress_thread(keep_line_up_to_date);
}

void end_progress_line()
{
    std::unique_lock<std::mutex> held(line_lock);
    if (!started)
        return;
    ending = true;
    line_changed.notify_all();
    line_changed.wait(held, [] { return finished; });
    erase_drawn_line();
}

void erase_progress_line()
{
    const std::lock_guard<std::mutex> held(line_lock);
    erase_drawn_line();
    erased = true;
}
