/*
 * Turns directory entries into variable-length records laid end to end in a batch, and back. Since
 * a name may have any length, a record can start at any address, so fields are copied with memcpy
 * instead of being read through typed pointers. Walking a batch means starting at a record's first
 * byte and adding its length each time.
 */
#include "platform/listing/packed_entry.h"

#include "platform/listing/directory_lister.h"

#include <cstring>

namespace {

constexpr std::size_t ATTRIBUTES_OFFSET = sizeof(ULONGLONG);
constexpr std::size_t NAME_LENGTH_OFFSET = ATTRIBUTES_OFFSET + sizeof(ULONG);

} // namespace

std::size_t pack_entry(const FILEFINDBUF3L &found, std::size_t name_length, char *record)
{
    const auto length = static_cast<std::uint16_t>(name_length);
    std::memcpy(record, &found.cbFile, sizeof found.cbFile);
    std::memcpy(record + ATTRIBUTES_OFFSET, &found.attrFile, sizeof found.attrFile);
    std::memcpy(record + NAME_LENGTH_OFFSET, &length, sizeof length);
    // The terminator is not stored; unpack_entry puts it back from the length.
    std::memcpy(record + PACKED_NAME_OFFSET, found.achName, name_length);
    return PACKED_NAME_OFFSET + name_length;
}

// Name and length stay as they are, so the offsets of later records remain valid. Attributes
// without ENTRY_UNEXAMINED end the record's unexamined state.
void set_packed_examination(char *record, ULONG attributes, ULONGLONG size)
{
    std::memcpy(record, &size, sizeof size);
    std::memcpy(record + ATTRIBUTES_OFFSET, &attributes, sizeof attributes);
}

const char *packed_name(const char *record, std::size_t &length)
{
    std::uint16_t stored;
    std::memcpy(&stored, record + NAME_LENGTH_OFFSET, sizeof stored);
    length = stored;
    return record + PACKED_NAME_OFFSET;
}

ULONG packed_attributes(const char *record)
{
    ULONG attributes;
    std::memcpy(&attributes, record + ATTRIBUTES_OFFSET, sizeof attributes);
    return attributes;
}

std::size_t packed_entry_size(const char *record)
{
    std::size_t length;
    packed_name(record, length);
    return PACKED_NAME_OFFSET + length;
}

std::size_t unpack_entry(const char *record, FILEFINDBUF3L &found)
{
    std::size_t length;
    const char *name = packed_name(record, length);
    std::memcpy(&found.cbFile, record, sizeof found.cbFile);
    found.attrFile = packed_attributes(record);
    std::memcpy(found.achName, name, length);
    found.achName[length] = '\0';
    return PACKED_NAME_OFFSET + length;
}

// Both offsets must lie on record boundaries. With count 2 and records U E U E E U (U unexamined),
// the first loop stops behind the second U, the other skips two E, and the result is the last U's
// offset.
std::size_t offset_after_unexamined(const char *batch, std::size_t from, std::size_t filled, std::size_t count)
{
    std::size_t offset = from;
    while (offset < filled && count > 0) {
        if ((packed_attributes(batch + offset) & listing::ENTRY_UNEXAMINED) != 0)
            --count;
        offset += packed_entry_size(batch + offset);
    }
    // Nothing past the last unexamined entry needs an examination.
    while (offset < filled && (packed_attributes(batch + offset) & listing::ENTRY_UNEXAMINED) == 0)
        offset += packed_entry_size(batch + offset);
    return offset;
}
