// A read-only FUSE file system with a directory whose listing fails with EIO
// part-way, as a disk with a bad block or a server that goes away may make it:
// /kaputt lists ".", "..", a subdirectory and 97 files, then fails every
// further read. Beside it /gut, an ordinary directory, and a file.
// Usage: failing_listing_fs MOUNTPOINT [FUSE OPTIONS]

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

struct Entry {
    const char *name;
    bool directory;
    off_t size;
};

constexpr Entry ROOT[] = {{".", true, 0}, {"..", true, 0}, {"gut", true, 0}, {"kaputt", true, 0},
                          {"datei", false, 2048000}};
constexpr Entry GOOD[] = {{".", true, 0}, {"..", true, 0}, {"a", false, 1000}, {"b", false, 1000},
                          {"c", false, 1000}};
// Entries of /kaputt a listing delivers before it fails.
constexpr off_t LISTED_BEFORE_FAILING = 100;
constexpr off_t FILE_SIZE = 1000;

void fill_status(const Entry &entry, struct stat &status)
{
    std::memset(&status, 0, sizeof status);
    status.st_mode = entry.directory ? S_IFDIR | 0755 : S_IFREG | 0644;
    status.st_nlink = entry.directory ? 2 : 1;
    status.st_size = entry.size;
}

// Entry index of /kaputt, its name written to name.
Entry failing_entry(off_t index, char (&name)[32])
{
    if (index < 3)
        return {index == 0 ? "." : index == 1 ? ".." : "unten", true, 0};
    std::snprintf(name, sizeof name, "f%03ld", static_cast<long>(index - 3));
    return {name, false, FILE_SIZE};
}

bool is(const char *path, const char *wanted)
{
    return std::strcmp(path, wanted) == 0;
}

// Whether path names an entry directly in directory ("/gut/a").
bool is_in(const char *path, const char *directory)
{
    const std::size_t length = std::strlen(directory);
    return std::strncmp(path, directory, length) == 0 && path[length] == '/' &&
           std::strchr(path + length + 1, '/') == nullptr;
}

int get_attributes(const char *path, struct stat *status, fuse_file_info *)
{
    if (is(path, "/") || is(path, "/gut") || is(path, "/kaputt") || is(path, "/kaputt/unten"))
        fill_status({"", true, 0}, *status);
    else if (is(path, "/datei"))
        fill_status(ROOT[4], *status);
    else if (is_in(path, "/gut") || is_in(path, "/kaputt") || is_in(path, "/kaputt/unten"))
        fill_status({"", false, FILE_SIZE}, *status);
    else
        return -ENOENT;
    return 0;
}

int read_directory(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info *,
                   fuse_readdir_flags)
{
    const bool failing = is(path, "/kaputt");
    const Entry *entries = is(path, "/") ? ROOT : GOOD;
    const off_t count = failing ? LISTED_BEFORE_FAILING : 5;
    if (!failing && !is(path, "/") && !is(path, "/gut") && !is(path, "/kaputt/unten"))
        return -ENOENT;
    if (failing && offset >= LISTED_BEFORE_FAILING)
        return -EIO;
    struct stat status;
    for (off_t index = offset; index < count; ++index) {
        char name[32];
        const Entry entry = failing ? failing_entry(index, name) : entries[index];
        fill_status(entry, status);
        // Each entry carries the offset of the next, so that a listing goes on where the last read ended.
        if (fill(buffer, entry.name, &status, index + 1, fuse_fill_dir_flags{}) != 0)
            break;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    fuse_operations operations{};
    operations.getattr = get_attributes;
    operations.readdir = read_directory;
    return fuse_main(argc, argv, &operations, nullptr);
}
