#include "frontend/report_output.h"

#include "frontend/display_path.h"
#include "frontend/megabytes_text.h"
#include "frontend/progress_line.h"
#include "frontend/report_texts.h"
#include "platform/path_form.h"
#include "platform/standard_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A report nobody can receive is not walked to its end: the first write that
// fails ends the program. A reader that went away early (a closed pipe) is no
// error worth a message. Nothing is left in a buffer, and no destructor is run
// while the walk may still be under way.
[[noreturn]] void abandon_report(int error)
{
    erase_progress_line();
    if (error != EPIPE)
        std::fprintf(stderr, "dirstat: write error: %s\n", std::strerror(error));
    std::_Exit(1);
}

template <std::size_t N>
void write_fixed(const FixedText<N> &fixed)
{
    write_report_text(fixed.chars, fixed.length);
}

// Appends text at out, but with control characters shown as '?', until text
// or the room up to end runs out; gives the new end of out and moves text on.
char *append_masked(char *out, const char *end, const char *&text)
{
    while (*text != '\0' && out < end) {
        const std::size_t control = control_character_length(text);
        *out++ = control == 0 ? *text : '?';
        text += control == 0 ? 1 : control;
    }
    return out;
}

template <std::size_t N>
char *append_fixed(char *out, const FixedText<N> &fixed)
{
    std::memcpy(out, fixed.chars, fixed.length);
    return out + fixed.length;
}

// Writes a path of any length as it is, but with control characters shown as '?'.
void write_masked(const char *text)
{
    char chunk[512];
    while (*text != '\0') {
        const char *const out = append_masked(chunk, chunk + sizeof chunk, text);
        write_report_text(chunk, static_cast<std::size_t>(out - chunk));
    }
}

} // namespace

void write_report_text(const char *text, std::size_t length)
{
    const int error = write_standard_output(text, length);
    if (error != 0)
        abandon_report(error);
}

void write_banner()
{
    write_fixed(BANNER);
}

void write_table_header()
{
    write_fixed(TABLE_HEADER);
}

std::size_t format_directory_row(char (&text)[REPORT_TEXT_SIZE], const char *path, ByteTotal bytes,
                                 std::int64_t entries)
{
    char display[PATH_BUFFER_SIZE];
    const std::size_t path_length = std::min(std::strlen(path), sizeof display - 1);
    std::memcpy(display, path, path_length);
    display[path_length] = '\0';
    // Masking replaces single bytes that are never separators, so it may follow the shortening.
    shorten_display_path(display, DISPLAY_PATH_LIMIT);
    mask_control_characters(display);
    char megabytes[MEGABYTES_TEXT_SIZE];
    format_megabytes(bytes, megabytes);
    const int length = std::snprintf(text, sizeof text, ROW_FORMAT.chars, megabytes, entries, display);
    return static_cast<std::size_t>(length);
}

std::size_t format_invalid_directory(char (&text)[REPORT_TEXT_SIZE], std::initializer_list<const char *> path_pieces)
{
    char *out = append_fixed(text, INVALID_DIRECTORY_OPENING);
    // Masking never lengthens a path, and the pieces are a path buffer and a name at most.
    const char *const path_end = text + sizeof text - INVALID_DIRECTORY_CLOSING.length;
    for (const char *piece : path_pieces)
        out = append_masked(out, path_end, piece);
    out = append_fixed(out, INVALID_DIRECTORY_CLOSING);
    return static_cast<std::size_t>(out - text);
}

void write_invalid_directory(std::initializer_list<const char *> path_pieces)
{
    write_fixed(INVALID_DIRECTORY_OPENING);
    for (const char *piece : path_pieces)
        write_masked(piece);
    write_fixed(INVALID_DIRECTORY_CLOSING);
}

void write_closing_separator()
{
    write_fixed(CLOSING_SEPARATOR);
}

void write_total_line(std::int64_t entries)
{
    char line[TOTAL_LINE_FORMAT.length + 32];
    const int length = std::snprintf(line, sizeof line, TOTAL_LINE_FORMAT.chars, entries);
    write_report_text(line, static_cast<std::size_t>(length));
}

void abandon_walk_out_of_memory()
{
    erase_progress_line();
    std::fputs("dirstat: out of memory; the report is incomplete\n", stderr);
    std::_Exit(1);
}
