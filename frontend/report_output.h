#pragma once
// Writing the report to standard output, one text per write. When a write
// fails the program ends at once: one line on standard error (none when the
// reader has gone), exit status 1.

#include "frontend/byte_total.h"
#include "platform/path_form.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

void write_banner();
void write_table_header();

// Room for a row or an invalid-directory message, whose path may be a full
// path buffer and a name beyond it.
inline constexpr std::size_t REPORT_TEXT_SIZE = 2 * PATH_BUFFER_SIZE + 128;

// The row of a searched directory: its subtree's bytes in MB, the entries
// directly in it and its path, shortened for the path column. Gives its length.
std::size_t format_directory_row(char (&text)[REPORT_TEXT_SIZE], const char *path, ByteTotal bytes,
                                 std::int64_t entries);

// The message for a directory that cannot be searched, with its full path given
// in pieces one after the other (together at most a path buffer and a name).
std::size_t format_invalid_directory(char (&text)[REPORT_TEXT_SIZE], std::initializer_list<const char *> path_pieces);
// The same message written at once, for a path of any length (the start path as given).
void write_invalid_directory(std::initializer_list<const char *> path_pieces);

// Writes a text of the report as it stands.
void write_report_text(const char *text, std::size_t length);

void write_closing_separator();
void write_total_line(std::int64_t entries);

// Ends the program when memory for the walk runs out, rather than leaving a
// directory out of the report unnoticed: one line on standard error, exit status 1.
[[noreturn]] void abandon_walk_out_of_memory();
