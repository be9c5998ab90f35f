#include "frontend/dirstat_entry.h"

#include "frontend/progress_line.h"
#include "frontend/report_output.h"
#include "frontend/start_path.h"
#include "platform/walk_thread.h"
#include "tree/walk_directory.h"
#include "tree/walkers.h"

#include <cstdio>

namespace {

void walk_from_start_path(void *start_path)
{
    walk_tree(*static_cast<char(*)[PATH_BUFFER_SIZE]>(start_path));
}

} // namespace

int run_dirstat(int argc, const char *const *argv)
{
    // Unbuffered, so that each row shows as soon as its directory is done.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    write_banner();
    write_table_header();

    char start_path[PATH_BUFFER_SIZE] = "";
    if (!settle_start_path(start_path, argc, argv)) {
        write_invalid_directory({argv[1], missing_final_separator(argv[1])});
    } else {
        start_progress_line();
        if (!run_on_walk_thread(walk_from_start_path, &start_path))
            // The process's own stack may be too small for a deep tree: stopping beats a crash half-way.
            abandon_walk_out_of_memory();
        end_progress_line();
    }

    write_closing_separator();
    write_total_line(total_entries);
    return 0;
}
