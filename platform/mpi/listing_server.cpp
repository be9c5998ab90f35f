// A listing rank: its main thread makes every MPI call, receiving orders into
// a fixed pool of jobs and sending their answers; a few threads open, read and
// examine. The entries of one batch are examined in short runs by whichever of
// those threads is free, so that a directory's examinations wait for the file
// system side by side, as the read-ahead's do on rank 0.

#include "platform/mpi/listing_server.h"

#include "platform/mpi/rank_protocol.h"
#include "platform/posix/descriptor_listing.h"
#include "platform/readahead/directory_lister.h"
#include "platform/readahead/packed_entry.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mpi.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace rank_protocol;

namespace {

constexpr std::size_t SERVING_THREADS = 16;
constexpr std::size_t SERVING_STACK_SIZE = 256 * 1024;
// Entries needing an examination in one run.
constexpr std::size_t EXAMINATION_RUN = 2;
// MPI is looked at this often while orders are in service or came lately;
// once none has been for IDLE_AFTER, at the longer interval (a rank between two walks
// of rank 0, or waiting for rank 0 to start).
constexpr auto POLL_INTERVAL = std::chrono::microseconds(200);
constexpr auto IDLE_POLL_INTERVAL = std::chrono::milliseconds(2);
constexpr auto IDLE_AFTER = std::chrono::milliseconds(100);

struct Job {
    Job *next;
    int descriptor;
    std::size_t filled;        // bytes of entries read
    std::size_t claimed;       // bytes of them whose examination a thread has taken on
    std::size_t runs_out;      // runs being examined
    alignas(8) char order[LARGEST_ORDER];
    alignas(8) char answer[LARGEST_ANSWER];
};

Job jobs[MOST_ORDERS_IN_SERVICE];
int held[MOST_HELD_DIRECTORIES]; // descriptors of directories held between orders, -1 where free

std::mutex lock;
std::condition_variable work_arrived;
Job *free_jobs = nullptr;
Job *orders_head = nullptr, *orders_tail = nullptr;
Job *examining = nullptr; // jobs with runs nobody has taken yet
Job *answers_head = nullptr, *answers_tail = nullptr;
std::size_t jobs_out = 0;
bool stopping = false;
int own_rank = 0;

void append(Job *&head, Job *&tail, Job *job)
{
    job->next = nullptr;
    (tail != nullptr ? tail->next : head) = job;
    tail = job;
}

Job *pop(Job *&head, Job *&tail)
{
    Job *job = head;
    head = job->next;
    if (head == nullptr)
        tail = nullptr;
    return job;
}

OrderHeader order_of(const Job &job)
{
    OrderHeader order;
    std::memcpy(&order, job.order, sizeof order);
    return order;
}

AnswerHeader *answer_of(Job &job)
{
    return reinterpret_cast<AnswerHeader *>(job.answer);
}

char *batch_of(Job &job)
{
    return job.answer + sizeof(AnswerHeader);
}

// A held directory's slot, or MOST_HELD_DIRECTORIES when none is free. Under the lock.
std::size_t free_held_slot()
{
    return static_cast<std::size_t>(std::find(held, held + MOST_HELD_DIRECTORIES, -1) - held);
}

// Whether directory names one this rank holds open (rank 0 names only those).
bool is_held(std::uint32_t directory)
{
    const std::lock_guard guard(lock);
    return directory < MOST_HELD_DIRECTORIES && held[directory] >= 0;
}

void start_directory(Job &job, const OrderHeader &order)
{
    const char *path = job.order + sizeof order;
    int descriptor = -1;
    const APIRET result = posix_listing::open_start(path, order.path_length, descriptor);
    const int error = errno;
    if (result == NO_ERROR) {
        // The process's current directory holds on to it.
        close(descriptor);
    } else {
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        std::fprintf(stderr, "dirstat-mpi: rank %d on %s: cannot open the start directory \"%.*s\": %s\n", own_rank,
                     host, static_cast<int>(order.path_length), order.path_length > 0 ? path : ".",
                     std::strerror(error));
    }
    answer_of(job)->result = result;
}

// Opens or reads as the order says; the entries are examined later, in runs.
// False for an order without an answer.
bool serve_order(Job &job)
{
    const OrderHeader order = order_of(job);
    AnswerHeader &answer = *answer_of(job);
    answer = AnswerHeader{};
    job.filled = job.claimed = job.runs_out = 0;
    job.descriptor = -1;
    switch (order.kind) {
    case OrderKind::START:
        start_directory(job, order);
        return true;
    case OrderKind::CLOSE:
        if (is_held(order.directory)) {
            close(held[order.directory]);
            const std::lock_guard guard(lock);
            held[order.directory] = -1;
        }
        return false;
    case OrderKind::OPEN: {
        std::size_t slot;
        {
            const std::lock_guard guard(lock);
            slot = free_held_slot();
            if (slot < MOST_HELD_DIRECTORIES)
                held[slot] = -2; // taken, not yet open
        }
        if (slot == MOST_HELD_DIRECTORIES) {
            answer.result = ERROR_TOO_MANY_OPEN_FILES;
            return true;
        }
        answer.result = posix_listing::open_below_start(job.order + sizeof order, order.path_length, job.descriptor);
        const std::lock_guard guard(lock);
        held[slot] = answer.result == NO_ERROR ? job.descriptor : -1;
        if (answer.result != NO_ERROR)
            return true;
        answer.directory = static_cast<std::uint32_t>(slot);
        break;
    }
    case OrderKind::READ:
        answer.directory = order.directory;
        if (!is_held(order.directory)) {
            answer.ended = true;
            return true;
        }
        job.descriptor = held[order.directory];
        break;
    case OrderKind::STOP:
        return false;
    }
    bool ended = false;
    const std::size_t capacity =
        std::clamp<std::size_t>(order.capacity, read_ahead::SMALLEST_BATCH, read_ahead::LARGEST_BATCH);
    job.filled = posix_listing::read_entries(job.descriptor, batch_of(job), capacity, ended);
    answer.ended = ended;
    answer.filled = static_cast<std::uint32_t>(job.filled);
    return true;
}

// The job's entries are all examined: a listing at its end gives its directory back.
void complete(Job &job)
{
    const AnswerHeader &answer = *answer_of(job);
    if (answer.ended && job.descriptor >= 0) {
        close(job.descriptor);
        const std::lock_guard guard(lock);
        held[answer.directory] = -1;
    }
    const std::lock_guard guard(lock);
    append(answers_head, answers_tail, &job);
}

void *serve(void *)
{
    std::unique_lock guard(lock);
    for (;;) {
        if (Job *job = examining) {
            const std::size_t from = job->claimed;
            const std::size_t to = offset_after_unexamined(batch_of(*job), from, job->filled, EXAMINATION_RUN);
            job->claimed = to;
            if (to == job->filled)
                examining = job->next;
            ++job->runs_out;
            guard.unlock();
            posix_listing::examine_entries(job->descriptor, batch_of(*job), from, to);
            guard.lock();
            if (--job->runs_out == 0 && job->claimed == job->filled) {
                guard.unlock();
                complete(*job);
                guard.lock();
            }
            continue;
        }
        if (orders_head != nullptr) {
            Job *job = pop(orders_head, orders_tail);
            guard.unlock();
            const bool answered = serve_order(*job);
            guard.lock();
            if (!answered) {
                job->next = free_jobs;
                free_jobs = job;
                --jobs_out;
            } else if (job->filled > 0) {
                job->next = examining;
                examining = job;
                // This thread takes a run too: the others are woken for the rest.
                const char *batch = batch_of(*job);
                for (std::size_t run = offset_after_unexamined(batch, 0, job->filled, EXAMINATION_RUN);
                     run < job->filled; run = offset_after_unexamined(batch, run, job->filled, EXAMINATION_RUN))
                    work_arrived.notify_one();
            } else {
                guard.unlock();
                complete(*job);
                guard.lock();
            }
            continue;
        }
        if (stopping)
            return nullptr;
        work_arrived.wait(guard);
    }
}

// Sends the answers that are ready; false when there were none.
bool send_answers()
{
    Job *ready;
    {
        const std::lock_guard guard(lock);
        ready = answers_head;
        answers_head = answers_tail = nullptr;
    }
    if (ready == nullptr)
        return false;
    while (ready != nullptr) {
        Job *job = ready;
        ready = job->next;
        const OrderHeader order = order_of(*job);
        MPI_Send(job->answer, static_cast<int>(sizeof(AnswerHeader) + job->filled), MPI_BYTE, 0,
                 ANSWER_TAG + static_cast<int>(order.caller), MPI_COMM_WORLD);
        const std::lock_guard guard(lock);
        job->next = free_jobs;
        free_jobs = job;
        --jobs_out;
    }
    return true;
}

// Takes in the orders that have arrived while jobs are free; false when none
// had. Sets stop at rank 0's STOP.
bool receive_orders(bool &stop)
{
    bool received = false;
    for (;;) {
        Job *job;
        {
            const std::lock_guard guard(lock);
            job = free_jobs;
        }
        int arrived = 0;
        MPI_Status status;
        if (job == nullptr || (MPI_Iprobe(0, ORDER_TAG, MPI_COMM_WORLD, &arrived, &status), !arrived))
            return received;
        MPI_Recv(job->order, sizeof job->order, MPI_BYTE, 0, ORDER_TAG, MPI_COMM_WORLD, &status);
        received = true;
        if (order_of(*job).kind == OrderKind::STOP) {
            stop = true;
            return received;
        }
        const std::lock_guard guard(lock);
        free_jobs = job->next;
        ++jobs_out;
        append(orders_head, orders_tail, job);
        work_arrived.notify_one();
    }
}

} // namespace

int serve_listings(int rank)
{
    own_rank = rank;
    std::fill(held, held + MOST_HELD_DIRECTORIES, -1);
    for (Job &job : jobs) {
        job.next = free_jobs;
        free_jobs = &job;
    }
    pthread_t threads[SERVING_THREADS];
    std::size_t started = 0;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setstacksize(&attributes, SERVING_STACK_SIZE);
        while (started < SERVING_THREADS && pthread_create(&threads[started], &attributes, serve, nullptr) == 0)
            ++started;
        pthread_attr_destroy(&attributes);
    }
    if (started == 0) {
        std::fprintf(stderr, "dirstat-mpi: rank %d cannot start a thread to list with\n", rank);
        return 1;
    }
    bool stop = false;
    auto last_busy = std::chrono::steady_clock::now();
    while (!stop) {
        const bool sent = send_answers();
        const bool received = receive_orders(stop);
        const auto now = std::chrono::steady_clock::now();
        if (sent || received) {
            last_busy = now;
            continue;
        }
        {
            const std::lock_guard guard(lock);
            if (jobs_out > 0)
                last_busy = now;
        }
        std::this_thread::sleep_for(now - last_busy < IDLE_AFTER ? POLL_INTERVAL : IDLE_POLL_INTERVAL);
    }
    {
        const std::lock_guard guard(lock);
        stopping = true;
        work_arrived.notify_all();
    }
    for (std::size_t thread = 0; thread < started; ++thread)
        pthread_join(threads[thread], nullptr);
    return 0;
}
