/* The floor for one thread: a walk that does only what any exact tool must do
 * (getdents64 in large batches, fstatat relative to the open directory, no
 * examination of directories) and prints one total per directory. A yardstick
 * for the benchmark, not part of the program. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char batch[65536];

struct name {
    struct name *next;
    char text[256];
};

static unsigned long long walk(int directory)
{
    unsigned long long total = 0;
    struct name *pending = NULL;
    long filled;
    while ((filled = getdents64(directory, batch, sizeof batch)) > 0) {
        for (long offset = 0; offset < filled;) {
            struct dirent64 *entry = (struct dirent64 *)(batch + offset);
            offset += entry->d_reclen;
            if (entry->d_type == DT_DIR) {
                if (entry->d_name[0] != '.') {
                    struct name *node = malloc(sizeof *node);
                    strcpy(node->text, entry->d_name);
                    node->next = pending;
                    pending = node;
                }
                continue;
            }
            struct stat status;
            if (fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                total += (unsigned long long)status.st_size;
        }
    }
    while (pending != NULL) {
        struct name *node = pending;
        pending = node->next;
        int child = openat(directory, node->text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (child >= 0) {
            total += walk(child);
            close(child);
        }
        free(node);
    }
    printf("%llu\n", total);
    return total;
}

int main(int argc, char **argv)
{
    int directory = open(argc > 1 ? argv[1] : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return 1;
    walk(directory);
    return 0;
}
