// Anchors: a searched directory stays open after its search ends, while the
// searches that follow stay below it. A subdirectory is then opened relative to
// its deepest anchored ancestor, so a walk deep down does not resolve its ever
// longer paths from the start again. At most MAX_ANCHORS descriptors are kept.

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
// elsewhere. Kernels without openat2 fall back to a plain openat.
int open_below_anchor(int anchor, const char *relative)
{
    open_how how{};
    how.flags = DIRECTORY_OPEN_FLAGS;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long opened = syscall(SYS_openat2, anchor, relative, &how, sizeof how);
    if (opened >= 0 || errno != ENOSYS)
        return static_cast<int>(opened);
    return openat(anchor, relative, DIRECTORY_OPEN_FLAGS);
}

} // namespace

int open_directory(const char *directory, std::size_t length)
{
    drop_anchors_outside(directory, length);
    if (anchor_count > 0 && anchors[anchor_count - 1].length < length) {
        const Anchor &deepest = anchors[anchor_count - 1];
        return open_below_anchor(deepest.directory, directory + deepest.length);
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
    if (anchor_count == MAX_ANCHORS) {
        close(anchors[0].directory);
        std::memmove(anchors, anchors + 1, sizeof anchors - sizeof anchors[0]);
        --anchor_count;
    }
    anchors[anchor_count++] = {directory, length};
    std::memcpy(anchor_path, path, length + 1);
}
