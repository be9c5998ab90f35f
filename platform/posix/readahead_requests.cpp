// The walk's side of the read-ahead: it takes the schedule's first job when
// that is the directory it asks for, reads what a worker listed, or lists the
// directory itself and predicts its subdirectories for the workers.

#include "platform/posix/directory_entries.h"
#include "platform/posix/readahead.h"
#include "platform/posix/readahead_state.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

using read_ahead::Job;
using read_ahead::JobState;

namespace {

// The path the walk asked for last. The schedule's first job lies directly
// below a prefix of it as long as the walk keeps to the predicted order.
char last_request[PATH_BUFFER_SIZE];
std::size_t last_request_length = 0;

constexpr int JOB_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

bool is_requested(const Job &job, const char *directory, std::size_t length)
{
    return length == job.path_length && job.parent_path_length <= last_request_length &&
           std::memcmp(directory, last_request, job.parent_path_length) == 0 &&
           std::memcmp(directory + job.parent_path_length, job.name, job.name_length) == 0 &&
           directory[length - 1] == PATH_SEPARATOR;
}

class Locked {
public:
    Locked() { pthread_mutex_lock(&read_ahead::lock); }
    ~Locked() { read_ahead::unlock_and_close(); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

} // namespace
WalkRequest take_request(const char *directory, std::size_t length)
{
    read_ahead::start_workers();
    WalkRequest request{nullptr, false, -1, NO_ERROR};
    Job *parent = nullptr;
    int parent_directory = -1;
    {
        Locked locked;
        Job *job = read_ahead::schedule_head;
        if (job != nullptr && (!is_requested(*job, directory, length) || job->incomplete)) {
            read_ahead::drop_predictions();
            job = nullptr;
        }
        if (job != nullptr) {
            read_ahead::unschedule(job);
            job->taken = true;
            // Workers with nothing to do in the window go on once it has moved by half its length.
            if (++read_ahead::takes_since_wakeup >= read_ahead::SCHEDULE_WINDOW / 2) {
                read_ahead::takes_since_wakeup = 0;
                read_ahead::wake_all_workers();
            }
            // The worker of this job may now use the walk's reserve of chunks.
            read_ahead::wake_chunk_waiters();
            request.job = job;
            if (job->state != JobState::WAITING) {
                request.buffered = true;
            } else {
                job->state = JobState::DIRECT;
                parent = job->parent;
                if (parent != nullptr && parent->directory >= 0 && !job->by_path)
                    parent_directory = parent->directory;
                else if (parent != nullptr) {
                    job->parent = nullptr;
                    read_ahead::child_settled(parent);
                    parent = nullptr;
                }
            }
        }
    }
    std::memcpy(last_request, directory, length);
    last_request_length = length;
    if (parent != nullptr) {
        // The parent keeps its descriptor open until this child has settled.
        const int opened = openat(parent_directory, request.job->name, JOB_OPEN_FLAGS);
        const int error = errno;
        {
            Locked locked;
            request.job->parent = nullptr;
            read_ahead::child_settled(parent);
        }
        if (opened >= 0)
            request.directory = opened;
        else if (error != EMFILE && error != ENFILE)
            request.failure = result_for_errno(error);
    }
    return request;
}

Job *begin_direct_listing(Job *job, int directory, std::size_t length)
{
    Locked locked;
    if (job == nullptr) {
        job = read_ahead::new_job(nullptr, "", 0);
        if (job == nullptr)
            return nullptr;
        job->taken = true;
        job->path_length = length;
    }
    job->state = JobState::DIRECT;
    job->directory = directory;
    return job;
}

void predict_subdirectory(Job *job, const char *name)
{
    Locked locked;
    read_ahead::schedule_child(job, name);
}

bool end_direct_listing(Job *job, int directory)
{
    if (job == nullptr)
        return false;
    Locked locked;
    const bool kept = directory >= 0 && job->unopened_children > 0 &&
                      read_ahead::held_descriptors < read_ahead::descriptor_budget;
    if (kept) {
        ++read_ahead::held_descriptors;
    } else {
        // The children left are opened by their paths; those a worker is opening right now settle first.
        job->directory = -1;
        for (Job *waiting = read_ahead::schedule_head; waiting != nullptr && job->unopened_children > 0;
             waiting = waiting->next)
            if (waiting->parent == job && waiting->state == JobState::WAITING) {
                waiting->parent = nullptr;
                --job->unopened_children;
            }
        while (job->unopened_children > 0)
            read_ahead::wait_as_the_walk();
    }
    job->taken = false;
    job->state = JobState::LISTED;
    read_ahead::close_if_done(job);
    read_ahead::release_job_if_unused(job);
    return kept;
}

APIRET next_buffered_entry(Job *job, FILEFINDBUF3L &found)
{
    if (job->reading == nullptr || job->read_offset >= job->readable) {
        Locked locked;
        for (;;) {
            if (job->reading == nullptr)
                job->reading = job->first_chunk;
            if (job->reading != nullptr) {
                job->readable = job->reading->published;
                if (job->read_offset < job->readable)
                    break;
                if (job->reading->next != nullptr) {
                    read_ahead::Chunk *done = job->reading;
                    job->first_chunk = job->reading = done->next;
                    job->read_offset = 0;
                    read_ahead::give_back_chunk(done);
                    continue;
                }
            }
            if (job->state == JobState::LISTED)
                return job->open_result != NO_ERROR ? job->open_result : ERROR_NO_MORE_FILES;
            if (!read_ahead::help_while_waiting())
                read_ahead::wait_as_the_walk();
        }
    }
    job->read_offset += static_cast<std::uint32_t>(unpack_entry(job->reading->data + job->read_offset, found));
    return NO_ERROR;
}

void end_buffered_listing(Job *job)
{
    Locked locked;
    job->taken = false;
    job->abandoned = job->state == JobState::LISTING;
    if (job->abandoned)
        read_ahead::wake_chunk_waiters();
    else
        read_ahead::drop_entries(job);
    read_ahead::release_job_if_unused(job);
}

void give_back_descriptors()
{
    Locked locked;
    read_ahead::drop_predictions();
    read_ahead::descriptor_budget /= 2;
    while (read_ahead::held_descriptors > 0)
        read_ahead::wait_as_the_walk();
}
