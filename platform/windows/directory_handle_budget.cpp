// How many folders the read-ahead keeps open on Windows. A test build links a
// budget of one, so that subfolders are opened by their paths below the start.

#include "platform/readahead/directory_lister.h"

namespace read_ahead {

std::size_t directory_handle_budget()
{
    // Windows sets no limit on open searches that the program could ask for;
    // each holds resources in the file system, and on a share at the server.
    return 64;
}

} // namespace read_ahead
