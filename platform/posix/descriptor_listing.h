#pragma once
// Directories opened and listed over descriptors: the work behind the
// listing calls on POSIX systems, on descriptors rather than the lister's own
// type.

#include "platform/dos_find.h"

#include <cstddef>

namespace posix_listing {

// The lister's calls (platform/listing/directory_lister.h) on a
// descriptor: the same results, the descriptor in descriptor when NO_ERROR.
APIRET open_start(const char *path, std::size_t length, int &descriptor);
APIRET open_subdirectory(int parent, const char *name, int &descriptor);
APIRET open_below_start(const char *relative, std::size_t length, int &descriptor);
std::size_t read_entries(int directory, char *batch, std::size_t capacity, bool &ended, APIRET &failure);
void examine_entries(int directory, char *batch, std::size_t from, std::size_t to);

} // namespace posix_listing
