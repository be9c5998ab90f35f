// The read-ahead's listing calls on rank 0 of a job. Each directory below the
// start directory is listed by the rank rank_for picks, rank 0 among them, as
// one more client of the file system. On another rank it is opened by its path
// below the start directory, following no link at any depth, and comes back
// with its first batch, examined, in one answer; a later batch costs one order
// and one answer each. Every rank opens the start directory when the walk does,
// so that a subdirectory of any directory can be opened on any rank. Alone,
// rank 0 lists everything itself, as the program does.

#include "platform/readahead/directory_lister.h"

#include "platform/mpi/rank_calls.h"
#include "platform/path_form.h"
#include "platform/posix/descriptor_listing.h"
#include "platform/readahead/packed_entry.h"
#include "platform/readahead/readahead_limits.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

using namespace rank_protocol;

namespace read_ahead {

struct OpenDirectory {
    int rank;                     // 0: open in this process
    int descriptor;               // rank 0's
    std::uint32_t remote;         // the directory's name on its rank
    bool held;                    // its rank still holds it open
    bool ended_with_first_batch;
    std::size_t first_batch_length;     // the entries the open brought, for read_entries
    std::size_t first_batch_delivered;  // bytes of them read_entries has given out
    std::size_t path_length;      // the path below the start directory, each component ended by a separator
    char *path;                   // in the same allocation, behind the record
    char *first_batch;            // behind the path
};

namespace {

// A directory goes to the rank that listed its parent, whose file system
// client has the path up to it looked up already, unless that rank has more
// calls out than the least busy one by more than this.
constexpr int AFFINITY_SLACK = 2;

// How busy each rank's file system client is, from the first call on: the
// orders out to a listing rank, each of which keeps several of its calls in
// flight; on rank 0, its own calls to the file system.
std::atomic<int> *calls_out = nullptr;

// Counts a call on a rank as out while it lasts.
struct CountedOut {
    explicit CountedOut(int counted_rank) : rank(counted_rank) { ++calls_out[rank]; }
    ~CountedOut() { --calls_out[rank]; }
    CountedOut(const CountedOut &) = delete;
    CountedOut &operator=(const CountedOut &) = delete;
    int rank;
};

// The rank to open a directory on, given its parent (or nullptr): its parent's
// unless that one is much busier than the least busy rank; rank 0 lists too.
int rank_for(const OpenDirectory *parent)
{
    const int ranks = rank_calls::rank_count();
    int least = 0;
    for (int rank = 1; rank < ranks; ++rank)
        if (calls_out[rank] < calls_out[least])
            least = rank;
    if (parent != nullptr && calls_out[parent->rank] <= calls_out[least] + AFFINITY_SLACK)
        return parent->rank;
    return least;
}

// A record for a directory with its path and room for a first batch of batch_length bytes.
OpenDirectory *new_record(int rank, const char *path, std::size_t path_length, std::size_t batch_length)
{
    void *memory = ::operator new(sizeof(OpenDirectory) + path_length + batch_length, std::nothrow);
    if (memory == nullptr)
        return nullptr;
    auto *record = new (memory) OpenDirectory{};
    record->rank = rank;
    record->descriptor = -1;
    record->path_length = path_length;
    record->path = static_cast<char *>(memory) + sizeof(OpenDirectory);
    record->first_batch = record->path + path_length;
    std::memcpy(record->path, path, path_length);
    return record;
}

void delete_record(OpenDirectory *record)
{
    record->~OpenDirectory();
    ::operator delete(record);
}

APIRET take_local(APIRET result, int descriptor, const char *path, std::size_t length, OpenDirectory *&opened)
{
    if (result != NO_ERROR)
        return result;
    opened = new_record(0, path, length, 0);
    if (opened == nullptr) {
        close(descriptor);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    opened->descriptor = descriptor;
    return NO_ERROR;
}

void give_back(int rank, std::uint32_t remote)
{
    OrderHeader order{};
    order.kind = OrderKind::CLOSE;
    order.directory = remote;
    rank_calls::tell(rank, order);
}

APIRET open_remote(int rank, const char *path, std::size_t length, OpenDirectory *&opened)
{
    OrderHeader order{};
    order.kind = OrderKind::OPEN;
    // The first batch is as large as any; read_entries gives it out in parts when asked for less.
    order.capacity = static_cast<std::uint32_t>(LARGEST_BATCH);
    order.path_length = static_cast<std::uint16_t>(length);
    std::size_t answer_length;
    const char *answer;
    {
        const CountedOut counted(rank);
        answer = rank_calls::call(rank, order, path, answer_length);
    }
    AnswerHeader header;
    std::memcpy(&header, answer, sizeof header);
    if (header.result != NO_ERROR)
        return static_cast<APIRET>(header.result);
    opened = new_record(rank, path, length, header.filled);
    if (opened == nullptr) {
        if (!header.ended)
            give_back(rank, header.directory);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    opened->remote = header.directory;
    opened->held = !header.ended;
    opened->ended_with_first_batch = header.ended;
    opened->first_batch_length = header.filled;
    std::memcpy(opened->first_batch, answer + sizeof header, header.filled);
    return NO_ERROR;
}

// Opens the directory at path (below the start directory) on the rank
// rank_for picks; parent, when given, is its parent and name its own name.
APIRET open_on_some_rank(const OpenDirectory *parent, const char *name, const char *path, std::size_t length,
                    OpenDirectory *&opened)
{
    const int rank = rank_for(parent);
    if (rank != 0)
        return open_remote(rank, path, length, opened);
    int descriptor = -1;
    const CountedOut counted(0);
    const APIRET result = parent != nullptr && parent->rank == 0
                              ? posix_listing::open_subdirectory(parent->descriptor, name, descriptor)
                              : posix_listing::open_below_start(path, length, descriptor);
    return take_local(result, descriptor, path, length, opened);
}

void end_job_for_start(int rank, std::uint32_t result)
{
    std::fprintf(stderr, "dirstat-mpi: rank %d cannot open the start directory (error %u), the job ends\n", rank,
                 static_cast<unsigned>(result));
    rank_calls::end_job(1);
}

} // namespace

APIRET open_start_directory(const char *path, std::size_t length, OpenDirectory *&opened)
{
    if (calls_out == nullptr) {
        calls_out = new (std::nothrow) std::atomic<int>[static_cast<std::size_t>(rank_calls::rank_count())]{};
        if (calls_out == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    int descriptor = -1;
    const APIRET result = posix_listing::open_start(path, length, descriptor);
    if (result == NO_ERROR) {
        // Every rank resolves paths below the start directory from its own hold on it.
        OrderHeader order{};
        order.kind = OrderKind::START;
        order.path_length = static_cast<std::uint16_t>(length);
        for (int rank = 1; rank < rank_calls::rank_count(); ++rank) {
            std::size_t answer_length;
            AnswerHeader header;
            std::memcpy(&header, rank_calls::call(rank, order, path, answer_length), sizeof header);
            if (header.result != NO_ERROR)
                end_job_for_start(rank, header.result);
        }
    }
    return take_local(result, descriptor, "", 0, opened);
}

APIRET open_subdirectory(OpenDirectory &parent, const char *name, std::size_t name_length, OpenDirectory *&opened)
{
    char path[PATH_BUFFER_SIZE];
    const std::size_t length = parent.path_length + name_length + 1;
    if (length >= sizeof path)
        return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(path, parent.path, parent.path_length);
    std::memcpy(path + parent.path_length, name, name_length);
    path[length - 1] = PATH_SEPARATOR;
    path[length] = '\0';
    return open_on_some_rank(&parent, name, path, length, opened);
}

APIRET open_below_start(const char *relative, std::size_t length, OpenDirectory *&opened)
{
    return open_on_some_rank(nullptr, nullptr, relative, length, opened);
}

std::size_t read_entries(OpenDirectory &directory, char *batch, std::size_t capacity, bool &ended)
{
    if (directory.rank == 0) {
        const CountedOut counted(0);
        return posix_listing::read_entries(directory.descriptor, batch, capacity, ended);
    }
    if (directory.first_batch_delivered < directory.first_batch_length) {
        // Whole entries, as many as capacity holds.
        const char *first = directory.first_batch + directory.first_batch_delivered;
        const std::size_t left = directory.first_batch_length - directory.first_batch_delivered;
        std::size_t length = 0;
        while (length < left) {
            const std::size_t next = packed_entry_size(first + length);
            if (length + next > capacity)
                break;
            length += next;
        }
        std::memcpy(batch, first, length);
        directory.first_batch_delivered += length;
        ended = directory.first_batch_delivered == directory.first_batch_length && directory.ended_with_first_batch;
        return length;
    }
    ended = true;
    if (!directory.held)
        return 0;
    OrderHeader order{};
    order.kind = OrderKind::READ;
    order.directory = directory.remote;
    order.capacity = static_cast<std::uint32_t>(capacity);
    std::size_t answer_length;
    const char *answer = rank_calls::call(directory.rank, order, "", answer_length);
    AnswerHeader header;
    std::memcpy(&header, answer, sizeof header);
    ended = header.ended;
    directory.held = !header.ended;
    std::memcpy(batch, answer + sizeof header, header.filled);
    return header.filled;
}

void examine_entries(OpenDirectory &directory, char *batch, std::size_t from, std::size_t to)
{
    // Entries listed by another rank come back examined.
    if (directory.rank == 0) {
        const CountedOut counted(0);
        posix_listing::examine_entries(directory.descriptor, batch, from, to);
    }
}

void close_directory(OpenDirectory *directory)
{
    if (directory->rank == 0)
        close(directory->descriptor);
    else if (directory->held)
        give_back(directory->rank, directory->remote);
    delete_record(directory);
}

std::size_t directory_handle_budget()
{
    return posix_listing::directory_handle_budget();
}

} // namespace read_ahead
