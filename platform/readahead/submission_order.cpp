// Workers take submitted requests oldest first: the order in which the walk
// will need them.

#include "platform/readahead/requests.h"

namespace read_ahead {

Request *take_submitted_request(Request *&head, Request *&tail)
{
    Request *oldest = head;
    head = oldest->next;
    if (head == nullptr)
        tail = nullptr;
    oldest->next = nullptr;
    return oldest;
}

} // namespace read_ahead
