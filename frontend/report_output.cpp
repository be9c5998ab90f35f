#include "frontend/report_output.h"

#include "frontend/display_path.h"
#include "frontend/megabytes_text.h"
#include "frontend/report_texts.h"
#include "platform/path_form.h"
#include "platform/standard_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Room for a row: the longest display path and the widest numbers.
constexpr std::size_t ROW_BUFFER_SIZE = PATH_BUFFER_SIZE + 128;

// A report nobody can receive is not walked to its end: the first write that
// fails ends the program. A reader that went away early (a closed pipe) is no
// error worth a message. Nothing is left in a buffer, and no destructor is run
// while the walk may still be under way.
[[noreturn]] void abandon_report(int error)
{
    if (error != EPIPE)
        std::fprintf(stderr, "dirstat: write error: %s\n", std::strerror(error));
    std::_Exit(1);
}

void write_text(const char *text, std::size_t length)
{
    const int error = write_standard_output(text, length);
    if (error != 0)
        abandon_report(error);
}

template <std::size_t N>
void write_fixed(const FixedText<N> &fixed)
{
    write_text(fixed.chars, fixed.length);
}

// Writes a path as it is, but with control characters shown as '?'.
void write_masked(const char *text)
{
    while (*text != '\0') {
        const char *plain_end = text;
        while (*plain_end != '\0' && control_character_length(plain_end) == 0)
            ++plain_end;
        write_text(text, static_cast<std::size_t>(plain_end - text));
        if (*plain_end == '\0')
            return;
        write_text("?", 1);
        text = plain_end + control_character_length(plain_end);
    }
}

} // namespace

void write_banner()
{
    write_fixed(BANNER);
}

void write_table_header()
{
    write_fixed(TABLE_HEADER);
}

void write_directory_row(const char *path, ByteTotal bytes, std::int64_t entries)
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
    char row[ROW_BUFFER_SIZE];
    const int length = std::snprintf(row, sizeof row, ROW_FORMAT.chars, megabytes, entries, display);
    write_text(row, static_cast<std::size_t>(length));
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
    write_text(line, static_cast<std::size_t>(length));
}

void abandon_walk_out_of_memory()
{
    std::fputs("dirstat: out of memory; the report is incomplete\n", stderr);
    std::_Exit(1);
}
