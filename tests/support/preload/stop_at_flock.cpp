// Preloaded into a program under test: it stops itself (SIGSTOP) at its first waiting exclusive
// flock, as a writer stopped between creating a temporary and locking it. Before stopping it
// writes its pid to the file TALVO_STOP_MARK names. With TALVO_NO_UNNAMED set, opens of unnamed
// files (O_TMPFILE) fail as on a file system that has none.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

bool gStopped = false;

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool RefusedUnnamed(int flags) {
  constexpr int kUnnamed = O_TMPFILE & ~O_DIRECTORY;
  return (flags & kUnnamed) == kUnnamed && std::getenv("TALVO_NO_UNNAMED") != nullptr;
}

using OpenFn = int (*)(const char*, int, ...);

int OpenVia(const char* name, const char* path, int flags, mode_t mode) {
  if (RefusedUnnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static OpenFn real = Real<OpenFn>(name);
  return real(path, flags, mode);
}

}  // namespace

extern "C" {

int flock(int fd, int op) {
  using FlockFn = int (*)(int, int);
  static FlockFn real = Real<FlockFn>("flock");
  if (!gStopped && op == LOCK_EX) {
    gStopped = true;
    if (const char* mark = std::getenv("TALVO_STOP_MARK")) {
      if (FILE* f = std::fopen(mark, "w")) {
        std::fprintf(f, "%d\n", static_cast<int>(getpid()));
        std::fclose(f);
      }
    }
    raise(SIGSTOP);
  }
  return real(fd, op);
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  return OpenVia("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  return OpenVia("open64", path, flags, mode);
}

}  // extern "C"
