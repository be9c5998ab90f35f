#pragma once
// What the listing tells of an entry, from the system's find data.

#include "platform/dos_find.h"
#include "platform/windows/windows_api.h"

// The attribute bits of an entry with the given Windows attributes and, for a
// reparse point, its reparse tag. Read-only, hidden, system, directory and
// archived keep their values; the bits the file system adds beyond those
// (temporary, sparse, compressed, offline, not indexed, encrypted, ...) are
// dropped. A reparse point that leads elsewhere (symbolic link, junction, mount
// point; or one whose tag is unknown) keeps FILE_LINK_POINT, so the walk counts
// it and never enters it; other reparse points (cloud placeholders,
// deduplicated or compressed files) are entries like any other.
ULONG attributes_of_entry(ULONG windows_attributes, ULONG reparse_tag);

// The further bit a link keeps beside FILE_DIRECTORY: Windows' own reparse bit.
inline constexpr ULONG FILE_LINK_POINT = 0x400;

// Fills found from the system's find data: the name in UTF-8, the attributes,
// the size (0 for a folder). A name is read no further than cFileName reaches;
// one that fills it without a terminator is cut and carries FILE_NAME_CUT.
void describe_found_entry(const WIN32_FIND_DATAW &data, FILEFINDBUF3L &found);

// The find data FindNextFileW makes of an entry listed through a folder's handle
// (FileFullDirectoryInfo): attributes, size, the reparse tag a reparse point
// carries in EaSize, the name as far as cFileName holds it. Only these are set.
void find_data_of(const FILE_FULL_DIR_INFO &listed, WIN32_FIND_DATAW &data);
