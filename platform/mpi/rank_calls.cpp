// The communicating thread of rank 0 and the callers it serves. Each thread
// that calls (the walk's, the read-ahead's) gets a fixed buffer for its order
// and one for its answer on its first call, and has at most one order out, so
// that rank 0 holds no more than that whatever the tree and the ranks.

#include "platform/mpi/rank_calls.h"

#include "platform/readahead/directory_lister.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mpi.h>
#include <mutex>
#include <pthread.h>
#include <thread>

using namespace rank_protocol;

namespace rank_calls {
namespace {

// The walk's thread and the read-ahead's.
constexpr std::size_t MOST_CALLERS = read_ahead::MAX_READ_AHEAD_THREADS + 1;
static_assert(MOST_CALLERS < MOST_ORDERS_IN_SERVICE, "a listing rank takes every order rank 0 may have out");
// While answers are due, MPI is looked at this often; with none due, the thread
// sleeps until an order is handed to it.
constexpr auto POLL_INTERVAL = std::chrono::microseconds(200);

struct Caller {
    std::condition_variable answered_signal;
    bool answered;
    bool expects_answer;
    int rank;
    std::size_t order_length;
    std::size_t answer_length;
    alignas(8) char order[LARGEST_ORDER];
    alignas(8) char answer[LARGEST_ANSWER];
};

Caller callers[MOST_CALLERS];
std::atomic<std::size_t> callers_taken{0};
thread_local int own_caller = -1;
thread_local std::uint64_t waits = 0;

std::mutex lock;
std::condition_variable order_handed; // the communicating thread sleeps here while nothing is due
int queued[MOST_CALLERS];             // callers whose orders wait to be sent
std::size_t queued_count = 0;
std::size_t answers_due = 0;
bool ending = false;
bool finalize_and_exit = false;
int exit_status = 0;
int job_ranks = 1;
pthread_t communicator;

void send_stop_to_every_rank()
{
    OrderHeader stop{};
    stop.kind = OrderKind::STOP;
    for (int rank = 1; rank < job_ranks; ++rank)
        MPI_Send(&stop, sizeof stop, MPI_BYTE, rank, ORDER_TAG, MPI_COMM_WORLD);
}

// Receives every answer that has arrived; false when none had.
bool receive_answers()
{
    bool received = false;
    for (;;) {
        int arrived = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
        if (!arrived)
            return received;
        const int index = status.MPI_TAG - ANSWER_TAG;
        if (index < 0 || static_cast<std::size_t>(index) >= MOST_CALLERS) {
            std::fprintf(stderr, "dirstat-mpi: rank %d sent a message rank 0 does not expect\n", status.MPI_SOURCE);
            MPI_Abort(MPI_COMM_WORLD, 1);
        }
        Caller &caller = callers[index];
        MPI_Recv(caller.answer, sizeof caller.answer, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
                 &status);
        int length = 0;
        MPI_Get_count(&status, MPI_BYTE, &length);
        const std::lock_guard held(lock);
        caller.answer_length = static_cast<std::size_t>(length);
        caller.answered = true;
        --answers_due;
        caller.answered_signal.notify_one();
        received = true;
    }
}

void *communicate(void *)
{
    std::unique_lock held(lock);
    for (;;) {
        while (queued_count > 0) {
            Caller &caller = callers[queued[--queued_count]];
            held.unlock();
            MPI_Send(caller.order, static_cast<int>(caller.order_length), MPI_BYTE, caller.rank, ORDER_TAG,
                     MPI_COMM_WORLD);
            held.lock();
            if (caller.expects_answer) {
                ++answers_due;
            } else {
                caller.answered = true;
                caller.answered_signal.notify_one();
            }
        }
        if (ending && answers_due == 0)
            break;
        if (answers_due > 0) {
            held.unlock();
            const bool received = receive_answers();
            if (!received)
                std::this_thread::sleep_for(POLL_INTERVAL);
            held.lock();
        } else if (!ending) {
            order_handed.wait(held);
        }
    }
    held.unlock();
    send_stop_to_every_rank();
    if (finalize_and_exit) {
        MPI_Finalize();
        std::_Exit(exit_status);
    }
    return nullptr;
}

Caller &own()
{
    if (own_caller < 0) {
        const std::size_t index = callers_taken++;
        if (index >= MOST_CALLERS) {
            std::fprintf(stderr, "dirstat-mpi: more threads call other ranks than rank 0 has room for\n");
            end_job(1);
        }
        own_caller = static_cast<int>(index);
    }
    return callers[own_caller];
}

// Hands the caller's order to the communicating thread and waits until it is
// answered (or, without an answer, sent).
void hand_over(Caller &caller)
{
    std::unique_lock held(lock);
    caller.answered = false;
    queued[queued_count++] = own_caller;
    order_handed.notify_one();
    while (!caller.answered)
        caller.answered_signal.wait(held);
}

} // namespace

bool start(int ranks)
{
    job_ranks = ranks;
    return pthread_create(&communicator, nullptr, communicate, nullptr) == 0;
}

int rank_count()
{
    return job_ranks;
}

const char *call(int rank, OrderHeader order, const char *path, std::size_t &answer_length)
{
    Caller &caller = own();
    order.caller = static_cast<std::uint32_t>(own_caller);
    std::memcpy(caller.order, &order, sizeof order);
    std::memcpy(caller.order + sizeof order, path, order.path_length);
    caller.order_length = sizeof order + order.path_length;
    caller.rank = rank;
    caller.expects_answer = true;
    ++waits;
    hand_over(caller);
    answer_length = caller.answer_length;
    return caller.answer;
}

void tell(int rank, OrderHeader order)
{
    Caller &caller = own();
    order.caller = static_cast<std::uint32_t>(own_caller);
    std::memcpy(caller.order, &order, sizeof order);
    caller.order_length = sizeof order;
    caller.rank = rank;
    caller.expects_answer = false;
    hand_over(caller);
}

void finish()
{
    {
        const std::lock_guard held(lock);
        ending = true;
        order_handed.notify_one();
    }
    pthread_join(communicator, nullptr);
}

void end_job(int status)
{
    {
        const std::lock_guard held(lock);
        ending = true;
        finalize_and_exit = true;
        exit_status = status;
        order_handed.notify_one();
    }
    // The communicating thread ends the process.
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

std::uint64_t answers_waited_for()
{
    return waits;
}

} // namespace rank_calls
