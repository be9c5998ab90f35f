// A read-only FUSE file system whose listings hold names of 300 and 1,000
// bytes, files and directories, beside ordinary entries; looking such a name up
// fails with ENAMETOOLONG, as it does on the usual file systems. One ordinary
// directory is named exactly as the first 255 bytes of a long one, so a walk
// that entered a cut name would count it twice.
// Usage: long_names_fs MOUNTPOINT [FUSE OPTIONS] (runs in the foreground)

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr std::size_t NAME_MAX_BYTES = 255;

struct Node {
    std::string path; // "/" and the names below the root
    bool directory;
    off_t size;
};

std::vector<Node> nodes;

void add(const std::string &path, bool directory, off_t size = 0)
{
    nodes.push_back({path, directory, size});
}

void build_tree()
{
    const std::string cut_twin(NAME_MAX_BYTES, 'C');
    add("/", true);
    add("/klein", false, 1000);
    add("/" + std::string(300, 'A'), false, 5000);
    add("/" + std::string(1000, 'B'), true);
    add("/" + std::string(300, 'C'), true);
    add("/unter", true);
    add("/unter/datei", false, 2000);
    add("/unter/" + std::string(300, 'E'), false, 3000);
    add("/unter/" + std::string(1000, 'F'), true);
    add("/unter/" + std::string(1000, 'G'), false, 4000);
    add("/unter/tief", true);
    add("/unter/tief/" + std::string(300, 'H'), true);
    add("/unter/tief/rest", false, 6000);
    add("/" + cut_twin, true);
    add("/" + cut_twin + "/daten", false, 7777);
    add("/" + std::string(1000, 'D'), false, 8000);
}

bool has_long_component(const std::string &path)
{
    std::size_t start = 1;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end - start > NAME_MAX_BYTES)
            return true;
        start = end + 1;
    }
    return false;
}

const Node *find_node(const char *path)
{
    for (const Node &node : nodes)
        if (node.path == path)
            return &node;
    return nullptr;
}

void fill_status(const Node &node, struct stat &status)
{
    std::memset(&status, 0, sizeof status);
    status.st_mode = node.directory ? S_IFDIR | 0755 : S_IFREG | 0644;
    status.st_nlink = node.directory ? 2 : 1;
    status.st_size = node.size;
}

int get_attributes(const char *path, struct stat *status, fuse_file_info *)
{
    if (has_long_component(path))
        return -ENAMETOOLONG;
    const Node *node = find_node(path);
    if (node == nullptr)
        return -ENOENT;
    fill_status(*node, *status);
    return 0;
}

int read_directory(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
                   fuse_readdir_flags)
{
    const Node *directory = find_node(path);
    if (directory == nullptr || !directory->directory)
        return -ENOENT;
    struct stat status;
    fill_status(*directory, status);
    fill(buffer, ".", &status, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", &status, 0, fuse_fill_dir_flags{});
    const std::string prefix = directory->path == "/" ? "/" : directory->path + "/";
    for (const Node &node : nodes) {
        if (node.path.size() <= prefix.size() || node.path.compare(0, prefix.size(), prefix) != 0 ||
            node.path.find('/', prefix.size()) != std::string::npos)
            continue;
        // The entry's type goes into the listing, so long directories arrive as directories.
        fill_status(node, status);
        fill(buffer, node.path.c_str() + prefix.size(), &status, 0, fuse_fill_dir_flags{});
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    build_tree();
    fuse_operations operations{};
    operations.getattr = get_attributes;
    operations.readdir = read_directory;
    return fuse_main(argc, argv, &operations, nullptr);
}
