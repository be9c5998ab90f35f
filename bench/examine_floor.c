/* The floor for one big directory: the main thread lists it once (getdents64
 * in large batches) while THREADS workers examine its entries (fstatat
 * relative to the open directory, no link followed) in runs as they are
 * listed, and add up the sizes of all but directories. No order, no rows: one
 * total at the end. A yardstick for the benchmark, not part of the program.
 * Usage: examine_floor DIR [THREADS] */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { BATCH = 65536, PAGE = 4096, PAGES = 65536, RUN = 32 };

/* Entries are kept where getdents64 put them: each batch is a buffer of its own,
 * and the listing is a table of pointers into the batches, in pages that never move. */
static const char **pages[PAGES];
static size_t listed, taken;
static int finished;
static int directory;
static unsigned long long total;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t more = PTHREAD_COND_INITIALIZER;

static const char *entry_name(size_t index)
{
    return pages[index / PAGE][index % PAGE];
}

static void *examine(void *unused)
{
    (void)unused;
    unsigned long long sum = 0;
    pthread_mutex_lock(&lock);
    for (;;) {
        while (taken == listed && !finished)
            pthread_cond_wait(&more, &lock);
        if (taken == listed)
            break;
        size_t first = taken;
        size_t end = listed - taken < RUN ? listed : taken + RUN;
        taken = end;
        pthread_mutex_unlock(&lock);
        for (size_t index = first; index < end; ++index) {
            struct stat status;
            if (fstatat(directory, entry_name(index), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode))
                sum += (unsigned long long)status.st_size;
        }
        pthread_mutex_lock(&lock);
    }
    total += sum;
    pthread_mutex_unlock(&lock);
    return NULL;
}

/* Lists the directory, publishing each batch's entries to the workers as soon as it is read. */
static int list(void)
{
    size_t count = 0;
    for (;;) {
        char *batch = malloc(BATCH);
        long filled = batch ? getdents64(directory, batch, BATCH) : -1;
        if (filled <= 0) {
            free(batch);
            return filled == 0 ? 0 : 1;
        }
        for (long offset = 0; offset < filled;) {
            struct dirent64 *entry = (struct dirent64 *)(batch + offset);
            offset += entry->d_reclen;
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                continue;
            if (count / PAGE >= PAGES)
                return 1;
            if (pages[count / PAGE] == NULL && (pages[count / PAGE] = malloc(PAGE * sizeof(char *))) == NULL)
                return 1;
            pages[count / PAGE][count % PAGE] = entry->d_name;
            ++count;
        }
        pthread_mutex_lock(&lock);
        listed = count;
        pthread_cond_broadcast(&more);
        pthread_mutex_unlock(&lock);
    }
}

int main(int argc, char **argv)
{
    directory = open(argc > 1 ? argv[1] : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int threads = argc > 2 ? atoi(argv[2]) : 2;
    if (directory < 0 || threads < 1 || threads > 256)
        return 2;
    pthread_t workers[256];
    for (int index = 0; index < threads; ++index)
        pthread_create(&workers[index], NULL, examine, NULL);
    int status = list();
    pthread_mutex_lock(&lock);
    finished = 1;
    pthread_cond_broadcast(&more);
    pthread_mutex_unlock(&lock);
    for (int index = 0; index < threads; ++index)
        pthread_join(workers[index], NULL);
    printf("%llu\n", total);
    return status;
}
