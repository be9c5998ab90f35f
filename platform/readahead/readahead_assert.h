#pragma once
// The invariants the read-ahead rests on, each checked by its name in debug and
// sanitizer builds (a broken one aborts with the name in the message).

#include <cassert>

#define READ_AHEAD_ASSERT(name, condition) assert((condition) && #name)
