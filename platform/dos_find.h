#pragma once
// Directory listing in the control-program style: open a search on a pattern,
// take one entry per call, close it.
//
// What every implementation guarantees:
// - "*.*" as the last component of the pattern matches every name; entries come
//   in the order the file system delivers them, "." and ".." where it lists them.
// - HDIR_SYSTEM is the process's single search handle; opening a search on it
//   ends any search still open on it. A search opened with HDIR_CREATE gets a
//   handle of its own instead, so that several threads search at once; each
//   search is used by the thread that opened it, but DosExamineFindRun.
// - The first directory searched is the start of the walk, reached as named;
//   every later one below it is reached without following a link at any depth.
// - Links are never followed. On POSIX systems a symbolic link is an entry of
//   its own, never a directory, and its size is that of the link; on Windows a
//   link to a folder (symbolic link, junction, mount point) is a directory with
//   a further attribute bit beside FILE_DIRECTORY.
// - cbFile is 0 for a directory, the size in bytes for every other entry, and 0
//   for an entry that is listed but cannot be examined.
// - attrFile carries FILE_DIRECTORY. On POSIX systems also FILE_HIDDEN (names
//   starting with "." other than "." and "..") and FILE_READONLY (owner may not
//   write; files only, since directories are taken from the listing without
//   being examined); on Windows the file system's own read-only, hidden, system
//   and archived bits.
// - A name longer than achName holds (on POSIX systems, past NAME_MAX bytes, as
//   FUSE file systems may list) is cut to fit and the entry carries FILE_NAME_CUT
//   beside its other bits, so a directory so named is counted and never entered.
// - A search that opens delivers at least one entry; an empty listing fails.

#include "dos_types.h"
#include "path_form.h"

using HDIR = ULONG;
using PHDIR = HDIR *;

inline constexpr HDIR HDIR_SYSTEM = 1;
inline constexpr HDIR HDIR_CREATE = 0xFFFFFFFF;

inline constexpr ULONG FILE_READONLY = 0x01;
inline constexpr ULONG FILE_HIDDEN = 0x02;
inline constexpr ULONG FILE_SYSTEM = 0x04;
inline constexpr ULONG FILE_DIRECTORY = 0x10;
inline constexpr ULONG FILE_ARCHIVED = 0x20;
inline constexpr ULONG FILE_NAME_CUT = 0x40;

// The information level of FILEFINDBUF3L: 64-bit sizes.
inline constexpr ULONG FIL_STANDARDL = 11;

struct FILEFINDBUF3L {
    ULONGLONG cbFile;
    ULONG attrFile;
    char achName[NAME_BUFFER_SIZE];
};

// The subdirectories a walk enters: plain directories, with no attribute bit
// beside FILE_DIRECTORY but the four ordinary ones, whose names do not start
// with "." (".", ".." and hidden ones).
inline bool is_plain_subdirectory(ULONG attributes, const char *name)
{
    constexpr ULONG ORDINARY_ATTRIBUTES = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
    return (attributes & ~ORDINARY_ATTRIBUTES) == FILE_DIRECTORY && name[0] != '.';
}

APIRET DosFindFirst(const char *pattern, PHDIR handle, ULONG attributes, void *find_buffer,
                    ULONG buffer_length, PULONG entry_count, ULONG info_level);
APIRET DosFindNext(HDIR handle, void *find_buffer, ULONG buffer_length, PULONG entry_count);
APIRET DosFindClose(HDIR handle);

// A search reads entries ahead of DosFindNext; those whose size and kind need
// an examination of their own are examined in runs, each by whichever thread
// takes it first, before DosFindNext delivers them. Other threads may take
// runs while the search stays open (the caller sees to that).
// DosExamineFindRun examines one run nobody has taken yet: NO_ERROR, or
// ERROR_NO_MORE_FILES when none is left for now.
APIRET DosExamineFindRun(HDIR handle);
// How many runs of what the search has read ahead nobody has taken yet.
APIRET DosQueryFindRuns(HDIR handle, PULONG runs);
