#include "platform/windows/find_attributes.h"

#include "platform/dos_find.h"
#include "platform/windows/windows_api.h"

namespace {
constexpr ULONG KEPT_ATTRIBUTES = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY | FILE_ARCHIVED;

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
