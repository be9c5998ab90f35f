/*
 * Turns a directory entry as Windows reports it into the program's own find record.
 * describe_found_entry converts the name and size and leaves the attribute bits to
 * attributes_of_entry, which judges by the reparse tag what counts as a link. find_data_of brings
 * an entry listed through a folder's handle into the same find data, so that it can take the same
 * path.
 */
#include "platform/windows/find_attributes.h"

#include "platform/windows/wide_text.h"

#include <algorithm>
#include <cwchar>
#include <type_traits>

namespace {
constexpr std::size_t NAME_UNITS = std::extent_v<decltype(WIN32_FIND_DATAW::cFileName)>;
// Every name the find data can hold, terminated, fits a find buffer in UTF-8.
static_assert(UTF8_BYTES_PER_UTF16_UNIT * (NAME_UNITS - 1) + 1 <= NAME_BUFFER_SIZE);

constexpr ULONG KEPT_ATTRIBUTES = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY | FILE_ARCHIVED;

// These equalities let attributes_of_entry copy the bits with a mask instead of translating each
// one.
static_assert(FILE_READONLY == FILE_ATTRIBUTE_READONLY && FILE_HIDDEN == FILE_ATTRIBUTE_HIDDEN &&
              FILE_SYSTEM == FILE_ATTRIBUTE_SYSTEM && FILE_DIRECTORY == FILE_ATTRIBUTE_DIRECTORY &&
              FILE_ARCHIVED == FILE_ATTRIBUTE_ARCHIVE && FILE_LINK_POINT == FILE_ATTRIBUTE_REPARSE_POINT);

// Tag 0 is no valid tag: a reparse point whose file system reports no tag is
// taken for a link rather than risk a loop.
bool leads_elsewhere(ULONG reparse_tag)
{
    return reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag);
}

} // namespace

ULONG attributes_of_entry(ULONG windows_attributes, ULONG reparse_tag)
{
    ULONG attributes = windows_attributes & KEPT_ATTRIBUTES;
    if ((windows_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && leads_elsewhere(reparse_tag))
        attributes |= FILE_LINK_POINT;
    return attributes;
}

void describe_found_entry(const WIN32_FIND_DATAW &data, FILEFINDBUF3L &found)
{
    const std::size_t listed_units = wcsnlen(data.cFileName, NAME_UNITS);
    const bool cut = listed_units == NAME_UNITS;
    // The result needs no check: at most 259 units are converted, which take 3 * 259 + 1 = 778
    // bytes.
    utf16_to_utf8(data.cFileName, cut ? NAME_UNITS - 1 : listed_units, found.achName, sizeof found.achName);
    found.attrFile = attributes_of_entry(data.dwFileAttributes,
                                         (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? data.dwReserved0
                                                                                                   : 0);
    // Must follow the assignment of attrFile above, which would wipe the bit.
    if (cut)
        found.attrFile |= FILE_NAME_CUT;
    found.cbFile = (found.attrFile & FILE_DIRECTORY) != 0
                       ? 0
                       : static_cast<ULONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

void find_data_of(const FILE_FULL_DIR_INFO &listed, WIN32_FIND_DATAW &data)
{
    data.dwFileAttributes = listed.FileAttributes;
    data.nFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(listed.EndOfFile.QuadPart) >> 32);
    data.nFileSizeLow = static_cast<DWORD>(listed.EndOfFile.QuadPart);
    // Without the reparse bit EaSize is the size of the extended attributes, not a tag.
    data.dwReserved0 = (listed.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? listed.EaSize : 0;
    // FileNameLength counts bytes: 600 bytes are 300 units, held to 260. The name then gets no
    // terminator, which is how describe_found_entry knows it was cut.
    const std::size_t units = std::min<std::size_t>(listed.FileNameLength / sizeof(wchar_t), NAME_UNITS);
    std::wmemcpy(data.cFileName, listed.FileName, units);
    if (units < NAME_UNITS)
        data.cFileName[units] = L'\0';
}
