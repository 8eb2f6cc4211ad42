/* The least work the listing job needs, as a yardstick for kaplor: list each
 * directory once; for each picture open, size, read the 4 header bytes and
 * the 3,500-byte window that ends with the next-to-last byte, close; for each
 * picture whose window holds a comment, append its lines to a listing the
 * way a DOS text file is appended to (open, look for a Ctrl-Z in the last
 * 128 bytes, write, close). Nothing else: no path resolution, no checks.
 *
 *   baseline [-a LISTING] [-r DEPTH] [-j THREADS] DIRECTORY...
 *
 * -a  append the described pictures' lines to LISTING (else only probe)
 * -r  announce the header and window of the next DEPTH pictures with
 *     posix_fadvise(WILLNEED) before each probe, opening and closing each
 *     file for the hint (0, the default: no read-ahead)
 * -j  the reference of parallel reads: the same probes (open, size, the two
 *     reads, close) of the listed names made by THREADS threads at once,
 *     each taking the next name; nothing appended, nothing described
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <pthread.h>
#include <stdatomic.h>
#include <unistd.h>

enum { kHeaderOffset = 6, kHeaderSize = 4, kWindow = 3500, kMinimum = 4000, kTextEnd = 128 };

static char **names;
static size_t count, capacity;

static int IsGif(const char *name) {
  const size_t n = strlen(name);
  return n > 4 && name[0] != '.' && strcasecmp(name + n - 4, ".gif") == 0;
}

static void List(const char *directory) {
  DIR *dir = opendir(directory);
  if (!dir) return;
  struct dirent *entry;
  while ((entry = readdir(dir)) != NULL) {
    if (entry->d_type != DT_REG || !IsGif(entry->d_name)) continue;
    if (count == capacity) names = realloc(names, (capacity = capacity ? 2 * capacity : 1024) * sizeof *names);
    const size_t length = strlen(directory) + strlen(entry->d_name) + 2;
    names[count] = malloc(length);
    snprintf(names[count++], length, "%s/%s", directory, entry->d_name);
  }
  closedir(dir);
}

static int Compare(const void *a, const void *b) { return strcasecmp(*(char *const *)a, *(char *const *)b); }

static void Announce(const char *path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat status;
  if (fstat(fd, &status) == 0 && status.st_size > kMinimum) {
    posix_fadvise(fd, kHeaderOffset, kHeaderSize, POSIX_FADV_WILLNEED);
    posix_fadvise(fd, status.st_size - kWindow - 1, kWindow, POSIX_FADV_WILLNEED);
  }
  close(fd);
}

/* The comment's text, its sub-blocks joined, CR LF kept; its length. */
static size_t CommentText(const unsigned char *window, char *text) {
  for (size_t i = 0; i + 3 <= kWindow; ++i) {
    if (window[i] != 0x00 || window[i + 1] != 0x21 || window[i + 2] != 0xFE) continue;
    size_t at = i + 3, length = 0;
    while (at < kWindow && window[at] != 0) {
      const size_t block = window[at++];
      for (size_t k = 0; k < block && at < kWindow; ++k) text[length++] = (char)window[at++];
    }
    return length;
  }
  return 0;
}

static void Append(const char *listing, const char *path, const unsigned char *header, const char *text,
                   size_t length) {
  const int fd = open(listing, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  struct stat status;
  fstat(fd, &status);
  unsigned char tail[kTextEnd];
  if (status.st_size > 0) {
    const off_t from = status.st_size > kTextEnd ? status.st_size - kTextEnd : 0;
    const ssize_t got = pread(fd, tail, (size_t)(status.st_size - from), from);
    if (got > 0 && memchr(tail, 0x1A, (size_t)got)) (void)ftruncate(fd, from + ((unsigned char *)memchr(tail, 0x1A, (size_t)got) - tail));
  }
  char line[8192];
  const char *name = strrchr(path, '/') + 1;
  int n = snprintf(line, sizeof line, "%-14s%ux%u ", name, header[0] + 256u * header[1], header[2] + 256u * header[3]);
  memcpy(line + n, text, length);
  n += (int)length;
  line[n++] = '\r';
  line[n++] = '\n';
  (void)!write(fd, line, (size_t)n);
  close(fd);
}

static atomic_size_t next_name;

/* One thread of the parallel reference: probes the next name until none is left. */
static void *ProbeNames(void *unused) {
  (void)unused;
  unsigned char header[kHeaderSize];
  static _Thread_local unsigned char buffer[kWindow];
  for (size_t i; (i = atomic_fetch_add(&next_name, 1)) < count;) {
    const int fd = open(names[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status;
    if (fstat(fd, &status) == 0 && status.st_size > kMinimum) {
      (void)!pread(fd, header, kHeaderSize, kHeaderOffset);
      (void)!pread(fd, buffer, kWindow, status.st_size - kWindow - 1);
    }
    close(fd);
  }
  return NULL;
}

static int ProbeInParallel(size_t threads) {
  pthread_t *ids = calloc(threads, sizeof *ids);
  for (size_t t = 0; t < threads; ++t) pthread_create(&ids[t], NULL, ProbeNames, NULL);
  for (size_t t = 0; t < threads; ++t) pthread_join(ids[t], NULL);
  free(ids);
  return 0;
}

int main(int argc, char **argv) {
  const char *listing = NULL;
  size_t depth = 0;
  size_t threads = 0;
  int option;
  while ((option = getopt(argc, argv, "a:r:j:")) != -1) {
    if (option == 'a') listing = optarg;
    else if (option == 'r') depth = (size_t)atol(optarg);
    else if (option == 'j') threads = (size_t)atol(optarg);
    else return 2;
  }
  for (int i = optind; i < argc; ++i) List(argv[i]);
  qsort(names, count, sizeof *names, Compare);
  if (threads > 0) return ProbeInParallel(threads);
  size_t announced = 0;
  static unsigned char window[kWindow];
  static char text[kWindow];
  for (size_t i = 0; i < count; ++i) {
    if (announced < i) announced = i;
    for (; depth && announced < count && announced <= i + depth; ++announced) Announce(names[announced]);
    const int fd = open(names[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status;
    unsigned char header[kHeaderSize];
    if (fstat(fd, &status) != 0 || status.st_size <= kMinimum) {
      close(fd);
      continue;
    }
    (void)!pread(fd, header, kHeaderSize, kHeaderOffset);
    (void)!pread(fd, window, kWindow, status.st_size - kWindow - 1);
    close(fd);
    const size_t length = CommentText(window, text);
    if (listing && length > 0) Append(listing, names[i], header, text, length);
  }
  return 0;
}
