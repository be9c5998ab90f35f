#pragma once
// What rank 0, which walks and prints, and the other ranks, which walk the
// subtrees rank 0's thieves take for them, send each other. Each side receives
// a message only into a buffer of a fixed size and checks its length first.
//
// Rank 0 to a rank: START with the start path, answered by one byte under
// START_RESULT_TAG; then any number of WALK orders, each with the path of a
// subtree below the start path, answered by ROWS messages, the last of them
// marked, or by OTHER_DIRECTORY; at the end STOP. Paths carry no terminator.
//
// An order carries the inode number of its directory as rank 0 finds it, which
// a shared file system gives alike on every client: a rank that finds another
// directory at the path (another file system mounted there, another machine's
// local disk) must not walk it as if it were rank 0's. For the start directory
// the rank says so itself and answers 0; for a subtree it answers
// OTHER_DIRECTORY with the name of its host, and rank 0 looks again: when it
// still finds what it sent, the job ends; when the tree changed meanwhile, the
// order goes again with what rank 0 finds now.

#include "platform/path_form.h"

#include <cstddef>
#include <cstdint>

namespace rank_protocol {

inline constexpr int START_TAG = 1;
inline constexpr int WALK_TAG = 2;
inline constexpr int STOP_TAG = 3;
inline constexpr int START_RESULT_TAG = 4; // 1: the rank opened the start directory, 0: it said why not
inline constexpr int ROWS_TAG = 5;
inline constexpr int OTHER_DIRECTORY_TAG = 6;

// Leads every START and WALK order; the path follows it.
struct OrderHeader {
    std::uint64_t inode; // NO_INODE: rank 0 could not open it either, nothing to compare
};

inline constexpr std::uint64_t NO_INODE = 0;

inline constexpr std::size_t LARGEST_ORDER = sizeof(OrderHeader) + MAX_DIRECTORY_PATH_LENGTH;

// An OTHER_DIRECTORY answer at most: the host's name, without a terminator.
inline constexpr std::size_t HOST_NAME_SIZE = 256;

// Leads every ROWS message; the rows' text follows it.
struct RowsHeader {
    std::uint64_t bytes_low;  // last: the subtree's bytes
    std::uint64_t bytes_high;
    std::int64_t entries;     // last: the entries of every directory in the subtree
    std::uint32_t last;       // 1: the subtree's walk is over, 0: more rows follow
    std::uint32_t unused;
};

// A ROWS message at most: header and text.
inline constexpr std::size_t ROWS_MESSAGE_SIZE = 64 * 1024;

} // namespace rank_protocol
