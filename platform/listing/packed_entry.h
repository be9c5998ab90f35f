#pragma once
// An entry as a search keeps it between its listing and its delivery:
// the size, the attributes, the name's length and the name, without padding.

#include "platform/dos_find.h"

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t PACKED_NAME_OFFSET = sizeof(ULONGLONG) + sizeof(ULONG) + sizeof(std::uint16_t);
inline constexpr std::size_t MAX_PACKED_ENTRY_SIZE = PACKED_NAME_OFFSET + NAME_BUFFER_SIZE - 1;
static_assert(NAME_BUFFER_SIZE - 1 <= UINT16_MAX, "a name's length fits its field");

// Packs found, whose name has name_length (below NAME_BUFFER_SIZE) bytes, into
// record; gives the record's length.
std::size_t pack_entry(const FILEFINDBUF3L &found, std::size_t name_length, char *record);

// The length of a record written by pack_entry.
std::size_t packed_entry_size(const char *record);

// Unpacks a record written by pack_entry; gives its length.
std::size_t unpack_entry(const char *record, FILEFINDBUF3L &found);

// Sets the attributes and size of a record in place, once it has been examined.
void set_packed_examination(char *record, ULONG attributes, ULONGLONG size);

// The name of a record and its length, without unpacking it.
const char *packed_name(const char *record, std::size_t &length);
ULONG packed_attributes(const char *record);

// The offset in batch, from offset from on, behind the first count entries
// that need an examination and the examined ones that follow them; at most filled.
std::size_t offset_after_unexamined(const char *batch, std::size_t from, std::size_t filled, std::size_t count);
