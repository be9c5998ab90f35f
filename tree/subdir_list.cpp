/*
 * Keeps a doubly linked queue, filled at the tail and emptied from the head, whose two ends are
 * both null when it is empty.
 */
#include "tree/subdir_list.h"

#include <cstring>
#include <new>

bool append_subdir(SubdirList &list, const char *name)
{
    // Counts the terminator: "SRC" takes 4 bytes behind the node.
    const std::size_t name_size = strnlen(name, NAME_BUFFER_SIZE - 1) + 1;
    void *memory = ::operator new(sizeof(SubdirNode) + name_size, std::nothrow);
    if (memory == nullptr)
        return false;
    auto *node = new (memory) SubdirNode;
    node->name = reinterpret_cast<char *>(node + 1);
    std::memcpy(node->name, name, name_size - 1);
    node->name[name_size - 1] = '\0';
    node->next = nullptr;
    node->previous = list.tail;
    node->stolen = nullptr;
    if (list.tail == nullptr)
        list.head = node;
    else
        list.tail->next = node;
    list.tail = node;
    return true;
}

// The list must not be empty, as its head is read unchecked.
void release_first_subdir(SubdirList &list)
{
    SubdirNode *first = list.head;
    list.head = first->next;
    if (list.head == nullptr)
        list.tail = nullptr;
    else
        list.head->previous = nullptr;
    // The name lies in the same block, so this frees it too.
    first->~SubdirNode();
    ::operator delete(first);
}
