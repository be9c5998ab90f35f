#include "frontend/report_output.h"

#include "frontend/display_path.h"
#include "frontend/megabytes_text.h"
#include "frontend/report_texts.h"
#include "platform/path_form.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// errno of the first failed write to standard output; 0 while all went through.
int first_write_error = 0;

// Room for a row: the longest display path and the widest numbers.
constexpr std::size_t ROW_BUFFER_SIZE = PATH_BUFFER_SIZE + 128;

void write_text(const char *text, std::size_t length)
{
    if (std::fwrite(text, 1, length, stdout) != length && first_write_error == 0)
        first_write_error = errno != 0 ? errno : EIO;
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
        while (*plain_end != '\0' && !is_control_character(*plain_end))
            ++plain_end;
        write_text(text, static_cast<std::size_t>(plain_end - text));
        if (*plain_end == '\0')
            return;
        write_text("?", 1);
        text = plain_end + 1;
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

void write_directory_row(const char *path, std::uint64_t bytes, std::int64_t entries)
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

int report_write_error()
{
    return first_write_error;
}

void abandon_walk_out_of_memory()
{
    std::fputs("dirstat: out of memory; the report is incomplete\n", stderr);
    std::exit(1);
}
