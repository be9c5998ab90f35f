/* The floor for several threads: THREADS workers share a stack of directories
 * still to list; each lists one (getdents64 in large batches, fstatat relative
 * to the open directory), pushes its subdirectories and adds up sizes. No
 * order, no rows: one total at the end. A yardstick for the benchmark, not
 * part of the program. Usage: parallel_walk DIR [THREADS] */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct pending {
    struct pending *next;
    char path[];
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t more = PTHREAD_COND_INITIALIZER;
static struct pending *stack;
static int busy; /* threads listing a directory; the walk ends when none is and the stack is empty */
static unsigned long long total;

static void push(const char *parent, const char *name)
{
    size_t length = strlen(parent) + strlen(name) + 2;
    struct pending *item = malloc(sizeof *item + length);
    snprintf(item->path, length, "%s/%s", parent, name);
    pthread_mutex_lock(&lock);
    item->next = stack;
    stack = item;
    pthread_cond_signal(&more);
    pthread_mutex_unlock(&lock);
}

static void list(const char *path, char *batch, size_t size)
{
    int directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (directory < 0)
        return;
    unsigned long long sum = 0;
    long filled;
    while ((filled = getdents64(directory, batch, size)) > 0) {
        for (long offset = 0; offset < filled;) {
            struct dirent64 *entry = (struct dirent64 *)(batch + offset);
            offset += entry->d_reclen;
            if (entry->d_type == DT_DIR) {
                if (entry->d_name[0] != '.')
                    push(path, entry->d_name);
                continue;
            }
            struct stat status;
            if (fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                sum += (unsigned long long)status.st_size;
        }
    }
    close(directory);
    pthread_mutex_lock(&lock);
    total += sum;
    pthread_mutex_unlock(&lock);
}

static void *work(void *unused)
{
    static __thread char batch[65536];
    (void)unused;
    pthread_mutex_lock(&lock);
    for (;;) {
        while (stack == NULL && busy > 0)
            pthread_cond_wait(&more, &lock);
        if (stack == NULL)
            break;
        struct pending *item = stack;
        stack = item->next;
        ++busy;
        pthread_mutex_unlock(&lock);
        list(item->path, batch, sizeof batch);
        free(item);
        pthread_mutex_lock(&lock);
        if (--busy == 0 && stack == NULL)
            pthread_cond_broadcast(&more);
    }
    pthread_mutex_unlock(&lock);
    return NULL;
}

int main(int argc, char **argv)
{
    const char *root = argc > 1 ? argv[1] : ".";
    int threads = argc > 2 ? atoi(argv[2]) : 2;
    if (threads < 1 || threads > 256)
        return 2;
    struct pending *first = malloc(sizeof *first + strlen(root) + 1);
    strcpy(first->path, root);
    first->next = NULL;
    stack = first;
    pthread_t workers[256];
    for (int index = 0; index < threads; ++index)
        pthread_create(&workers[index], NULL, work, NULL);
    for (int index = 0; index < threads; ++index)
        pthread_join(workers[index], NULL);
    printf("%llu\n", total);
    return 0;
}
