// A test order for the read-ahead's workers: the newest submitted request
// first, so that listings finish in nearly the reverse of the order the walk
// asks for them. At the end it says on standard error how often a worker took a
// request out of the walk's order, so that a test can tell the order really was upset.

#include "platform/readahead/requests.h"

#include <cstdio>
#include <cstdlib>

namespace read_ahead {
namespace {

unsigned long out_of_order = 0;

void report_out_of_order()
{
    std::fprintf(stderr, "read-ahead requests taken out of the walk's order: %lu\n", out_of_order);
}

} // namespace

Request *take_submitted_request(Request *&head, Request *&tail)
{
    static const bool registered = std::atexit(report_out_of_order) == 0;
    (void)registered;
    Request *before_newest = nullptr;
    for (Request *request = head; request != tail; request = request->next)
        before_newest = request;
    Request *newest = tail;
    if (before_newest != nullptr) {
        ++out_of_order;
        before_newest->next = nullptr;
    } else {
        head = nullptr;
    }
    tail = before_newest;
    return newest;
}

} // namespace read_ahead
