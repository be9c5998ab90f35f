// Anchors: a searched directory stays open after its search ends, while the
// searches that follow stay below it. A directory is then opened relative to
// its deepest anchored ancestor. At most MAX_ANCHORS descriptors are kept: the
// shallowest, which every later path of the walk lies below, and the deepest.

#include "platform/posix/directory_anchors.h"

#include "platform/path_form.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::size_t MAX_ANCHORS = 32;

// An anchored directory: its descriptor and the length of its path, which is a
// prefix of anchor_path ending in a separator.
struct Anchor {
    int directory;
    std::size_t length;
};

Anchor anchors[MAX_ANCHORS];
std::size_t anchor_count = 0;
// The path of the deepest anchor; every anchor's path is a prefix of it.
char anchor_path[PATH_BUFFER_SIZE];

// Closes the anchors whose paths are not a prefix of directory. The anchors'
// paths are prefixes of one another, so the first that matches keeps the rest.
void drop_anchors_outside(const char *directory, std::size_t length)
{
    while (anchor_count > 0) {
        const Anchor &deepest = anchors[anchor_count - 1];
        if (deepest.length <= length && std::memcmp(directory, anchor_path, deepest.length) == 0)
            return;
        close(deepest.directory);
        --anchor_count;
    }
}

constexpr int DIRECTORY_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

// Opens a path below an anchor without following any symbolic link on the way:
// a subdirectory replaced by a link after it was listed must not lead the walk
// elsewhere. Where openat2 is missing or refused (some sandboxes answer EPERM)
// the path is taken one component at a time.
int open_below_anchor(int anchor, const char *relative)
{
    open_how how{};
    how.flags = DIRECTORY_OPEN_FLAGS;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long opened = syscall(SYS_openat2, anchor, relative, &how, sizeof how);
    if (opened >= 0 || (errno != ENOSYS && errno != EPERM))
        return static_cast<int>(opened);
    return open_beneath_one_by_one(anchor, relative);
}

void push_anchor(int directory, const char *path, std::size_t length)
{
    if (anchor_count == MAX_ANCHORS) {
        close(anchors[1].directory);
        std::memmove(anchors + 1, anchors + 2, sizeof anchors - 2 * sizeof anchors[0]);
        --anchor_count;
    }
    anchors[anchor_count++] = {directory, length};
    std::memcpy(anchor_path, path, length);
    anchor_path[length] = '\0';
}

} // namespace

int open_beneath_one_by_one(int anchor, const char *relative)
{
    int current = anchor;
    const char *component = relative;
    for (;;) {
        const char *end = std::strchr(component, PATH_SEPARATOR);
        const bool last = end == nullptr || end[1] == '\0';
        char name[NAME_BUFFER_SIZE];
        const std::size_t length = end == nullptr ? std::strlen(component) : static_cast<std::size_t>(end - component);
        if (length >= sizeof name) {
            if (current != anchor)
                close(current);
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(name, component, length);
        name[length] = '\0';
        // Directories on the way need only be searchable, as in a resolution by the kernel.
        const int flags = (last ? DIRECTORY_OPEN_FLAGS : O_PATH | O_DIRECTORY | O_CLOEXEC) | O_NOFOLLOW;
        const int next = openat(current, length == 0 ? "." : name, flags);
        const int saved = errno;
        if (current != anchor)
            close(current);
        errno = saved;
        if (next < 0 || last)
            return next;
        current = next;
        component = end + 1;
    }
}

int open_directory(const char *directory, std::size_t length)
{
    drop_anchors_outside(directory, length);
    if (anchor_count > 0) {
        const Anchor &deepest = anchors[anchor_count - 1];
        // A fresh open of the anchored directory itself: its own offset for the listing.
        return open_below_anchor(deepest.directory, deepest.length < length ? directory + deepest.length : ".");
    }
    return open(directory, DIRECTORY_OPEN_FLAGS);
}

void anchor_directory(int directory, const char *path, std::size_t length)
{
    // Only a path that ends in a separator is extended by its subdirectories' paths.
    if (length == 0 || path[length - 1] != PATH_SEPARATOR) {
        close(directory);
        return;
    }
    drop_anchors_outside(path, length);
    if (anchor_count > 0 && anchors[anchor_count - 1].length == length) {
        close(directory);
        return;
    }
    push_anchor(directory, path, length);
}

bool is_below_anchor(const char *directory, std::size_t length)
{
    // The shallowest anchor lies on the path of every other one.
    return anchor_count > 0 && anchors[0].length <= length && std::memcmp(directory, anchor_path, anchors[0].length) == 0;
}

void anchor_current_directory(const char *path, std::size_t length)
{
    const int directory = open(".", DIRECTORY_OPEN_FLAGS);
    if (directory >= 0)
        anchor_directory(directory, path, length);
}

void release_anchors()
{
    while (anchor_count > 1)
        close(anchors[--anchor_count].directory);
}
