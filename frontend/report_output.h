#pragma once
// Writing the report to standard output, one text per write.

#include <cstdint>
#include <initializer_list>

void write_banner();
void write_table_header();

// The row of a searched directory: its subtree's bytes in MB, the entries
// directly in it and its path, shortened for the path column.
void write_directory_row(const char *path, std::uint64_t bytes, std::int64_t entries);

// The message for a directory that cannot be searched, with its full path given
// in pieces written one after the other (the path may be longer than any buffer).
void write_invalid_directory(std::initializer_list<const char *> path_pieces);

void write_closing_separator();
void write_total_line(std::int64_t entries);

// The errno of the first write to standard output that failed, 0 while every
// write went through.
int report_write_error();

// Ends the program when memory for the walk runs out, rather than leaving a
// directory out of the report unnoticed: one line on standard error, exit status 1.
[[noreturn]] void abandon_walk_out_of_memory();
