// When no memory is left for a pending subdirectory the program must not leave
// it out unnoticed: it ends with a line on standard error and status 1.

#include "frontend/dirstat_entry.h"
#include "tests/fake_platform.h"

#include <gtest/gtest.h>

#include <new>

namespace {
// Set in the child of a death test only: every allocation that may fail then fails.
bool refuse_fallible_allocations = false;
} // namespace

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    if (refuse_fallible_allocations)
        return nullptr;
    return ::operator new(size);
}

namespace {

TEST(AllocationFailure, EndsWithAMessageAndStatusOne)
{
    fake_reset();
    fake_add_directory("/T/", with_dot_entries({fake_directory("UNTER"), fake_file("f", 1)}));
    fake_add_directory("/T/UNTER/", with_dot_entries({}));
    const char *argv[] = {"dirstat", "/T"};
    EXPECT_EXIT(
        {
            refuse_fallible_allocations = true;
            run_dirstat(2, argv);
        },
        testing::ExitedWithCode(1), "^dirstat: out of memory; the report is incomplete\n$");

    // With memory the same tree is reported in full.
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_dirstat(2, argv), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("│ /T/UNTER/"), std::string::npos);
}

// Out of memory in the listing layer is no unsearchable directory either.
TEST(AllocationFailure, InTheListingEndsWithAMessageAndStatusOne)
{
    fake_reset();
    fake_add_directory("/T/", with_dot_entries({fake_directory("UNTER"), fake_file("f", 1)}));
    fake_add_directory("/T/UNTER/", with_dot_entries({fake_file("g", 1)}));
    const char *argv[] = {"dirstat", "/T"};
    for (const std::size_t after : {std::size_t{0}, std::size_t{2}}) {
        fake_fail_listing("/T/UNTER/", after, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EXIT(run_dirstat(2, argv), testing::ExitedWithCode(1),
                    "^dirstat: out of memory; the report is incomplete\n$")
            << after;
    }
}

} // namespace
