#include "tree/subdir_list.h"

#include <cstring>
#include <new>

bool append_subdir(SubdirList &list, const char *name)
{
    auto *node = new (std::nothrow) SubdirNode;
    if (node == nullptr)
        return false;
    std::strncpy(node->name, name, sizeof node->name - 1);
    node->name[sizeof node->name - 1] = '\0';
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

void release_first_subdir(SubdirList &list)
{
    SubdirNode *first = list.head;
    list.head = first->next;
    if (list.head == nullptr)
        list.tail = nullptr;
    else
        list.head->previous = nullptr;
    delete first;
}
