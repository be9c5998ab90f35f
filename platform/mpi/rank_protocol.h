#pragma once
// What rank 0, which walks and prints, and the ranks that list for it send
// each other. Rank 0 sends orders, each answered by one answer (a close by
// none); every message is one fixed header and at most one path or one batch,
// so both sides receive into buffers of a fixed size.

#include "platform/path_form.h"
#include "platform/readahead/readahead_limits.h"

#include <cstddef>
#include <cstdint>

namespace rank_protocol {

enum class OrderKind : std::uint8_t {
    START, // open the start directory: the path as the walk names it
    OPEN,  // open the path below the start directory, read and examine the first batch
    READ,  // read and examine the next batch of an open directory
    CLOSE, // give an open directory back before its listing ended; no answer
    STOP,  // the walk is over; no answer
};

struct OrderHeader {
    std::uint32_t caller;      // rank 0's calling thread, echoed in the answer's tag
    std::uint32_t directory;   // READ, CLOSE: the directory named in the rank's answer to OPEN
    std::uint32_t capacity;    // OPEN, READ: the most bytes of entries the answer may carry
    std::uint16_t path_length; // START, OPEN: the path's bytes, which follow the header
    OrderKind kind;
};

struct AnswerHeader {
    std::uint32_t result;    // of START and OPEN: NO_ERROR or the failure to report
    std::uint32_t directory; // OPEN: the name for later READ and CLOSE while held
    std::uint32_t filled;    // bytes of packed, examined entries following the header
    std::uint8_t ended;      // the listing has nothing more, and the rank holds the directory no longer
};

inline constexpr std::size_t LARGEST_ORDER = sizeof(OrderHeader) + PATH_BUFFER_SIZE;
inline constexpr std::size_t LARGEST_ANSWER = sizeof(AnswerHeader) + read_ahead::LARGEST_BATCH;
static_assert(PATH_BUFFER_SIZE <= UINT16_MAX, "a path's length fits its field");

// Orders go to a listing rank under this tag; answers come back under
// ANSWER_TAG + the caller, so that rank 0 receives each into its caller's buffer.
inline constexpr int ORDER_TAG = 1;
inline constexpr int ANSWER_TAG = 16;

// Directories one listing rank holds open between orders at most; rank 0 holds
// at most its handle budget (platform/readahead/directory_lister.h) in all.
inline constexpr std::size_t MOST_HELD_DIRECTORIES = 64;
// Orders one listing rank takes in at once; rank 0 has at most one in flight
// per calling thread (the walk's and the read-ahead's), fewer than these.
inline constexpr std::size_t MOST_ORDERS_IN_SERVICE = 40;

} // namespace rank_protocol
