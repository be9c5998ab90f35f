// The read-ahead with one open folder at most: nearly every folder is opened by
// its path below the start, not below its parent's search.

#include "platform/readahead/directory_lister.h"

namespace read_ahead {

std::size_t directory_handle_budget()
{
    return 1;
}

} // namespace read_ahead
