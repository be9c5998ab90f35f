// Workers take submitted requests oldest first, the order in which the walk
// will need them; but a request that lists goes before the runs of entries
// waiting to be examined, since the next batch of a long listing is what gives
// the idle workers of the next moment their work.

#include "platform/readahead/requests.h"

namespace read_ahead {

Request *take_submitted_request(Request *&head, Request *&tail)
{
    Request *before = nullptr;
    Request *taken = head;
    while (taken->kind == RequestKind::EXAMINE && taken->next != nullptr) {
        before = taken;
        taken = taken->next;
    }
    if (taken->kind == RequestKind::EXAMINE) {
        before = nullptr;
        taken = head;
    }
    (before != nullptr ? before->next : head) = taken->next;
    if (tail == taken)
        tail = before;
    taken->next = nullptr;
    return taken;
}

} // namespace read_ahead
