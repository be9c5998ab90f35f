/* A slow file system for the benchmark: a read-only FUSE passthrough of a
 * local directory that waits a fixed delay in every call, standing for a
 * network or parallel file system client. By default nothing is cached by the
 * kernel (attributes, names and failed lookups all expire at once), so every
 * stat and every path step reaches this program and pays the delay.
 *
 * Usage: slow_fs [--delay-us N] [--cache-names SECONDS] [--max-in-flight N]
 *                [--threads N] [--count-calls] [--foreground] SOURCE MOUNTPOINT [FUSE OPTIONS]
 *   --delay-us N        wait N microseconds in every call (default 200)
 *   --cache-names S     let the kernel keep looked-up names S seconds, as a
 *                       network client does; attributes still expire at once
 *   --max-in-flight N   serve at most N calls at once (default: no limit), as
 *                       one client's metadata limit does
 *   --threads N         most threads serving calls (default 64)
 *   --count-calls       say at the end how many calls were served, and how
 *                       long they take at least at the limit's pace
 *   --foreground        stay in the foreground (default: detach once mounted)
 * Unmount with fusermount3 -u MOUNTPOINT. A yardstick, not part of the program. */
#define FUSE_USE_VERSION 35
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static int source = -1;
static long delay_us = 200;
static double name_seconds;
static unsigned max_in_flight; /* 0: no limit */
static sem_t in_flight;
static int count_calls;
static _Atomic unsigned long calls_served;

/* Every call runs between these two: a slot of the limit, then the delay. */
static void enter(void)
{
    ++calls_served;
    if (max_in_flight)
        while (sem_wait(&in_flight) != 0 && errno == EINTR)
            ;
    struct timespec wait = {delay_us / 1000000, (delay_us % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, &wait) == EINTR)
        ;
}

static int leave(int result)
{
    if (max_in_flight)
        sem_post(&in_flight);
    return result;
}

/* Paths arrive absolute within the mount; the source is reached relative to its descriptor. */
static const char *relative(const char *path)
{
    return path[1] ? path + 1 : ".";
}

static void *init(struct fuse_conn_info *connection, struct fuse_config *config)
{
    /* Plain listings only: entries come back without attributes, as from a plain readdir. */
    connection->want &= ~(unsigned)FUSE_CAP_READDIRPLUS;
    /* Lookups in one directory in parallel, as network clients make them. */
    if (connection->capable & FUSE_CAP_PARALLEL_DIROPS)
        connection->want |= FUSE_CAP_PARALLEL_DIROPS;
    config->use_ino = 1;
    config->attr_timeout = 0;
    config->entry_timeout = name_seconds;
    config->negative_timeout = 0;
    config->kernel_cache = 0;
    return NULL;
}

static int get_attributes(const char *path, struct stat *status, struct fuse_file_info *file)
{
    enter();
    int result = file ? fstat((int)file->fh, status) : fstatat(source, relative(path), status, AT_SYMLINK_NOFOLLOW);
    return leave(result == 0 ? 0 : -errno);
}

static int read_link(const char *path, char *target, size_t size)
{
    enter();
    ssize_t length = readlinkat(source, relative(path), target, size - 1);
    if (length < 0)
        return leave(-errno);
    target[length] = '\0';
    return leave(0);
}

static int check_access(const char *path, int mode)
{
    enter();
    return leave(faccessat(source, relative(path), mode, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno);
}

struct listing {
    DIR *stream;
    struct dirent *pending; /* read but not yet taken by the kernel's buffer */
    off_t offset;
};

static int open_directory(const char *path, struct fuse_file_info *file)
{
    enter();
    int descriptor = openat(source, relative(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return leave(-errno);
    struct listing *listing = calloc(1, sizeof *listing);
    if (listing == NULL || (listing->stream = fdopendir(descriptor)) == NULL) {
        int error = listing ? errno : ENOMEM;
        free(listing);
        close(descriptor);
        return leave(-error);
    }
    file->fh = (uintptr_t)listing;
    return leave(0);
}

/* Lists from the offset the kernel asks for, every entry including "." and "..", until its buffer is full. */
static int read_directory(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset,
                          struct fuse_file_info *file, enum fuse_readdir_flags flags)
{
    (void)path;
    (void)flags;
    enter();
    struct listing *listing = (struct listing *)(uintptr_t)file->fh;
    if (offset != listing->offset) {
        seekdir(listing->stream, offset);
        listing->pending = NULL;
        listing->offset = offset;
    }
    for (;;) {
        if (listing->pending == NULL) {
            errno = 0;
            listing->pending = readdir(listing->stream);
            if (listing->pending == NULL)
                return leave(errno ? -errno : 0);
        }
        struct stat status = {.st_ino = listing->pending->d_ino, .st_mode = (mode_t)listing->pending->d_type << 12};
        off_t next = telldir(listing->stream);
        if (fill(buffer, listing->pending->d_name, &status, next, 0))
            return leave(0);
        listing->pending = NULL;
        listing->offset = next;
    }
}

static int release_directory(const char *path, struct fuse_file_info *file)
{
    (void)path;
    enter();
    struct listing *listing = (struct listing *)(uintptr_t)file->fh;
    closedir(listing->stream);
    free(listing);
    return leave(0);
}

static int open_file(const char *path, struct fuse_file_info *file)
{
    enter();
    if ((file->flags & O_ACCMODE) != O_RDONLY)
        return leave(-EROFS);
    int descriptor = openat(source, relative(path), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return leave(-errno);
    file->fh = (uint64_t)descriptor;
    return leave(0);
}

static int read_file(const char *path, char *buffer, size_t size, off_t offset, struct fuse_file_info *file)
{
    (void)path;
    enter();
    ssize_t length = pread((int)file->fh, buffer, size, offset);
    return leave(length < 0 ? -errno : (int)length);
}

static int release_file(const char *path, struct fuse_file_info *file)
{
    (void)path;
    enter();
    close((int)file->fh);
    return leave(0);
}

static int file_system_status(const char *path, struct statvfs *status)
{
    (void)path;
    enter();
    return leave(fstatvfs(source, status) == 0 ? 0 : -errno);
}

static const struct fuse_operations operations = {
    .init = init,
    .getattr = get_attributes,
    .readlink = read_link,
    .access = check_access,
    .opendir = open_directory,
    .readdir = read_directory,
    .releasedir = release_directory,
    .open = open_file,
    .read = read_file,
    .release = release_file,
    .statfs = file_system_status,
};

static int usage(void)
{
    fprintf(stderr, "usage: slow_fs [--delay-us N] [--cache-names SECONDS] [--max-in-flight N] [--threads N]"
                    " [--count-calls] [--foreground] SOURCE MOUNTPOINT [FUSE OPTIONS]\n");
    return 2;
}

/* The number after option argv[*index], or -1 when it is missing or not a number. */
static long number_after(int argc, char **argv, int *index)
{
    if (*index + 1 >= argc)
        return -1;
    char *end;
    errno = 0;
    long value = strtol(argv[++*index], &end, 10);
    return errno || *end || end == argv[*index] ? -1 : value;
}

int main(int argc, char **argv)
{
    long threads = 64;
    int foreground = 0;
    int index = 1;
    for (; index < argc && strncmp(argv[index], "--", 2) == 0; ++index) {
        const char *option = argv[index];
        if (strcmp(option, "--foreground") == 0) {
            foreground = 1;
            continue;
        }
        if (strcmp(option, "--count-calls") == 0) {
            count_calls = 1;
            continue;
        }
        long value = number_after(argc, argv, &index);
        if (value < 0)
            return usage();
        if (strcmp(option, "--delay-us") == 0)
            delay_us = value;
        else if (strcmp(option, "--cache-names") == 0)
            name_seconds = (double)value;
        else if (strcmp(option, "--max-in-flight") == 0)
            max_in_flight = (unsigned)value;
        else if (strcmp(option, "--threads") == 0 && value > 0)
            threads = value;
        else
            return usage();
    }
    if (argc - index < 2)
        return usage();
    source = open(argv[index], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0) {
        perror(argv[index]);
        return 1;
    }
    if (max_in_flight)
        sem_init(&in_flight, 0, max_in_flight);
    /* Threads inherit this: sleeps of 200 us would otherwise last 250 us or more. */
    prctl(PR_SET_TIMERSLACK, 1UL);

    char thread_option[96];
    snprintf(thread_option, sizeof thread_option, "max_threads=%ld,max_idle_threads=%ld", threads, threads);
    char *fuse_argv[64];
    int fuse_argc = 0;
    fuse_argv[fuse_argc++] = argv[0];
    fuse_argv[fuse_argc++] = argv[index + 1];
    fuse_argv[fuse_argc++] = "-o";
    fuse_argv[fuse_argc++] = "ro,fsname=slow_fs,subtype=slow_fs";
    fuse_argv[fuse_argc++] = "-o";
    fuse_argv[fuse_argc++] = thread_option;
    if (foreground)
        fuse_argv[fuse_argc++] = "-f";
    for (int extra = index + 2; extra < argc && fuse_argc < 63; ++extra)
        fuse_argv[fuse_argc++] = argv[extra];
    fuse_argv[fuse_argc] = NULL;
    const int status = fuse_main(fuse_argc, fuse_argv, &operations, NULL);
    if (count_calls) {
        const unsigned long calls = calls_served;
        const unsigned at_once = max_in_flight ? max_in_flight : 1;
        fprintf(stderr, "slow_fs: %lu calls, %.2f s of delay at %u in flight\n", calls,
                (double)calls * (double)delay_us / 1e6 / at_once, at_once);
    }
    return status;
}
