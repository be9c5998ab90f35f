#pragma once
// What rank 0, which walks and prints, and the other ranks, which walk the
// subtrees rank 0's thieves take for them, send each other. Each side receives
// a message only into a buffer of a fixed size and checks its length first.
//
// Rank 0 to a rank: START with the start path, answered by one byte under
// START_RESULT_TAG; then any number of WALK orders, each with the path of a
// subtree below the start path, answered by ROWS messages, the last of them
// marked; at the end STOP. Paths carry no terminator.

#include "platform/path_form.h"

#include <cstddef>
#include <cstdint>

namespace rank_protocol {

inline constexpr int START_TAG = 1;
inline constexpr int WALK_TAG = 2;
inline constexpr int STOP_TAG = 3;
inline constexpr int START_RESULT_TAG = 4; // 1: the rank opened the start directory, 0: it said why not
inline constexpr int ROWS_TAG = 5;

inline constexpr std::size_t LARGEST_ORDER = MAX_DIRECTORY_PATH_LENGTH;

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
