// Preloaded into a program under test: it kills itself (SIGKILL) just before its k-th write,
// TALVO_KILL_AT=k. Every call that changes a file or a folder counts: a write to a regular file,
// an open that makes or truncates one, a truncate, a flush, a rename, a link, a removal, a new
// folder. With TALVO_KILL_AFTER=text the count starts at the first write to a regular file whose
// bytes hold that text (a change of one kind, in a program that makes many; several texts apart
// by '|': whichever comes first), and TALVO_KILL_MARK names a file that gets the text. Where
// TALVO_KILL_COUNT names a file, the program writes there, as it exits, how many writes it
// made.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

std::atomic<long> gWrites{0};
std::atomic<bool> gCounting{false};

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

long KillAt() {
  static const long at = [] {
    const char* v = std::getenv("TALVO_KILL_AT");
    return v ? std::atol(v) : 0;
  }();
  return at;
}

bool Counting() {
  if (gCounting) return true;
  static const bool always = std::getenv("TALVO_KILL_AFTER") == nullptr;
  if (always) gCounting = true;
  return gCounting;
}

// One write; the k-th never happens.
void Write() {
  if (!Counting()) return;
  const long n = ++gWrites;
  if (KillAt() > 0 && n >= KillAt()) raise(SIGKILL);
}

bool Regular(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Where TALVO_KILL_MARK names a file, the text that started the count is written there.
void Mark(std::string_view text) {
  const char* path = std::getenv("TALVO_KILL_MARK");
  if (!path) return;
  using OpenFn = int (*)(const char*, int, ...);
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  static OpenFn real = Real<OpenFn>("open");
  static WriteFn w = Real<WriteFn>("write");
  const int fd = real(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (w(fd, text.data(), text.size()) < 0) {
  }
  close(fd);
}

void Bytes(int fd, const void* buf, size_t n) {
  if (!Regular(fd)) return;
  if (!gCounting) {
    // Texts apart by '|': the first of them written starts the count.
    const char* after = std::getenv("TALVO_KILL_AFTER");
    const std::string_view bytes(static_cast<const char*>(buf), n);
    for (std::string_view rest = after ? after : ""; !rest.empty() && !gCounting;) {
      const std::string_view text = rest.substr(0, rest.find('|'));
      rest.remove_prefix(std::min(rest.size(), text.size() + 1));
      if (!text.empty() && bytes.find(text) != std::string_view::npos) {
        gCounting = true;
        Mark(text);
      }
    }
  }
  Write();
}

__attribute__((destructor)) void Report() {
  const char* path = std::getenv("TALVO_KILL_COUNT");
  if (!path) return;
  using OpenFn = int (*)(const char*, int, ...);
  static OpenFn real = Real<OpenFn>("open");
  const int fd = real(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char buf[32];
  const int len = std::snprintf(buf, sizeof buf, "%ld\n", gWrites.load());
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  static WriteFn w = Real<WriteFn>("write");
  if (w(fd, buf, static_cast<size_t>(len)) < 0) {
  }
  close(fd);
}

// An open that makes a file (one that was not there) or cuts one short.
int OpenVia(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
  const bool makes =
      (flags & O_CREAT) && faccessat(dirfd == -2 ? AT_FDCWD : dirfd, path, F_OK, 0) != 0;
  if (makes || (flags & O_TRUNC)) Write();
  if (dirfd == -2) {
    using OpenFn = int (*)(const char*, int, ...);
    static OpenFn open = Real<OpenFn>("open");
    static OpenFn open64 = Real<OpenFn>("open64");
    return (std::string_view(name) == "open" ? open : open64)(path, flags, mode);
  }
  using OpenAtFn = int (*)(int, const char*, int, ...);
  static OpenAtFn openat = Real<OpenAtFn>("openat");
  return openat(dirfd, path, flags, mode);
}

mode_t ModeOf(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  Bytes(fd, buf, n);
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, buf, n);
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  Bytes(fd, buf, n);
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return real(fd, buf, n, at);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  Bytes(fd, buf, n);
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  return real(fd, buf, n, at);
}
int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  return OpenVia("open", -2, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  return OpenVia("open64", -2, path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  return OpenVia("openat", dirfd, path, flags, mode);
}
int ftruncate(int fd, off_t size) {
  Write();
  static const auto real = Real<int (*)(int, off_t)>("ftruncate");
  return real(fd, size);
}
int ftruncate64(int fd, off_t size) {
  Write();
  static const auto real = Real<int (*)(int, off_t)>("ftruncate64");
  return real(fd, size);
}
int fsync(int fd) {
  Write();
  static const auto real = Real<int (*)(int)>("fsync");
  return real(fd);
}
int fdatasync(int fd) {
  Write();
  static const auto real = Real<int (*)(int)>("fdatasync");
  return real(fd);
}
int rename(const char* a, const char* b) {
  Write();
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  return real(a, b);
}
int renameat2(int da, const char* a, int db, const char* b, unsigned flags) {
  Write();
  static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  return real(da, a, db, b, flags);
}
int link(const char* a, const char* b) {
  Write();
  static const auto real = Real<int (*)(const char*, const char*)>("link");
  return real(a, b);
}
int linkat(int da, const char* a, int db, const char* b, int flags) {
  Write();
  static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
  return real(da, a, db, b, flags);
}
int unlink(const char* path) {
  Write();
  static const auto real = Real<int (*)(const char*)>("unlink");
  return real(path);
}
int unlinkat(int dirfd, const char* path, int flags) {
  Write();
  static const auto real = Real<int (*)(int, const char*, int)>("unlinkat");
  return real(dirfd, path, flags);
}
int mkdir(const char* path, mode_t mode) {
  Write();
  static const auto real = Real<int (*)(const char*, mode_t)>("mkdir");
  return real(path, mode);
}

}  // extern "C"
