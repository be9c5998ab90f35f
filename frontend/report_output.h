#pragma once
// Writing the report to standard output, one text per write. When a write
// fails the program ends at once: one line on standard error (none when the
// reader has gone), exit status 1.

#include "frontend/byte_total.h"

#include <cstdint>
#include <initializer_list>

void write_banner();
void write_table_header();

// The row of a searched directory: its subtree's bytes in MB, the entries
// directly in it and its path, shortened for the path column.
void write_directory_row(const char *path, ByteTotal bytes, std::int64_t entries);

// The message for a directory that cannot be searched, with its full path given
// in pieces written one after the other (the path may be longer than any buffer).
void write_invalid_directory(std::initializer_list<const char *> path_pieces);

void write_closing_separator();
void write_total_line(std::int64_t entries);

// Ends the program when memory for the walk runs out, rather than leaving a
// directory out of the report unnoticed: one line on standard error, exit status 1.
[[noreturn]] void abandon_walk_out_of_memory();
