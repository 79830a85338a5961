/* A library preloaded into tarvix-scan by its tests: at the moment a test
 * chooses (the Nth call of openat, fstatat, unlinkat, renameat, read,
 * pread, write, pwrite, fsync or ftruncate on a given name), it changes the tree, fails
 * the call, sends a signal or kills the scanner, so that a race or a failure
 * happens exactly between the scanner's check and its action, or a crash at
 * one step of a change. Set by the environment:
 *   TARVIX_PRELOAD_CALL    openat | fstatat | unlinkat | renameat | read |
 *                          pread | write | pwrite | fsync | ftruncate
 *   TARVIX_PRELOAD_NAME    the name the call is given (renameat: the old
 *                          name; reads, writes, fsync and ftruncate: the name the
 *                          descriptor was opened with), or a shell
 *                          pattern (fnmatch) that matches it; empty: any
 *   TARVIX_PRELOAD_NTH     act at the Nth matching call (default 1)
 *   TARVIX_PRELOAD_ACTION  one of:
 *     swap FOLDER TARGET   FOLDER moves to FOLDER.moved, a link to TARGET
 *                          takes its place; then the call goes on
 *     replace FROM TO      renames FROM to TO; then the call goes on
 *     append FILE TEXT     appends TEXT to FILE; then the call goes on
 *     append-from FILE FROM  appends the file FROM to FILE; then the call goes on
 *     truncate FILE SIZE   cuts FILE to SIZE bytes, as a program that takes no
 *                          locks may; then the call goes on
 *                          (swaps, replaces, appends and truncates can follow one another,
 *                          separated by " ; ", all at the same moment)
 *     fail ERRNO           this call and every later match fail with ERRNO
 *     signal SIG [SIG]     after the call, sends SIG (twice: SIG SIG)
 *     kill                 SIGKILL before the call
 *     hold FILE            makes FILE and waits until it is gone, then the
 *                          call goes on: the test acts while this thread
 *                          is held there, and lets it go by removing FILE */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kMaxDescriptors = 4096 };

static int Matches;
/* Descriptors opened on the chosen name, for read. */
static char WatchedDescriptor[kMaxDescriptors];

static const char* Setting(const char* name) {
  const char* value = getenv(name);
  return value != NULL ? value : "";
}

static int IsCall(const char* call) { return strcmp(Setting("TARVIX_PRELOAD_CALL"), call) == 0; }

static int IsName(const char* name) {
  const char* wanted = Setting("TARVIX_PRELOAD_NAME");
  return wanted[0] == 0 || (name != NULL && (strcmp(wanted, name) == 0 || fnmatch(wanted, name, 0) == 0));
}

/* Which match this is: 0 before the Nth, 1 at it, 2 after it. */
static int Moment(void) {
  const char* nth = Setting("TARVIX_PRELOAD_NTH");
  const int wanted = nth[0] != 0 ? atoi(nth) : 1;
  const int count = __atomic_add_fetch(&Matches, 1, __ATOMIC_SEQ_CST);
  return count < wanted ? 0 : count == wanted ? 1 : 2;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))
#define NEXT_CLOSE(fd) ((int (*)(int))dlsym(RTLD_NEXT, "close"))(fd)

static void AppendFile(const char* to, const char* from) {
  char buffer[65536];
  const int in = open(from, O_RDONLY);
  const int out = open(to, O_WRONLY | O_APPEND);
  ssize_t got;
  if (in < 0 || out < 0) abort();
  while ((got = NEXT(read)(in, buffer, sizeof buffer)) > 0) {
    if (NEXT(write)(out, buffer, (size_t)got) != got) abort();
  }
  NEXT_CLOSE(in);
  NEXT_CLOSE(out);
}

/* Acts before the real call. Returns an errno to fail it with, or 0. */
static int Before(int moment) {
  const char* action = Setting("TARVIX_PRELOAD_ACTION");
  char first[4096], second[4096];
  long long size;
  int error;
  if (moment == 0) return 0;
  if (sscanf(action, "fail %d", &error) == 1) return error;
  if (moment != 1) return 0;
  for (const char* change = action; change != NULL; change = strchr(change, ';')) {
    change += change[0] == ';' ? 1 + strspn(change + 1, " ") : 0;
    if (sscanf(change, "swap %4095s %4095s", first, second) == 2) {
      char moved[4200];
      snprintf(moved, sizeof moved, "%s.moved", first);
      if (rename(first, moved) != 0 || symlink(second, first) != 0) abort();
    } else if (sscanf(change, "replace %4095s %4095s", first, second) == 2) {
      if (rename(first, second) != 0) abort();
    } else if (sscanf(change, "append-from %4095s %4095s", first, second) == 2) {
      AppendFile(first, second);
    } else if (sscanf(change, "truncate %4095s %lld", first, &size) == 2) {
      if (truncate(first, (off_t)size) != 0) abort();
    } else if (sscanf(change, "append %4095s %4095s", first, second) == 2) {
      const int fd = open(first, O_WRONLY | O_APPEND);
      if (fd < 0 || write(fd, second, strlen(second)) != (ssize_t)strlen(second)) abort();
      NEXT_CLOSE(fd);
    }
  }
  if (strcmp(action, "kill") == 0) kill(getpid(), SIGKILL);
  if (sscanf(action, "hold %4095s", first) == 1) {
    const int made = open(first, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made < 0) abort();
    NEXT_CLOSE(made);
    while (access(first, F_OK) == 0) usleep(1000);
  }
  return 0;
}

static void After(int moment) {
  int first, second;
  const int count = sscanf(Setting("TARVIX_PRELOAD_ACTION"), "signal %d %d", &first, &second);
  if (moment != 1 || count < 1) return;
  kill(getpid(), first);
  if (count == 2) kill(getpid(), second);
}

int openat(int folder, const char* name, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  const int reads = IsCall("read") || IsCall("pread") || IsCall("write") || IsCall("pwrite") || IsCall("fsync") ||
                    IsCall("ftruncate");
  const int acting = (IsCall("openat") || reads) && IsName(name);
  const int moment = acting && IsCall("openat") ? Moment() : 0;
  const int error = Before(moment);
  if (error != 0) {
    errno = error;
    return -1;
  }
  const int fd = NEXT(openat)(folder, name, flags, mode);
  if (acting && reads && fd >= 0 && fd < kMaxDescriptors) WatchedDescriptor[fd] = 1;
  After(moment);
  return fd;
}

int close(int fd) {
  if (fd >= 0 && fd < kMaxDescriptors) WatchedDescriptor[fd] = 0;
  return NEXT(close)(fd);
}

static int IsWatchedDescriptor(const char* call, int fd) {
  return IsCall(call) && fd >= 0 && fd < kMaxDescriptors && WatchedDescriptor[fd];
}

/* Acts around one call when `matches`: returns the errno it is to fail
 * with, or runs it and gives its result. */
#define AROUND_IF(matches, type, real)           \
  do {                                           \
    const int moment = (matches) ? Moment() : 0; \
    const int error = Before(moment);            \
    if (error != 0) {                            \
      errno = error;                             \
      return -1;                                 \
    }                                            \
    const type result = real;                    \
    After(moment);                               \
    return result;                               \
  } while (0)
/* A call of a name, or on a descriptor opened with the chosen name. */
#define AROUND(call, name, real) AROUND_IF(IsCall(call) && IsName(name), int, real)
#define AROUND_DESCRIPTOR(call, fd, type, real) AROUND_IF(IsWatchedDescriptor(call, fd), type, real)

ssize_t read(int fd, void* buffer, size_t count) {
  AROUND_DESCRIPTOR("read", fd, ssize_t, NEXT(read)(fd, buffer, count));
}

ssize_t pread(int fd, void* buffer, size_t count, off_t at) {
  AROUND_DESCRIPTOR("pread", fd, ssize_t, NEXT(pread)(fd, buffer, count, at));
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t at) { return pread(fd, buffer, count, at); }

ssize_t write(int fd, const void* buffer, size_t count) {
  AROUND_DESCRIPTOR("write", fd, ssize_t, NEXT(write)(fd, buffer, count));
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t at) {
  AROUND_DESCRIPTOR("pwrite", fd, ssize_t, NEXT(pwrite)(fd, buffer, count, at));
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t at) { return pwrite(fd, buffer, count, at); }

int fsync(int fd) { AROUND_DESCRIPTOR("fsync", fd, int, NEXT(fsync)(fd)); }

int ftruncate(int fd, off_t length) { AROUND_DESCRIPTOR("ftruncate", fd, int, NEXT(ftruncate)(fd, length)); }

int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

int fstatat(int folder, const char* name, struct stat* info, int flags) {
  AROUND("fstatat", name, NEXT(fstatat)(folder, name, info, flags));
}

int fstatat64(int folder, const char* name, struct stat64* info, int flags) {
  AROUND("fstatat", name, NEXT(fstatat64)(folder, name, info, flags));
}

int unlinkat(int folder, const char* name, int flags) { AROUND("unlinkat", name, NEXT(unlinkat)(folder, name, flags)); }

int renameat(int from, const char* old, int to, const char* name) {
  AROUND("renameat", old, NEXT(renameat)(from, old, to, name));
}
