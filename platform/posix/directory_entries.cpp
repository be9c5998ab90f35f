#include "platform/posix/directory_entries.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool is_dot_or_dot_dot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

std::size_t list_entry(const dirent64 &entry, FILEFINDBUF3L &found, bool &needs_examination)
{
    // A FUSE file system may list names past NAME_MAX bytes: only what the buffer
    // holds is kept, and the entry is marked so that the walk never enters the cut
    // name, which may be another, real directory. Such a name cannot be looked up
    // (ENAMETOOLONG), so it is not examined either: 0 bytes.
    const std::size_t listed_length = strnlen(entry.d_name, sizeof found.achName);
    const bool cut = listed_length == sizeof found.achName;
    const std::size_t name_length = cut ? listed_length - 1 : listed_length;
    std::memcpy(found.achName, entry.d_name, name_length);
    found.achName[name_length] = '\0';
    found.cbFile = 0;
    found.attrFile = (entry.d_name[0] == '.' && !is_dot_or_dot_dot(entry.d_name)) ? FILE_HIDDEN : 0;
    if (cut)
        found.attrFile |= FILE_NAME_CUT;
    if (entry.d_type == DT_DIR)
        found.attrFile |= FILE_DIRECTORY;
    needs_examination = entry.d_type != DT_DIR && !cut;
    return name_length;
}

void examine_entry(int directory, const char *name, ULONG &attributes, ULONGLONG &size)
{
    struct stat status;
    // An entry that vanished or cannot be examined keeps size 0 and is no directory.
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR(status.st_mode)) {
        attributes |= FILE_DIRECTORY;
        return;
    }
    size = static_cast<ULONGLONG>(status.st_size);
    if ((status.st_mode & S_IWUSR) == 0)
        attributes |= FILE_READONLY;
}

APIRET result_for_errno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default: // ENOENT, ENOTDIR, ELOOP (a link where a directory was) and the rest
        return ERROR_PATH_NOT_FOUND;
    }
}
