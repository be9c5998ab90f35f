// Opening a path one component at a time without following links: the way
// taken where the kernel refuses openat2.

#include "platform/posix/open_beneath.h"

#include "platform/path_form.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int DIRECTORY_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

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
