// A library preloaded into a program under test (LD_PRELOAD) that makes
// parts of the file system fail as a chroot, a minimal container or a full
// or read-only disk would, with no privilege: no namespace, no mount.
//
// Each variable holds absolute directories separated by colons; a path is in
// one when it is the directory or lies below it:
//   FSFAULT_FULL      no room for a new file: creating one fails with ENOSPC
//                     (a directory can still be made, as on a full disk)
//   FSFAULT_READONLY  nothing can be created or written: EROFS
//   FSFAULT_GONE      nothing is there: every look-up fails with ENOENT
// The variables are inherited with LD_PRELOAD, so a program's children meet
// the same file system. A path relative to a directory descriptor other
// than the working directory is passed on unchecked: without /proc there is
// no telling where it lies.
#undef _FORTIFY_SOURCE
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>

namespace {

// Whether `path` (absolute) is one of the directories of `list` or lies
// below one.
bool in_list(const char *list, const char *path) {
  if (!list) return false;
  for (const char *at = list; *at;) {
    const char *end = strchrnul(at, ':');
    size_t length = static_cast<size_t>(end - at);
    while (length > 1 && at[length - 1] == '/') --length;
    if (length > 0 && strncmp(path, at, length) == 0 &&
        (path[length] == '\0' || path[length] == '/' || (length == 1 && at[0] == '/')))
      return true;
    at = *end ? end + 1 : end;
  }
  return false;
}

// The absolute form of `path` as seen from `dirfd`; false when it cannot be
// told.
bool absolute(int dirfd, const char *path, char (&out)[PATH_MAX]) {
  if (!path) return false;
  if (path[0] == '/') {
    if (strlen(path) >= sizeof out) return false;
    strcpy(out, path);
    return true;
  }
  if (dirfd != AT_FDCWD || !getcwd(out, sizeof out)) return false;
  size_t length = strlen(out);
  if (length + 1 + strlen(path) >= sizeof out) return false;
  out[length] = '/';
  strcpy(out + length + 1, path);
  return true;
}

enum class use { look, write, create_file, create_directory };

// The errno with which the call fails, or 0 to pass it on.
int refusal(int dirfd, const char *path, use kind) {
  char full[PATH_MAX];
  if (!absolute(dirfd, path, full)) return 0;
  if (in_list(getenv("FSFAULT_GONE"), full)) return ENOENT;
  if (kind == use::look) return 0;
  if (in_list(getenv("FSFAULT_READONLY"), full)) return EROFS;
  if (kind == use::create_file && in_list(getenv("FSFAULT_FULL"), full)) return ENOSPC;
  return 0;
}

bool creates(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

use use_of_open(int flags) {
  if (creates(flags)) return use::create_file;
  if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC)) return use::write;
  return use::look;
}

use use_of_fopen(const char *mode) {
  if (mode && (mode[0] == 'w' || mode[0] == 'a')) return use::create_file;
  if (mode && strchr(mode, '+')) return use::write;
  return use::look;
}

template <typename Function>
Function next(const char *name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool refused(int dirfd, const char *path, use kind) {
  int error = refusal(dirfd, path, kind);
  if (error) errno = error;
  return error != 0;
}

// The mode argument an open takes only when it creates.
mode_t mode_of(int flags, va_list arguments) {
  return creates(flags) ? va_arg(arguments, mode_t) : 0;
}

}  // namespace

#define FSFAULT_OPEN(name)                                                  \
  extern "C" int name(const char *path, int flags, ...) {                   \
    va_list arguments;                                                      \
    va_start(arguments, flags);                                             \
    mode_t mode = mode_of(flags, arguments);                                \
    va_end(arguments);                                                      \
    if (refused(AT_FDCWD, path, use_of_open(flags))) return -1;             \
    return next<int (*)(const char *, int, ...)>(#name)(path, flags, mode); \
  }
#define FSFAULT_OPENAT(name)                                                            \
  extern "C" int name(int dirfd, const char *path, int flags, ...) {                    \
    va_list arguments;                                                                  \
    va_start(arguments, flags);                                                         \
    mode_t mode = mode_of(flags, arguments);                                            \
    va_end(arguments);                                                                  \
    if (refused(dirfd, path, use_of_open(flags))) return -1;                            \
    return next<int (*)(int, const char *, int, ...)>(#name)(dirfd, path, flags, mode); \
  }
// The fortified forms, which never create.
#define FSFAULT_OPEN2(name)                                      \
  extern "C" int name(const char *path, int flags) {             \
    if (refused(AT_FDCWD, path, use_of_open(flags))) return -1;  \
    return next<int (*)(const char *, int)>(#name)(path, flags); \
  }
#define FSFAULT_OPENAT2(name)                                                \
  extern "C" int name(int dirfd, const char *path, int flags) {              \
    if (refused(dirfd, path, use_of_open(flags))) return -1;                 \
    return next<int (*)(int, const char *, int)>(#name)(dirfd, path, flags); \
  }

FSFAULT_OPEN(open)
FSFAULT_OPEN(open64)
FSFAULT_OPENAT(openat)
FSFAULT_OPENAT(openat64)
FSFAULT_OPEN2(__open_2)
FSFAULT_OPEN2(__open64_2)
FSFAULT_OPENAT2(__openat_2)
FSFAULT_OPENAT2(__openat64_2)

extern "C" int creat(const char *path, mode_t mode) {
  if (refused(AT_FDCWD, path, use::create_file)) return -1;
  return next<int (*)(const char *, mode_t)>("creat")(path, mode);
}

extern "C" int creat64(const char *path, mode_t mode) {
  if (refused(AT_FDCWD, path, use::create_file)) return -1;
  return next<int (*)(const char *, mode_t)>("creat64")(path, mode);
}

extern "C" FILE *fopen(const char *path, const char *mode) {
  if (refused(AT_FDCWD, path, use_of_fopen(mode))) return nullptr;
  return next<FILE *(*)(const char *, const char *)>("fopen")(path, mode);
}

extern "C" FILE *fopen64(const char *path, const char *mode) {
  if (refused(AT_FDCWD, path, use_of_fopen(mode))) return nullptr;
  return next<FILE *(*)(const char *, const char *)>("fopen64")(path, mode);
}

extern "C" int mkdir(const char *path, mode_t mode) noexcept {
  if (refused(AT_FDCWD, path, use::create_directory)) return -1;
  return next<int (*)(const char *, mode_t)>("mkdir")(path, mode);
}

extern "C" int mkdirat(int dirfd, const char *path, mode_t mode) noexcept {
  if (refused(dirfd, path, use::create_directory)) return -1;
  return next<int (*)(int, const char *, mode_t)>("mkdirat")(dirfd, path, mode);
}

extern "C" int mkfifo(const char *path, mode_t mode) noexcept {
  if (refused(AT_FDCWD, path, use::create_file)) return -1;
  return next<int (*)(const char *, mode_t)>("mkfifo")(path, mode);
}

extern "C" int symlink(const char *target, const char *path) noexcept {
  if (refused(AT_FDCWD, path, use::create_file)) return -1;
  return next<int (*)(const char *, const char *)>("symlink")(target, path);
}

extern "C" int link(const char *from, const char *path) noexcept {
  if (refused(AT_FDCWD, path, use::create_file)) return -1;
  return next<int (*)(const char *, const char *)>("link")(from, path);
}

// The C library makes temporary files and directories with calls of its
// own, which no preloaded library sees: these are refused by their template.
extern "C" char *mkdtemp(char *pattern) noexcept {
  if (refused(AT_FDCWD, pattern, use::create_directory)) return nullptr;
  return next<char *(*)(char *)>("mkdtemp")(pattern);
}

#define FSFAULT_MKSTEMP(name, parameters, arguments)             \
  extern "C" int name parameters {                               \
    if (refused(AT_FDCWD, pattern, use::create_file)) return -1; \
    return next<int(*) parameters>(#name) arguments;             \
  }

FSFAULT_MKSTEMP(mkstemp, (char *pattern), (pattern))
FSFAULT_MKSTEMP(mkstemp64, (char *pattern), (pattern))
FSFAULT_MKSTEMP(mkostemp, (char *pattern, int flags), (pattern, flags))
FSFAULT_MKSTEMP(mkostemp64, (char *pattern, int flags), (pattern, flags))
FSFAULT_MKSTEMP(mkstemps, (char *pattern, int suffix), (pattern, suffix))
FSFAULT_MKSTEMP(mkstemps64, (char *pattern, int suffix), (pattern, suffix))
FSFAULT_MKSTEMP(mkostemps, (char *pattern, int suffix, int flags), (pattern, suffix, flags))
FSFAULT_MKSTEMP(mkostemps64, (char *pattern, int suffix, int flags), (pattern, suffix, flags))

// Look-ups, which fail only where nothing is there.
extern "C" int stat(const char *path, struct stat *st) noexcept {
  if (refused(AT_FDCWD, path, use::look)) return -1;
  return next<int (*)(const char *, struct stat *)>("stat")(path, st);
}

extern "C" int lstat(const char *path, struct stat *st) noexcept {
  if (refused(AT_FDCWD, path, use::look)) return -1;
  return next<int (*)(const char *, struct stat *)>("lstat")(path, st);
}

extern "C" int stat64(const char *path, struct stat64 *st) noexcept {
  if (refused(AT_FDCWD, path, use::look)) return -1;
  return next<int (*)(const char *, struct stat64 *)>("stat64")(path, st);
}

extern "C" int lstat64(const char *path, struct stat64 *st) noexcept {
  if (refused(AT_FDCWD, path, use::look)) return -1;
  return next<int (*)(const char *, struct stat64 *)>("lstat64")(path, st);
}

extern "C" int fstatat(int dirfd, const char *path, struct stat *st, int flags) noexcept {
  if (!(flags & AT_EMPTY_PATH && !*path) && refused(dirfd, path, use::look)) return -1;
  return next<int (*)(int, const char *, struct stat *, int)>("fstatat")(dirfd, path, st, flags);
}

extern "C" int fstatat64(int dirfd, const char *path, struct stat64 *st, int flags) noexcept {
  if (!(flags & AT_EMPTY_PATH && !*path) && refused(dirfd, path, use::look)) return -1;
  return next<int (*)(int, const char *, struct stat64 *, int)>("fstatat64")(dirfd, path, st,
                                                                             flags);
}

extern "C" int statx(int dirfd, const char *path, int flags, unsigned mask,
                     struct statx *st) noexcept {
  if (!(flags & AT_EMPTY_PATH && !*path) && refused(dirfd, path, use::look)) return -1;
  return next<int (*)(int, const char *, int, unsigned, struct statx *)>("statx")(dirfd, path,
                                                                                  flags, mask, st);
}

extern "C" int access(const char *path, int mode) noexcept {
  if (refused(AT_FDCWD, path, mode & W_OK ? use::write : use::look)) return -1;
  return next<int (*)(const char *, int)>("access")(path, mode);
}

extern "C" int faccessat(int dirfd, const char *path, int mode, int flags) noexcept {
  if (refused(dirfd, path, mode & W_OK ? use::write : use::look)) return -1;
  return next<int (*)(int, const char *, int, int)>("faccessat")(dirfd, path, mode, flags);
}

extern "C" DIR *opendir(const char *path) {
  if (refused(AT_FDCWD, path, use::look)) return nullptr;
  return next<DIR *(*)(const char *)>("opendir")(path);
}

extern "C" ssize_t readlink(const char *path, char *buffer, size_t size) noexcept {
  if (refused(AT_FDCWD, path, use::look)) return -1;
  return next<ssize_t (*)(const char *, char *, size_t)>("readlink")(path, buffer, size);
}
