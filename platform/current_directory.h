#pragma once
// The current drive and directory, from which the default start path is built.

#include "dos_types.h"

// Gives the current drive number (1 is the first drive) and a bit map of the
// drives that exist. A platform with a single root has one drive. Drive 0 is a
// current directory on no drive (a network path): its root is empty and its
// current directory is the whole path.
APIRET DosQueryCurrentDisk(PULONG drive_number, PULONG drive_map);

// Writes the drive's current directory relative to its root (no leading
// separator, empty at the root) into directory, *length bytes at most with the
// terminator. Fails when the directory has no name any more or does not fit.
APIRET DosQueryCurrentDir(ULONG drive_number, char *directory, PULONG length);

// Writes the root path of the drive, final separator included, into buffer and
// gives its length; buffer must hold DRIVE_ROOT_BUFFER_SIZE bytes.
inline constexpr ULONG DRIVE_ROOT_BUFFER_SIZE = 4;
ULONG write_drive_root(ULONG drive_number, char *buffer);
