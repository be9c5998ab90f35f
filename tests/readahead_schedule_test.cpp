// The read-ahead's schedule must stay in the walk's order while listings end
// in any order: a child predicted late goes behind everything already
// predicted below its earlier siblings. Anything out of place makes the walk
// drop every prediction and list on its own.

#include "platform/posix/readahead_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using read_ahead::Job;

std::string schedule_names()
{
    std::string names;
    for (const Job *job = read_ahead::schedule_head; job != nullptr; job = job->next)
        names += std::string(names.empty() ? "" : " ") + job->name;
    return names;
}

// Predicts name below parent, as a listing of parent does, and gives its job.
Job *predict(Job *parent, const char *name)
{
    read_ahead::schedule_child(parent, name);
    return parent->last_child;
}

void forget(Job *taken)
{
    read_ahead::drop_predictions();
    taken->taken = false;
    read_ahead::release_job_if_unused(taken);
}

class ReadAheadSchedule : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { pthread_mutex_lock(&read_ahead::lock); }
    void TearDown() override
    {
        ASSERT_EQ(read_ahead::schedule_head, nullptr);
        pthread_mutex_unlock(&read_ahead::lock);
    }
};

// A directory J with subdirectories A and B, and X after it. A worker lists A,
// and A's first child, before J's listing gets to B. With the parameter set the
// walk has taken J already (it lists J itself); otherwise J still waits in the schedule.
TEST_P(ReadAheadSchedule, LateSiblingGoesBehindWhatWasPredictedBelowItsElders)
{
    const bool walk_lists_j = GetParam();
    Job *start = read_ahead::new_job(nullptr, "", 0);
    ASSERT_NE(start, nullptr);
    start->taken = true;
    Job *j = predict(start, "J");
    predict(start, "X");
    if (walk_lists_j) {
        read_ahead::unschedule(j);
        j->taken = true;
    }

    Job *a = predict(j, "A");
    Job *a1 = predict(a, "a1");
    predict(a1, "a11");
    predict(a, "a2");
    predict(j, "B");
    predict(j, "C");

    EXPECT_EQ(schedule_names(), walk_lists_j ? "A a1 a11 a2 B C X" : "J A a1 a11 a2 B C X");
    if (walk_lists_j)
        forget(j);
    forget(start);
}

INSTANTIATE_TEST_SUITE_P(JobListedByTheWalkOrAhead, ReadAheadSchedule, testing::Bool());

} // namespace
