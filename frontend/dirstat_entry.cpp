#include "frontend/dirstat_entry.h"

#include "frontend/report_output.h"
#include "frontend/start_path.h"
#include "tree/walk_directory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int run_dirstat(int argc, const char *const *argv)
{
    // Unbuffered, so that each row shows as soon as its directory is done.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    write_banner();
    write_table_header();

    char start_path[PATH_BUFFER_SIZE] = "";
    if (settle_start_path(start_path, argc, argv))
        walk_directory(start_path);
    else
        write_invalid_directory({argv[1], missing_final_separator(argv[1])});

    write_closing_separator();
    write_total_line(total_entries);

    const int write_error = report_write_error();
    if (write_error == 0)
        return 0;
    // A reader that went away early (a closed pipe) is no error worth a message.
    if (write_error != EPIPE)
        std::fprintf(stderr, "dirstat: write error: %s\n", std::strerror(write_error));
    return 1;
}
