// Folders opened once and listed through their handles (GetFileInformationByHandleEx,
// FileFullDirectoryInfo: the entries FindFirstFileExW gives without short
// names), so that what is listed is the folder that was opened and checked,
// wherever its path leads later. They are opened by the extended-length UTF-16
// form of their paths: a subfolder's path is its parent's with its name
// appended as listed, so that the start folder alone is made absolute. Names
// come back in UTF-8.
//
// Below the start a folder is taken one component at a time from a folder
// checked before (its parent, or the start): each is opened without following
// a reparse point and taken only if it is a plain folder whose file id is the
// one its parent lists under its name. A link swapped in on the way fails
// that: Windows opens the link itself, which is no plain folder, and wine,
// which follows it, opens a folder of another id. A link the listing shows is
// never asked to be opened: the listing marks it (FILE_LINK_POINT), and a
// folder so marked is no plain subdirectory.

#include "platform/listing/directory_lister.h"

#include "platform/listing/packed_entry.h"
#include "platform/windows/extended_path.h"
#include "platform/windows/find_attributes.h"
#include "platform/windows/wide_text.h"

#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>

namespace listing {

struct OpenDirectory {
    HANDLE folder;
    // What the last listing call gave, from offset next on; null once the listing has ended.
    char *listed;
    std::size_t next;
    // A drive root: FindFirstFileExW lists no "." and ".." there, and neither does this lister.
    bool drive_root;
    // Opened as the user named it (the start), links followed.
    bool as_named;
    // Its file id, which it must still have when its subfolders are opened from it by its path.
    LONGLONG id;
    // The folder's absolute extended-length path, ending in a backslash, for its subfolders.
    wchar_t *path;
    std::size_t path_length;
};

namespace {

// As much as FindFirstFileExW's large fetch reads at a time.
constexpr DWORD LISTED_SIZE = 64 * 1024;
// The longest folder path: as long as one a search pattern ("*.*") could still
// follow, so that the same folders are too deep to list as always.
constexpr std::size_t LONGEST_WIDE_DIRECTORY = WIDE_PATH_BUFFER_SIZE - 4;
// "\\?\C:\"
constexpr std::size_t DRIVE_ROOT_LENGTH = 7;

// The last start folder's extended-length path, which open_below_start
// extends, and its file id. Written and read by the walk's thread; the lock
// keeps them whole should another thread ever open one.
std::mutex start_lock;
wchar_t start_path[WIDE_PATH_BUFFER_SIZE];
std::size_t start_length = 0;
LONGLONG start_id = 0;

// The two native calls that tell what Windows' own calls do not: one entry of
// a listing by its name, and a handle's file id.
using QueryDirectoryFile = NTSTATUS(NTAPI *)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, WINDOWS_ULONG,
                                             FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
using QueryInformationFile = NTSTATUS(NTAPI *)(HANDLE, PIO_STATUS_BLOCK, PVOID, WINDOWS_ULONG, FILE_INFORMATION_CLASS);

struct NativeCalls {
    QueryDirectoryFile query_directory;
    QueryInformationFile query_information;
};

const NativeCalls &native_calls()
{
    static const NativeCalls calls = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return NativeCalls{
            reinterpret_cast<QueryDirectoryFile>(reinterpret_cast<void *>(GetProcAddress(ntdll, "NtQueryDirectoryFile"))),
            reinterpret_cast<QueryInformationFile>(
                reinterpret_cast<void *>(GetProcAddress(ntdll, "NtQueryInformationFile")))};
    }();
    return calls;
}

APIRET result_for_error(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return ERROR_ACCESS_DENIED;
    case ERROR_FILENAME_EXCED_RANGE:
        return ERROR_FILENAME_EXCED_RANGE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_SYSTEM_RESOURCES:
        return ERROR_TOO_MANY_OPEN_FILES;
    default: // not found, no folder, drive not ready, bad name
        return ERROR_PATH_NOT_FOUND;
    }
}

// Why a listing call gave nothing more: NO_ERROR at the listing's end.
APIRET listing_failure(DWORD error)
{
    if (error == ERROR_NO_MORE_FILES)
        return NO_ERROR;
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ? ERROR_NOT_ENOUGH_MEMORY
                                                                          : ERROR_READ_FAULT;
}

void end_listing(OpenDirectory &directory)
{
    delete[] directory.listed;
    directory.listed = nullptr;
}

// The file id of an open file, 0 where the file system tells none.
LONGLONG file_id(HANDLE file)
{
    IO_STATUS_BLOCK status;
    LARGE_INTEGER id; // FILE_INTERNAL_INFORMATION
    if (native_calls().query_information(file, &status, &id, sizeof id, FileInternalInformation) != 0)
        return 0;
    return id.QuadPart;
}

// The file id parent lists under name (units UTF-16 units), if that is a
// plain folder: no file, no link, nothing missing.
APIRET listed_folder_id(HANDLE parent, const wchar_t *name, std::size_t units, LONGLONG &id)
{
    alignas(FILE_ID_BOTH_DIR_INFO) char entry[sizeof(FILE_ID_BOTH_DIR_INFO) + MAX_PATH * sizeof(wchar_t)];
    UNICODE_STRING mask;
    mask.Buffer = const_cast<wchar_t *>(name);
    mask.Length = mask.MaximumLength = static_cast<USHORT>(units * sizeof(wchar_t));
    IO_STATUS_BLOCK status;
    // Names hold no wildcards: the one entry of that name, asked of a handle that lists nothing else.
    if (native_calls().query_directory(parent, nullptr, nullptr, nullptr, &status, entry, sizeof entry,
                                       FileIdBothDirectoryInformation, TRUE, &mask, TRUE) != 0)
        return ERROR_PATH_NOT_FOUND;
    const auto &listed = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(entry);
    const DWORD reparse_tag = (listed.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? listed.EaSize : 0;
    const ULONG attributes = attributes_of_entry(listed.FileAttributes, reparse_tag);
    // A folder whose name differs in case only answers too where names are told apart by case.
    if (listed.FileNameLength != units * sizeof(wchar_t) || std::wmemcmp(listed.FileName, name, units) != 0 ||
        (attributes & (FILE_DIRECTORY | FILE_LINK_POINT)) != FILE_DIRECTORY)
        return ERROR_PATH_NOT_FOUND;
    id = listed.FileId.QuadPart;
    return NO_ERROR;
}

// Opens the folder whose path is the first length units of path, which end in
// a backslash: as named, links followed; or else the folder itself, never what
// a reparse point leads to (asked without the final backslash).
HANDLE open_path(wchar_t *path, std::size_t length, bool as_named)
{
    const std::size_t end = as_named ? length : length - 1;
    const wchar_t kept = path[end];
    path[end] = L'\0';
    const HANDLE folder =
        CreateFileW(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | (as_named ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    path[end] = kept;
    return folder;
}

// Whether an open folder is one to list: a folder, and below the start none that leads elsewhere.
APIRET check_folder(HANDLE folder, bool as_named)
{
    FILE_ATTRIBUTE_TAG_INFO held;
    if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &held, sizeof held))
        return result_for_error(GetLastError());
    if ((held.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return ERROR_PATH_NOT_FOUND;
    if (!as_named && (attributes_of_entry(held.FileAttributes, held.ReparseTag) & FILE_LINK_POINT) != 0)
        return ERROR_PATH_NOT_FOUND;
    return NO_ERROR;
}

// Opens the subfolder whose path is the first length units of path (its name
// the last units before the final backslash) from its open parent: the folder
// the parent lists under that name, or none.
APIRET open_listed(HANDLE parent, wchar_t *path, std::size_t length, std::size_t units, HANDLE &opened)
{
    LONGLONG listed = 0;
    APIRET result = listed_folder_id(parent, path + length - 1 - units, units, listed);
    if (result != NO_ERROR)
        return result;
    const HANDLE folder = open_path(path, length, false);
    if (folder == INVALID_HANDLE_VALUE)
        return result_for_error(GetLastError());
    result = check_folder(folder, false);
    if (result == NO_ERROR && file_id(folder) != listed)
        result = ERROR_PATH_NOT_FOUND; // the path led elsewhere since the parent was listed
    if (result != NO_ERROR) {
        CloseHandle(folder);
        return result;
    }
    opened = folder;
    return NO_ERROR;
}

// Opens directory's folder below the folder its path names in its first
// base_length units, opened before with file id base_id (as named if
// base_as_named): that one again, still with its id, then each folder on the
// way from the one before.
APIRET open_below(OpenDirectory &directory, std::size_t base_length, LONGLONG base_id, bool base_as_named)
{
    HANDLE current = open_path(directory.path, base_length, base_as_named);
    if (current == INVALID_HANDLE_VALUE)
        return result_for_error(GetLastError());
    if (file_id(current) != base_id) {
        CloseHandle(current);
        return ERROR_PATH_NOT_FOUND;
    }
    for (std::size_t name = base_length; name < directory.path_length;) {
        const std::size_t units =
            static_cast<std::size_t>(std::wmemchr(directory.path + name, L'\\', directory.path_length - name) -
                                     (directory.path + name));
        HANDLE next = INVALID_HANDLE_VALUE;
        const APIRET result = open_listed(current, directory.path, name + units + 1, units, next);
        CloseHandle(current);
        if (result != NO_ERROR)
            return result;
        current = next;
        name += units + 1;
    }
    directory.folder = current;
    return NO_ERROR;
}

// Opens the start folder as named.
APIRET open_as_named(OpenDirectory &directory)
{
    directory.folder = open_path(directory.path, directory.path_length, true);
    if (directory.folder == INVALID_HANDLE_VALUE)
        return result_for_error(GetLastError());
    return check_folder(directory.folder, true);
}

// Reads the first part of the listing, as FindFirstFileExW would: what fails then fails the opening.
APIRET start_listing(OpenDirectory &directory)
{
    directory.listed = new (std::nothrow) char[LISTED_SIZE];
    if (directory.listed == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    directory.next = 0;
    if (!GetFileInformationByHandleEx(directory.folder, FileFullDirectoryRestartInfo, directory.listed,
                                      LISTED_SIZE)) {
        const DWORD error = GetLastError();
        if (error != ERROR_NO_MORE_FILES && error != ERROR_FILE_NOT_FOUND)
            return result_for_error(error);
        end_listing(directory); // nothing listed, not even "."
    }
    return NO_ERROR;
}

// The folder of the path prefix (prefix_length units) followed by below
// (UTF-8, below_length bytes, each name ended by a separator, appended as it
// stands): opened, checked and its listing begun. Below the start, prefix
// names a folder opened before with file id prefix_id (as named if
// prefix_as_named).
APIRET open_folder(const wchar_t *prefix, std::size_t prefix_length, const char *below, std::size_t below_length,
                   LONGLONG prefix_id, bool prefix_as_named, OpenDirectory *&opened)
{
    const bool as_named = below_length == 0;
    auto *directory = new (std::nothrow) OpenDirectory{INVALID_HANDLE_VALUE, nullptr, 0, false, as_named, 0, nullptr, 0};
    if (directory == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    // A name takes no more UTF-16 units than UTF-8 bytes.
    directory->path = new (std::nothrow) wchar_t[prefix_length + below_length + 1];
    APIRET result = directory->path == nullptr ? ERROR_NOT_ENOUGH_MEMORY : NO_ERROR;
    if (result == NO_ERROR) {
        std::wmemcpy(directory->path, prefix, prefix_length);
        directory->path_length =
            prefix_length + utf8_to_utf16(below, below_length, directory->path + prefix_length, below_length);
        directory->path[directory->path_length] = L'\0';
        if (directory->path_length > LONGEST_WIDE_DIRECTORY)
            result = ERROR_FILENAME_EXCED_RANGE;
    }
    if (result == NO_ERROR)
        result = as_named ? open_as_named(*directory) : open_below(*directory, prefix_length, prefix_id, prefix_as_named);
    if (result == NO_ERROR) {
        directory->id = file_id(directory->folder);
        directory->drive_root = as_named && directory->path_length == DRIVE_ROOT_LENGTH && directory->path[5] == L':';
        result = start_listing(*directory);
    }
    if (result != NO_ERROR) {
        close_directory(directory);
        return result;
    }
    opened = directory;
    return NO_ERROR;
}

bool is_dot_entry(const FILE_FULL_DIR_INFO &listed)
{
    const std::size_t units = listed.FileNameLength / sizeof(wchar_t);
    return (units == 1 || units == 2) && listed.FileName[0] == L'.' && listed.FileName[units - 1] == L'.';
}

std::size_t pack_listed(const FILE_FULL_DIR_INFO &listed, char *record)
{
    WIN32_FIND_DATAW data;
    find_data_of(listed, data);
    FILEFINDBUF3L found;
    describe_found_entry(data, found);
    return pack_entry(found, std::strlen(found.achName), record);
}

} // namespace

APIRET open_start_directory(const char *path, std::size_t length, OpenDirectory *&opened)
{
    const std::lock_guard<std::mutex> held(start_lock);
    start_length = 0;
    std::size_t resolved_length = 0;
    const APIRET resolved = extended_directory_path(path, length, start_path, resolved_length);
    if (resolved != NO_ERROR)
        return resolved;
    // Paths below resolve from it even when it cannot be listed: they fail as they would on their own.
    start_length = resolved_length;
    start_id = 0;
    const APIRET result = open_folder(start_path, start_length, "", 0, 0, true, opened);
    if (result == NO_ERROR)
        start_id = opened->id;
    return result;
}

APIRET open_subdirectory(OpenDirectory &parent, const char *name, std::size_t name_length, OpenDirectory *&opened)
{
    char below[NAME_BUFFER_SIZE + 1];
    std::memcpy(below, name, name_length);
    below[name_length] = PATH_SEPARATOR;
    return open_folder(parent.path, parent.path_length, below, name_length + 1, parent.id, parent.as_named,
                       opened);
}

APIRET open_below_start(const char *relative, std::size_t length, OpenDirectory *&opened)
{
    const std::lock_guard<std::mutex> held(start_lock);
    if (start_length == 0)
        return ERROR_PATH_NOT_FOUND;
    return open_folder(start_path, start_length, relative, length, start_id, true, opened);
}

std::size_t read_entries(OpenDirectory &directory, char *batch, std::size_t capacity, bool &ended,
                         APIRET &failure)
{
    // An entry is only packed while the batch has room for any; once the last
    // one of a listing call is packed, the next call is made, so that the
    // batch that holds the last entry also tells the end.
    std::size_t packed = 0;
    ended = directory.listed == nullptr;
    failure = NO_ERROR;
    while (!ended && capacity - packed >= MAX_PACKED_ENTRY_SIZE) {
        const auto &listed = *reinterpret_cast<const FILE_FULL_DIR_INFO *>(directory.listed + directory.next);
        if (!directory.drive_root || !is_dot_entry(listed))
            packed += pack_listed(listed, batch + packed);
        if (listed.NextEntryOffset != 0) {
            directory.next += listed.NextEntryOffset;
        } else if (GetFileInformationByHandleEx(directory.folder, FileFullDirectoryInfo, directory.listed,
                                                LISTED_SIZE)) {
            directory.next = 0;
        } else {
            // A listing cut short must not pass for a whole one.
            failure = listing_failure(GetLastError());
            end_listing(directory);
            ended = true;
        }
    }
    return packed;
}

// The listing gives every entry's size and kind: none is left to examine.
void examine_entries(OpenDirectory &, char *, std::size_t, std::size_t) {}

void close_directory(OpenDirectory *directory)
{
    if (directory->folder != INVALID_HANDLE_VALUE)
        CloseHandle(directory->folder);
    end_listing(*directory);
    delete[] directory->path;
    delete directory;
}

} // namespace listing
