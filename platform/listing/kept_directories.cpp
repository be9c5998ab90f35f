#include "platform/listing/kept_directories.h"

#include "platform/listing/file_system_calls.h"

#include "platform/path_form.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>

namespace listing {
namespace {

// Directories a thread keeps open: a parent and a few ancestors are enough for
// a walk going down; a walker coming back up opens an uncle by its path.
constexpr std::size_t KEPT_PER_THREAD = 4;
// Threads that keep directories: the walkers and a few more; any further thread opens by path.
constexpr std::size_t THREADS_THAT_KEEP = 32;

// A directory is tried this many times, a pause between tries, while the
// process has no handle left and no search of its own to wait for.
constexpr unsigned TRIES_WITHOUT_OTHER_SEARCHES = 8;
constexpr std::chrono::milliseconds SHORTAGE_PAUSE{2};

struct Kept {
    OpenDirectory *directory;
    std::size_t length; // of its path: a prefix of the thread's last path
};

// What one thread keeps, shallowest first. Its lock is taken by its thread, and
// by any thread short of handles that closes what others keep.
struct ThreadKept {
    std::mutex lock;
    std::size_t count;
    Kept kept[KEPT_PER_THREAD];
    char last_path[PATH_BUFFER_SIZE]; // the path of its last search
};

constinit ThreadKept thread_kept[THREADS_THAT_KEEP];
// Which entries of thread_kept belong to a thread, and how many ever did, under numbering.
std::mutex numbering;
bool taken[THREADS_THAT_KEEP];
std::size_t threads_numbered = 0;

// The start of the walk and the count of directories handed out, under one lock.
struct Opened {
    std::mutex lock;
    std::condition_variable given_back; // a directory was given back
    char start[PATH_BUFFER_SIZE];
    std::size_t start_length;
    bool has_start;
    std::size_t in_use; // being opened, or handed out by open_for_search and not yet done with
    std::size_t done;   // directories opened for a search and given back so far
};

Opened opened_directories;

// Closes what keeper keeps from position from on.
void close_kept(ThreadKept &keeper, std::size_t from)
{
    for (std::size_t index = from; index < keeper.count; ++index)
        close_directory(keeper.kept[index].directory);
    keeper.count = std::min(keeper.count, from);
}

// A thread's entry of thread_kept is given back, with what it keeps, when the
// thread ends: walkers come and go with each walk, and a process may walk many
// times. Through a thread-specific key rather than a thread_local destructor,
// which the Windows build's compiler may run after the variable's storage is gone.
void give_back_keeper(void *value)
{
    auto *keeper = static_cast<ThreadKept *>(value);
    {
        const std::lock_guard<std::mutex> held(keeper->lock);
        close_kept(*keeper, 0);
    }
    const std::lock_guard<std::mutex> held(numbering);
    taken[keeper - thread_kept] = false;
}

pthread_key_t keeper_key;
std::once_flag keeper_key_made;

ThreadKept *own_kept()
{
    thread_local ThreadKept *own = nullptr;
    thread_local bool asked = false;
    if (!asked) {
        asked = true;
        const std::lock_guard<std::mutex> held(numbering);
        for (std::size_t index = 0; index < THREADS_THAT_KEEP && own == nullptr; ++index) {
            if (!taken[index]) {
                taken[index] = true;
                own = &thread_kept[index];
                threads_numbered = std::max(threads_numbered, index + 1);
            }
        }
        if (own != nullptr) {
            std::call_once(keeper_key_made, [] { pthread_key_create(&keeper_key, give_back_keeper); });
            pthread_setspecific(keeper_key, own);
        }
    }
    return own;
}

void close_every_kept()
{
    std::size_t numbered;
    {
        const std::lock_guard<std::mutex> held(numbering);
        numbered = threads_numbered;
    }
    // Only entries that threads took keep anything; the rest of the table stays untouched.
    for (std::size_t index = 0; index < numbered; ++index) {
        const std::lock_guard<std::mutex> held(thread_kept[index].lock);
        close_kept(thread_kept[index], 0);
    }
}

// How many of keeper's directories are ancestors of path (length bytes): those
// whose paths path begins with.
std::size_t ancestors_kept(const ThreadKept &keeper, const char *path, std::size_t length)
{
    // Each kept path is a prefix of the next: the deepest that path begins with settles it.
    for (std::size_t ancestors = keeper.count; ancestors > 0; --ancestors) {
        const std::size_t kept_length = keeper.kept[ancestors - 1].length;
        if (kept_length <= length && std::memcmp(keeper.last_path, path, kept_length) == 0)
            return ancestors;
    }
    return 0;
}

// Opens path, below the start (start_length bytes of it), from what the calling thread keeps if it can.
APIRET open_below(const char *path, std::size_t length, std::size_t start_length, OpenDirectory *&opened)
{
    ThreadKept *keeper = own_kept();
    if (keeper != nullptr) {
        const std::lock_guard<std::mutex> held(keeper->lock);
        const std::size_t ancestors = ancestors_kept(*keeper, path, length);
        if (ancestors > 0) {
            const Kept &parent = keeper->kept[ancestors - 1];
            const char *name = path + parent.length;
            const char *separator = static_cast<const char *>(std::memchr(name, PATH_SEPARATOR, length - parent.length));
            const std::size_t name_length = separator == nullptr ? 0 : static_cast<std::size_t>(separator - name);
            if (separator + 1 == path + length && name_length > 0 && name_length < NAME_BUFFER_SIZE) {
                char terminated[NAME_BUFFER_SIZE];
                std::memcpy(terminated, name, name_length);
                terminated[name_length] = '\0';
                const FileSystemCall opening;
                return open_subdirectory(*parent.directory, terminated, name_length, opened);
            }
        }
    }
    const FileSystemCall opening;
    return open_below_start(path + start_length, length - start_length, opened);
}

APIRET open_once(const char *path, std::size_t length, OpenDirectory *&opened)
{
    Opened &all = opened_directories;
    bool below_start = false;
    std::size_t start_length = 0;
    {
        const std::lock_guard<std::mutex> held(all.lock);
        below_start = all.has_start && length > all.start_length && std::memcmp(path, all.start, all.start_length) == 0;
        start_length = all.start_length;
    }
    if (below_start)
        return open_below(path, length, start_length, opened);
    // A new start (the first search, or a test's next walk): nothing kept belongs to it.
    close_every_kept();
    const APIRET result = open_start_directory(path, length, opened);
    const std::lock_guard<std::mutex> held(all.lock);
    std::memcpy(all.start, path, length);
    all.start_length = length;
    all.has_start = true;
    return result;
}

} // namespace

APIRET open_for_search(const char *path, std::size_t length, OpenDirectory *&opened)
{
    Opened &all = opened_directories;
    for (unsigned tries_alone = 0;;) {
        std::size_t done_before;
        {
            // An open under way counts as in use: whoever is short waits for it to be given back.
            const std::lock_guard<std::mutex> held(all.lock);
            ++all.in_use;
            done_before = all.done;
        }
        APIRET result = open_once(path, length, opened);
        if (result == ERROR_TOO_MANY_OPEN_FILES) {
            close_every_kept();
            result = open_once(path, length, opened);
        }
        std::unique_lock<std::mutex> held(all.lock);
        if (result == NO_ERROR)
            return result;
        --all.in_use;
        const bool others_opened = all.done != done_before;
        all.given_back.notify_all();
        if (result != ERROR_TOO_MANY_OPEN_FILES)
            return result;
        if (others_opened) {
            // Another search opened and gave back a directory meanwhile: the handle is ours to
            // take again, not a shortage from outside, even if that search's thread keeps it.
            tries_alone = 0;
        } else if (all.in_use > 0) {
            // Another search holds what this one needs: it gives its directory back soon.
            const std::size_t in_use = all.in_use;
            all.given_back.wait(held, [&] { return all.in_use < in_use; });
        } else if (++tries_alone < TRIES_WITHOUT_OTHER_SEARCHES) {
            // Other processes hold the handles, or the whole system's are taken: such a shortage passes.
            all.given_back.wait_for(held, SHORTAGE_PAUSE);
        } else {
            return result;
        }
    }
}

void done_with_directory(const char *path, std::size_t length, OpenDirectory *directory)
{
    ThreadKept *keeper = own_kept();
    if (keeper == nullptr) {
        close_directory(directory);
    } else {
        const std::lock_guard<std::mutex> held(keeper->lock);
        const std::size_t ancestors = ancestors_kept(*keeper, path, length);
        close_kept(*keeper, ancestors);
        // What the ancestors' paths cover is in last_path already.
        const std::size_t same = ancestors == 0 ? 0 : keeper->kept[ancestors - 1].length;
        if (keeper->count == KEPT_PER_THREAD) {
            // The shallowest goes: a walk going down needs the deepest ones.
            close_directory(keeper->kept[0].directory);
            std::memmove(keeper->kept, keeper->kept + 1, (KEPT_PER_THREAD - 1) * sizeof(Kept));
            --keeper->count;
        }
        keeper->kept[keeper->count++] = {directory, length};
        std::memcpy(keeper->last_path + same, path + same, length - same);
    }
    Opened &all = opened_directories;
    const std::lock_guard<std::mutex> held(all.lock);
    --all.in_use;
    ++all.done;
    all.given_back.notify_all();
}

} // namespace listing
