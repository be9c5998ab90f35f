// The listing calls of the program itself: each open directory
// is one descriptor (platform/posix/descriptor_listing.cpp does the work).

#include "platform/listing/directory_lister.h"

#include "platform/posix/descriptor_listing.h"

#include <new>
#include <unistd.h>

namespace listing {

// Wraps each descriptor that posix_listing opens in a heap-allocated handle. The three open
// functions pass their result through take_descriptor, which makes the handle; reading and
// examining borrow its descriptor until close_directory ends both.
struct OpenDirectory {
    int descriptor;
};

namespace {

// Takes ownership of the descriptor of a successful open. After a failed one opened is left
// untouched, so callers must go by the result, not the pointer.
APIRET take_descriptor(APIRET result, int descriptor, OpenDirectory *&opened)
{
    if (result != NO_ERROR)
        return result;
    opened = new (std::nothrow) OpenDirectory{descriptor};
    if (opened != nullptr)
        return NO_ERROR;
    // Without a handle nothing could close the descriptor later, so it would leak.
    close(descriptor);
    return ERROR_NOT_ENOUGH_MEMORY;
}

} // namespace

APIRET open_start_directory(const char *path, std::size_t length, OpenDirectory *&opened)
{
    int descriptor = -1;
    const APIRET result = posix_listing::open_start(path, length, descriptor);
    return take_descriptor(result, descriptor, opened);
}

// The length is ignored: name alone must show where it ends.
APIRET open_subdirectory(OpenDirectory &parent, const char *name, std::size_t, OpenDirectory *&opened)
{
    int descriptor = -1;
    const APIRET result = posix_listing::open_subdirectory(parent.descriptor, name, descriptor);
    return take_descriptor(result, descriptor, opened);
}

APIRET open_below_start(const char *relative, std::size_t length, OpenDirectory *&opened)
{
    int descriptor = -1;
    const APIRET result = posix_listing::open_below_start(relative, length, descriptor);
    return take_descriptor(result, descriptor, opened);
}

std::size_t read_entries(OpenDirectory &directory, char *batch, std::size_t capacity, bool &ended,
                         APIRET &failure)
{
    return posix_listing::read_entries(directory.descriptor, batch, capacity, ended, failure);
}

void examine_entries(OpenDirectory &directory, char *batch, std::size_t from, std::size_t to)
{
    posix_listing::examine_entries(directory.descriptor, batch, from, to);
}

void close_directory(OpenDirectory *directory)
{
    // The descriptor is read from the handle, so this comes before the delete; directory must not
    // be null.
    close(directory->descriptor);
    delete directory;
}

} // namespace listing
