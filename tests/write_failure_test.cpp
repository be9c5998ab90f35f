// A report that nobody can receive is not walked to its end: the first write
// that fails ends the program, with one line on standard error (none when the
// reader has gone) and status 1.

#include "frontend/dirstat_entry.h"
#include "tests/fake_platform.h"
#include "tree/walkers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const char *const ARGV[] = {"dirstat", "/T"};

void add_tree()
{
    fake_reset();
    fake_add_directory("/T/", with_dot_entries({fake_directory("A"), fake_directory("B")}));
    fake_add_directory("/T/A/", with_dot_entries({}));
    fake_add_directory("/T/B/", with_dot_entries({}));
}

// The bytes before the first row: banner and table header.
long bytes_before_first_row()
{
    add_tree();
    testing::internal::CaptureStdout();
    run_dirstat(2, ARGV);
    return static_cast<long>(testing::internal::GetCapturedStdout().find("\n      0.00"));
}

// Standard output becomes a file that takes the banner and the header, but not the first row.
void output_full_after_header(long room)
{
    std::FILE *file = std::tmpfile();
    dup2(fileno(file), STDOUT_FILENO);
    const rlimit limit{static_cast<rlim_t>(room), static_cast<rlim_t>(room)};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
}

void output_to_full_device()
{
    dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
}

void output_to_pipe_without_reader()
{
    int ends[2];
    if (pipe(ends) != 0)
        return;
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
    std::signal(SIGPIPE, SIG_IGN);
}

TEST(WriteFailure, EndsTheWalkAtTheFirstFailedWrite)
{
    const long room = bytes_before_first_row();
    ASSERT_GT(room, 0);

    add_tree();
    // One walker: the searches that follow its failed write would otherwise be
    // whatever other walkers took meanwhile.
    EXPECT_EXIT(
        {
            set_walker_counts(1, 1);
            output_full_after_header(room);
            fake_announce_searches();
            run_dirstat(2, ARGV);
        },
        testing::ExitedWithCode(1),
        "^search /T/\\*\\.\\*\nsearch /T/A/\\*\\.\\*\ndirstat: write error: File too large\n$");
    // Several: the program still ends at the first failed write, with the message and status 1.
    EXPECT_EXIT(
        {
            set_walker_counts(4, 4);
            output_full_after_header(room);
            run_dirstat(2, ARGV);
        },
        testing::ExitedWithCode(1), "^dirstat: write error: File too large\n$");

    EXPECT_EXIT(
        {
            output_to_full_device();
            fake_announce_searches();
            run_dirstat(2, ARGV);
        },
        testing::ExitedWithCode(1), "^dirstat: write error: No space left on device\n$");

    // A reader that went away is told nothing; with SIGPIPE ignored the program still stops.
    EXPECT_EXIT(
        {
            output_to_pipe_without_reader();
            fake_announce_searches();
            run_dirstat(2, ARGV);
        },
        testing::ExitedWithCode(1), "^$");
}

} // namespace
