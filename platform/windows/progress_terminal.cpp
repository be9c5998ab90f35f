#include "platform/progress_terminal.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

namespace {

constexpr unsigned USUAL_WIDTH = 80;
// Room for a line as wide as any console window is.
constexpr std::size_t MOST_UNITS = 4096;

// The line and its path are static: the thread needs little beyond the system's calls.
constexpr SIZE_T PROGRESS_STACK_SIZE = 256 * 1024;

DWORD WINAPI run_body(void *body)
{
    reinterpret_cast<void (*)()>(body)();
    return 0;
}

bool is_console(DWORD handle)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(handle), &mode) != 0;
}

} // namespace

bool progress_terminal_wanted()
{
    return is_console(STD_ERROR_HANDLE) && !is_console(STD_OUTPUT_HANDLE);
}

unsigned progress_terminal_width()
{
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &screen))
        return USUAL_WIDTH;
    const int width = screen.srWindow.Right - screen.srWindow.Left + 1;
    return width > 0 ? static_cast<unsigned>(width) : USUAL_WIDTH;
}

void write_progress_terminal(const char *text, std::size_t length)
{
    // In the console's own units, so that every character of a path shows whatever its code page.
    wchar_t units[MOST_UNITS];
    const std::size_t count = utf8_to_utf16(text, length, units, MOST_UNITS);
    if (count > MOST_UNITS)
        return;
    DWORD written = 0;
    // A line the console did not take is only a line of progress: nothing to report.
    WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), units, static_cast<DWORD>(count), &written, nullptr);
}

bool start_progress_thread(void (*body)())
{
    const HANDLE thread = CreateThread(nullptr, PROGRESS_STACK_SIZE, run_body, reinterpret_cast<void *>(body),
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        return false;
    CloseHandle(thread);
    return true;
}
