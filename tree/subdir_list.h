#pragma once
// The subdirectories of one directory that still wait to be walked, in listing order.

#include "platform/path_form.h"

struct StolenSubtree;

// A node and its name are one allocation, the name right behind the node and
// no longer than it is: walkers hold the lists of several wide directories at once.
struct SubdirNode {
    char *name;
    SubdirNode *next;
    SubdirNode *previous;
    // What the walker that stole the subdirectory makes of it, else nullptr.
    StolenSubtree *stolen;
};

struct SubdirList {
    SubdirNode *head;
    SubdirNode *tail;
};

// Appends a node holding name (shorter than NAME_BUFFER_SIZE) at the tail;
// false when no memory is left for it.
bool append_subdir(SubdirList &list, const char *name);

// Unlinks the first node and gives it back to the heap.
void release_first_subdir(SubdirList &list);
