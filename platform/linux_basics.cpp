#include "platform/linux_basics.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>
#include <vector>

namespace platform {

namespace {
volatile std::sig_atomic_t gHangup = 0;
// The self-pipe: the handler writes a byte that nobody reads, so every later poll that
// watches the read end returns at once as well.
int gWakeRead = -1, gWakeWrite = -1;

void OnHangup(int) {
  gHangup = 1;
  if (gWakeWrite >= 0) {
    const int saved = errno;
    const char b = 1;
    ssize_t ignored = write(gWakeWrite, &b, 1);  // full already: it is readable anyway
    (void)ignored;
    errno = saved;
  }
}
}  // namespace

void InstallHangupHandlers() {
  if (gWakeRead < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      gWakeRead = fds[0];
      gWakeWrite = fds[1];
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnHangup;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

bool HangupSignalled() { return gHangup != 0; }

int HangupFd() { return gWakeRead; }

int64_t MonotonicNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void SystemClock::ReadClock(int& hours, int& minutes, int& seconds, int& hundredths) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != lastSecond_) {
    tm local{};
    time_t t = ts.tv_sec;
    localtime_r(&t, &local);
    lastSecond_ = ts.tv_sec;
    hours_ = local.tm_hour;
    minutes_ = local.tm_min;
    seconds_ = local.tm_sec > 59 ? 59 : local.tm_sec;
  }
  hours = hours_;
  minutes = minutes_;
  seconds = seconds_;
  hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
}

int64_t SystemClock::UtcSeconds() { return static_cast<int64_t>(time(nullptr)); }

Date SystemClock::Today() {
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void SystemClock::Sleep(int ms) {
  // Pauses only pace the picture: once the BBS hung up, nobody is watching.
  const int64_t end = MonotonicNowMs() + ms;
  for (int64_t now = MonotonicNowMs(); now < end && !HangupSignalled(); now = MonotonicNowMs())
    Wait({}, static_cast<int>(end - now));
}

bool SystemClock::Wait(std::span<const WaitSource> sources, int ms) {
  if (HangupSignalled()) return true;
  // Runs at every idle poll: nothing allocated here.
  std::array<pollfd, 8> p{};
  nfds_t n = 0;
  for (const WaitSource& s : sources) {
    if (s.fd < 0 || n + 1 >= p.size()) continue;
    // A hang-up (POLLHUP, POLLERR) is reported whatever is asked; POLLRDHUP adds a socket's
    // orderly shutdown.
    p[n++] = pollfd{s.fd, static_cast<short>(s.bytes ? POLLIN : POLLRDHUP), 0};
  }
  if (gWakeRead >= 0) p[n++] = pollfd{gWakeRead, POLLIN, 0};
  const int r = poll(p.data(), n, ms < 0 ? 0 : ms);
  // Any other signal (a resized console) also ends the wait: the door looks at everything.
  return r > 0 || (r < 0 && errno == EINTR);
}

namespace {

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string UserName(uid_t uid) {
  std::array<char, 4096> buf{};
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::array<char, 16384> buf{};
  group gr{};
  group* found = nullptr;
  if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

// ---- folders other users may write ----

// A folder that users other than its owner may write: a group's data folder, a web folder the
// web server's group shares.
bool OthersWrite(const struct stat& folder) { return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Where a name leads when it is followed as this program may follow it.
struct Resolved {
  std::string path;           // what to open: the name, or the last target of its links
  std::vector<uid_t> owners;  // who may own what path names; empty when anyone may
  std::string refused;        // why the name is not followed, for the sysop; empty when it is
  std::optional<struct stat> found;  // what stands at path, a file or folder (no link)
};

// Follows the links of path one at a time. In a folder that others may write, a link is taken
// only when the folder's owner or this program's user made it, and only to a file one of them
// owns: a link another user planted there could lead anywhere this program may write (another
// user's script, a file in /etc for a node run as root). Links in a folder nobody but its
// owner may write are followed as the system follows them.
Resolved Follow(const std::string& path) {
  Resolved r{path, {}, {}, {}};
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(r.path.c_str(), &st) != 0) return r;  // nothing there: the open decides
    if (!S_ISLNK(st.st_mode)) {
      if (!r.owners.empty() &&
          std::find(r.owners.begin(), r.owners.end(), st.st_uid) == r.owners.end())
        r.refused = path + " is a link to a file of " + UserName(st.st_uid) +
                    ", in a folder other users may write: not followed";
      r.found = st;
      return r;
    }
    const std::string dir = SplitPath(r.path).first;
    struct stat folder {};
    if (stat(dir.c_str(), &folder) == 0 && OthersWrite(folder)) {
      const uid_t me = geteuid();
      if (st.st_uid != folder.st_uid && st.st_uid != me) {
        r.refused = path + " is a link made by " + UserName(st.st_uid) +
                    " in a folder other users may write: not followed";
        return r;
      }
      if (r.owners.empty()) r.owners = {folder.st_uid, me};
    }
    std::array<char, PATH_MAX> buf{};
    const ssize_t n = readlink(r.path.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) return r;
    const std::string target(buf.data(), static_cast<std::size_t>(n));
    r.path = target[0] == '/' || dir == "." ? target : dir + "/" + target;
  }
  return r;  // a loop: what opens it is refused by the system
}

// True where the system lets a user make a hard link only to a file he may write himself
// (fs.protected_hardlinks): elsewhere a second name in a shared folder may be one another user
// gave someone else's file, which an in-place write would change.
bool HardLinksGuarded() {
  static const bool guarded = [] {
    std::ifstream f("/proc/sys/fs/protected_hardlinks");
    int on = 0;
    return static_cast<bool>(f >> on) && on == 1;
  }();
  return guarded;
}

// A file or folder just made in a folder its group may write belongs to that group: the
// folder's group (where this user is of it; a setgid folder gives it anyway) and the group's
// read and write, whatever the umask, so every node of the group may change what one made.
void ShareWithFolder(int fd, const std::string& dir) {
  struct stat folder {};
  struct stat made {};
  if (stat(dir.c_str(), &folder) != 0 || !(folder.st_mode & S_IWGRP) || fstat(fd, &made) != 0)
    return;
  // Group write only for the folder's group: the maker's own group may be everybody's.
  if (made.st_gid != folder.st_gid &&
      (fchown(fd, static_cast<uid_t>(-1), folder.st_gid) != 0 || fstat(fd, &made) != 0))
    return;
  const mode_t bits = S_ISDIR(made.st_mode) ? S_IRWXG : (S_IRGRP | S_IWGRP);
  if ((made.st_mode & bits) == bits) return;
  const int shared = fchmod(fd, (made.st_mode & 07777) | bits);
  (void)shared;  // a file system without modes: as it was made
}

// Opens path only where a regular file stands (or, with O_CREAT, nothing at all yet), and never
// in a way that can block: a FIFO, a device or a folder under a file's name is refused before
// it is opened, so none can hold up a node (perhaps while it holds a lock) or feel the open.
// The check is made again on what was opened, for a name that changed in between. Links are
// followed as Follow says; a refusal's reason goes to refused, and the folder of a file the
// open made to madeIn.
int OpenRegular(const std::string& path, int flags, std::string* refused = nullptr,
                struct stat* opened = nullptr, std::string* madeIn = nullptr) {
  const Resolved to = Follow(path);
  if (!to.refused.empty()) {
    if (refused) *refused = to.refused;
    errno = EACCES;
    return -1;
  }
  struct stat st {};
  if (to.found) st = *to.found;
  if (to.found || stat(to.path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return -1;
    }
  } else if (errno != ENOENT || !(flags & O_CREAT) || to.path != path ||
             lstat(path.c_str(), &st) == 0) {
    return -1;  // no creating through a dangling link either
  }
  // O_NOFOLLOW: what Follow found is what is opened, never a link put there since.
  const int always = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  int fd = -1;
  bool made = false;
  for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
    fd = open(to.path.c_str(), (flags & ~O_CREAT) | always);
    if (fd >= 0 || errno != ENOENT || !(flags & O_CREAT)) break;
    // Made here, so that only the maker gives it the folder's share.
    fd = open(to.path.c_str(), flags | always | O_EXCL, 0666);
    made = fd >= 0;
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (!to.owners.empty() &&
       std::find(to.owners.begin(), to.owners.end(), st.st_uid) == to.owners.end())) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  if (st.st_nlink > 1 && !HardLinksGuarded()) {
    struct stat folder {};
    if (stat(SplitPath(to.path).first.c_str(), &folder) == 0 && OthersWrite(folder)) {
      close(fd);
      if (refused)
        *refused = path +
                   " has a second name (a hard link) in a folder other users may write, "
                   "on a system that lets anyone link any file: not opened";
      errno = EACCES;
      return -1;
    }
  }
  if (made) {
    const std::string dir = SplitPath(to.path).first;
    ShareWithFolder(fd, dir);
    if (madeIn) *madeIn = dir;
  }
  if (opened) *opened = st;
  return fd;
}

}  // namespace

int RealFiles::Open(const std::string& path, int flags, struct stat* opened, std::string* madeIn) {
  std::string refused;
  const int fd = OpenRegular(path, flags, &refused, opened, madeIn);
  if (!refused.empty()) {
    const int why = errno;  // the notice may be told at once, and must not change it
    Tell(refused);
    errno = why;
  }
  return fd;
}

void RealFiles::Tell(const std::string& line) {
  lastFault_ = line;
  if (!told_->said.insert(line).second) return;
  if (told_->notice)
    told_->notice(line);
  else if (told_->pending.size() < 64)
    told_->pending.push_back(line);
}

void RealFiles::SetNotice(std::function<void(const std::string&)> notice) {
  told_->notice = std::move(notice);
  if (!told_->notice) return;
  std::vector<std::string> pending;
  pending.swap(told_->pending);
  for (const std::string& line : pending) told_->notice(line);
}

std::string RealFiles::Path(std::string_view name) const {
  if (base_.empty() || (!name.empty() && name[0] == '/')) return std::string(name);
  return base_ + "/" + std::string(name);
}

bool RealFiles::Exists(std::string_view name) {
  if (name.empty()) return false;
  int fd = Open(Path(name), O_RDONLY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

Presence RealFiles::Probe(std::string_view name) {
  if (name.empty()) return Presence::kMissing;
  const std::string path = Path(name);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? Presence::kMissing : Presence::kUnreadable;
  int fd = Open(path, O_RDONLY);
  if (fd < 0) return Presence::kUnreadable;
  close(fd);
  return Presence::kReadable;
}

bool RealFiles::FolderWritable() {
  // access() answers for a read-only mount too, and creates nothing.
  return access(base_.empty() ? "." : base_.c_str(), W_OK | X_OK) == 0;
}

bool RealFiles::Writable(std::string_view name) {
  // Opened for writing and closed again, nothing written: the answer of the open itself, for
  // this user as root or not, a read-only mount and an immutable file included.
  lastFault_.clear();
  const std::string path = Path(name);
  const int fd = Open(path, O_WRONLY);
  if (fd < 0) return Failed(path);
  close(fd);
  return true;
}

std::optional<int64_t> RealFiles::Size(std::string_view name) {
  const Resolved to = Follow(Path(name));
  if (!to.refused.empty()) {
    Tell(to.refused);
    return std::nullopt;
  }
  struct stat st {};
  if (stat(to.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_size;
}

std::optional<std::string> RealFiles::ReadAll(std::string_view name) {
  int fd = Open(Path(name), O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

std::optional<std::string> RealFiles::ReadAt(std::string_view name, int64_t offset, int64_t len) {
  int fd = Open(Path(name), O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string out;
  out.resize(static_cast<size_t>(len < 0 ? 0 : len));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = pread(fd, out.data() + got, out.size() - got, offset + static_cast<int64_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out.resize(got);
  return out;
}

static bool WriteFully(int fd, std::string_view data, int64_t offset) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = offset >= 0 ? pwrite(fd, data.data() + done, data.size() - done,
                                     offset + static_cast<int64_t>(done))
                            : write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// Flushes a folder's names to the disk: a file made, renamed or removed in it stays so.
bool SyncDir(const std::string& dir) {
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

// After a rename from a to b: both folders' names flushed (one, when they are the same).
bool SyncRenamed(const std::string& a, const std::string& b) {
  const std::string da = SplitPath(a).first, db = SplitPath(b).first;
  return SyncDir(db) && (da == db || SyncDir(da));
}

}  // namespace

bool RealFiles::Failed(const std::string& path) {
  if (lastFault_.empty()) lastFault_ = std::string(std::strerror(errno)) + " (" + path + ")";
  return false;
}

// A write that makes the file has its name flushed to the folder with it.
bool RealFiles::Write(std::string_view name, int flags, std::string_view data, int64_t offset) {
  lastFault_.clear();
  const std::string path = Path(name);
  std::string madeIn;  // the open tells whether it made the file: no look before it
  const int fd = Open(path, flags, nullptr, &madeIn);
  if (fd < 0) return Failed(path);
  bool ok = WriteFully(fd, data, offset);
  ok = close(fd) == 0 && ok;
  return (ok && (madeIn.empty() || SyncDir(madeIn))) || Failed(path);
}

bool RealFiles::WriteAll(std::string_view name, std::string_view data) {
  return Write(name, O_WRONLY | O_CREAT | O_TRUNC, data, -1);
}

namespace {

// A replace writes "<target>.talvotmp.<12 random letters and digits>" beside its target.
constexpr std::string_view kTempMark = ".talvotmp.";
constexpr std::size_t kTempRandomLength = 12;
// A temporary is left over when its writer holds no lock on it and it has not been written for
// this long. A writer's temporary is locked before anyone can see it where the file system has
// unnamed files; elsewhere the age covers the moment between creating it and locking it, and a
// writer who is stopped in that moment makes another if his is swept.
constexpr time_t kStaleSeconds = 600;

std::string RandomLetters() {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::array<unsigned char, kTempRandomLength> bytes{};
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  std::string s;
  for (unsigned char b : bytes) s += kAlphabet[b % 36];
  return s;
}

// True for a temporary of the replace of `of`, or of any file when `of` is empty.
bool IsTemporaryName(std::string_view name, std::string_view of) {
  if (name.size() <= kTempMark.size() + kTempRandomLength) return false;
  std::size_t mark = name.size() - kTempRandomLength - kTempMark.size();
  if (name.substr(mark, kTempMark.size()) != kTempMark) return false;
  if (!of.empty() && name.substr(0, mark) != of) return false;
  for (char c : name.substr(name.size() - kTempRandomLength))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// Removes the left-over temporaries in dir: regular files of the door's own pattern that no
// live writer holds and nobody has written for kStaleSeconds. Nothing else is touched.
void RemoveStaleIn(const std::string& dir, std::string_view of, time_t minAge = kStaleSeconds) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const int dfd = dirfd(d);
  const time_t now = time(nullptr);
  while (dirent* e = readdir(d)) {
    if (!IsTemporaryName(e->d_name, of)) continue;
    struct stat seen {};
    if (fstatat(dfd, e->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode))
      continue;
    int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    struct stat again {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= minAge &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dfd, e->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == st.st_dev &&
        again.st_ino == st.st_ino) {
      unlinkat(dfd, e->d_name, 0);
    }
    close(fd);
  }
  closedir(d);
}

// Where a replace of path writes, and the file it replaces; nullopt where it must not write at
// all. A link is followed to its final target (as Follow allows), so the link the sysop made
// stays. A dangling link, a loop or anything but a regular file is refused: the door writes
// only where a file already is or where the name itself is free.
struct ReplaceTarget {
  std::string path;
  std::optional<struct stat> old;  // the file replaced; none for a new one
};
std::optional<ReplaceTarget> FindReplaceTarget(const std::string& path,
                                               std::string* refused = nullptr) {
  const Resolved to = Follow(path);
  if (!to.refused.empty()) {
    if (refused) *refused = to.refused;
    return std::nullopt;
  }
  struct stat st {};
  if (lstat(to.path.c_str(), &st) != 0) {
    if (errno == ENOENT && to.path == path) return ReplaceTarget{path, std::nullopt};
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return ReplaceTarget{to.path, st};
}

// The replacement takes over what it replaces: its owner and group where this user may give
// them (the owner only as root, the group where this user is of it) and its permission bits,
// so a replace by any node or by the tool leaves the file as the sysop set it up; never a
// setuid or setgid bit, which a file of data does not need and a planted one should not pass
// on. A new file gets the folder's share.
bool TakeOver(int fd, const ReplaceTarget& target, const std::string& dir) {
  if (!target.old) {
    ShareWithFolder(fd, dir);
    return true;
  }
  const struct stat& old = *target.old;
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    const int groupOnly = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)groupOnly;  // not of that group either: the file is this user's, in his group
  }
  return fchmod(fd, old.st_mode & 0777) == 0;
}

}  // namespace

namespace {

// A temporary for a replace in dir, already locked against the sweep when any name of it can be
// seen. Where the file system has unnamed files it is one (named only once it is written, by
// Name), so nobody ever sees it unlocked. Elsewhere it is created under its name and locked a
// moment later: should a sweep take it in that moment (the writer stopped for longer than a
// temporary may stand unlocked), the writer sees its name gone and makes another.
struct Temporary {
  int fd = -1;
  std::string name;  // empty while unnamed
};

std::optional<Temporary> MakeTemporary(const std::string& dir, const std::string& prefix,
                                       mode_t mode, bool unnamed) {
  Temporary t;
  if (unnamed) t.fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (t.fd >= 0) {
    flock(t.fd, LOCK_EX);
    return t;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    t.name = prefix + std::string(kTempMark) + RandomLetters();
    t.fd = open(t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (t.fd < 0) {
      if (errno != EEXIST) return std::nullopt;
      continue;
    }
    // Held until the rename is done, so a sweep at another node's start leaves this one alone.
    flock(t.fd, LOCK_EX);
    struct stat mine {};
    struct stat named {};
    if (fstat(t.fd, &mine) == 0 && lstat(t.name.c_str(), &named) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
      return t;
    close(t.fd);  // swept before it was locked: nothing of it is left to remove
  }
  return std::nullopt;
}

// Gives an unnamed temporary its name beside the target; false when it cannot be named
// (no /proc), and the replace is made again with a named one.
bool NameTemporary(Temporary& t, const std::string& prefix) {
  const std::string self = "/proc/self/fd/" + std::to_string(t.fd);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = prefix + std::string(kTempMark) + RandomLetters();
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      t.name = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool RealFiles::WriteAtomic(std::string_view name, std::string_view data) {
  lastFault_.clear();
  std::string refused;
  auto target = FindReplaceTarget(Path(name), &refused);
  if (!refused.empty()) Tell(refused);
  if (!target) return Failed(Path(name));
  const auto [dir, file] = SplitPath(target->path);
  RemoveStaleIn(dir, file);

  const std::string prefix = (dir == "." ? "" : dir == "/" ? "/" : dir + "/") + file;
  const mode_t mode = target->old ? target->old->st_mode & 0777 : 0666;
  for (int round = 0; round < 2; ++round) {
    auto tmp = MakeTemporary(dir, prefix, mode, /*unnamed=*/round == 0);
    if (!tmp) return Failed(target->path);
    // The old file's owner, group and mode, before any byte is in the temporary.
    bool ok = TakeOver(tmp->fd, *target, dir);
    ok = ok && WriteFully(tmp->fd, data, -1) && fsync(tmp->fd) == 0;
    if (ok && tmp->name.empty() && !NameTemporary(*tmp, prefix)) {
      close(tmp->fd);
      continue;  // once more, under a name from the start
    }
    ok = ok && rename(tmp->name.c_str(), target->path.c_str()) == 0;
    const int saved = errno;
    if (!ok && !tmp->name.empty()) unlink(tmp->name.c_str());
    close(tmp->fd);  // after fsync, a close error has nothing left to report
    errno = saved;
    // The rename itself reaches the disk only with its folder.
    return (ok && SyncDir(dir)) || Failed(target->path);
  }
  return Failed(target->path);
}

void RealFiles::RemoveStaleTemporaries() {
  const std::string dir = base_.empty() ? "." : base_;
  RemoveStaleIn(dir, "");
  // Beside the targets of the sysop's links, for the files they stand for.
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string path = dir + "/" + e->d_name;
    struct stat st {};
    if (e->d_type != DT_LNK &&
        (e->d_type != DT_UNKNOWN || lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)))
      continue;
    auto target = FindReplaceTarget(path);
    if (!target || !target->old) continue;
    const auto [targetDir, targetFile] = SplitPath(target->path);
    RemoveStaleIn(targetDir, targetFile);
  }
  closedir(d);
}

void RealFiles::RemoveDeadTemporaries(std::string_view of) {
  RemoveStaleIn(base_.empty() ? "." : base_, of, 0);
}

bool RealFiles::WriteAt(std::string_view name, int64_t offset, std::string_view data) {
  return Write(name, O_WRONLY | O_CREAT, data, offset);
}

bool RealFiles::Append(std::string_view name, std::string_view data) {
  return Write(name, O_WRONLY | O_CREAT | O_APPEND, data, -1);
}

bool RealFiles::Remove(std::string_view name) {
  lastFault_.clear();
  return unlink(Path(name).c_str()) == 0 || Failed(Path(name));
}

bool RealFiles::Truncate(std::string_view name, int64_t size) {
  lastFault_.clear();
  if (size < 0) return false;
  const std::string path = Path(name);
  const int fd = Open(path, O_WRONLY);
  if (fd < 0) return Failed(path);
  const bool ok = ftruncate(fd, size) == 0;
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok || Failed(path);
}

bool RealFiles::Sync(std::string_view name) {
  lastFault_.clear();
  // Any descriptor of the file flushes all of it: one opened for reading will do. Its bytes and
  // its size, not its times: what a reader after a power cut needs.
  const std::string path = Path(name);
  const int fd = Open(path, O_RDONLY);
  if (fd < 0) return Failed(path);
  const bool ok = fdatasync(fd) == 0;
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok || Failed(path);
}

bool RealFiles::SyncFolder() {
  lastFault_.clear();
  const std::string dir = base_.empty() ? "." : base_;
  return SyncDir(dir) || Failed(dir);
}

bool RealFiles::IsFolder(std::string_view name) {
  lastFault_.clear();
  if (name.empty()) return false;
  const Resolved to = Follow(Path(name));
  if (!to.refused.empty()) {
    Tell(to.refused);
    return false;
  }
  struct stat st {};
  if (stat(to.path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Not there is no folder; anything else is a folder perhaps, out of reach.
  if (errno == EACCES)
    lastFault_ = "no permission to reach " + to.path;
  else if (errno != ENOENT && errno != ENOTDIR)
    lastFault_ = std::string(std::strerror(errno)) + " (" + to.path + ")";
  return false;
}

std::unique_ptr<Files> RealFiles::Folder(std::string_view name) {
  if (!IsFolder(name)) return nullptr;
  return std::unique_ptr<Files>(new RealFiles(Path(name), told_));
}

std::vector<std::string> RealFiles::List() {
  std::vector<std::string> names;
  DIR* d = opendir(base_.empty() ? "." : base_.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    struct stat st {};
    // lstat: a link is left out whatever it points at.
    if (lstat(Path(e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool RealFiles::Rename(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty()) return false;
  const std::string a = Path(from), b = Path(to);
  if (rename(a.c_str(), b.c_str()) != 0) return false;
  return SyncRenamed(a, b);
}

bool RealFiles::MakeFolder(std::string_view name) {
  if (name.empty()) return false;
  std::string path = Path(name);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (mkdir(path.c_str(), 0777) == 0) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      ShareWithFolder(fd, SplitPath(path).first);
      close(fd);
    }
    return SyncDir(SplitPath(path).first);
  }
  const int why = errno;
  if (why == EEXIST && IsFolder(name)) return true;
  const std::string parent = SplitPath(path).first;
  if (why == EEXIST)
    lastFault_ = "something that is no folder stands under the name " + path;
  else if (why == EACCES || why == EPERM)
    lastFault_ = "no permission to make a folder in " + parent;
  else if (why == ENOENT)
    lastFault_ = "the folder it would be made in, " + parent + ", is not there";
  else
    lastFault_ = std::string(std::strerror(why)) + " (" + path + ")";
  return false;
}

bool RealFiles::WriteSecret(std::string_view name, std::string_view data) {
  if (name.empty()) return false;
  const std::string path = Path(name);
  // O_EXCL and mode 0600 at the create: the key is never readable by others, not even for a
  // moment, and never written through a link someone left in its place.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0 && WriteFully(fd, data, -1) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) unlink(path.c_str());
  return ok && SyncDir(SplitPath(path).first);
}

std::optional<bool> RealFiles::OwnerOnly(std::string_view name) {
  struct stat st {};
  if (name.empty() || stat(Path(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return (st.st_mode & 077) == 0;
}

std::string RealFiles::Location() {
  char* real = realpath(base_.empty() ? "." : base_.c_str(), nullptr);
  if (real == nullptr) return base_;
  std::string where(real);
  std::free(real);
  return where;
}

// Sanitizer builds only. Their leak check at exit stops the program through ptrace, and a
// SIGCONT in that moment (the kernel sends one to a process group orphaned while a member is
// stopped: the shell of a killed terminal dying under a door that is ending) cancels the stop,
// so the check waits for good while the program spins. An alarm far past any real check ends
// it instead; raw, so a sped-up test clock (libfaketime) cannot shorten it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVO_LEAK_CHECK_AT_EXIT 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TALVO_LEAK_CHECK_AT_EXIT 1
#endif
void LimitTheExitCheck() {
#if defined(TALVO_LEAK_CHECK_AT_EXIT)
  itimerval deadline{};
  deadline.it_value.tv_sec = 30;
  syscall(SYS_setitimer, ITIMER_REAL, &deadline, nullptr);
#endif
}

std::string InstalledArtFolder(std::string_view fromProgram, std::string_view installed,
                               std::string_view buildTree) {
  auto isFolder = [](const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir;
  if (n > 0) {
    dir.assign(exe, static_cast<size_t>(n));
    dir.erase(dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/'));
  }
  // Wherever the tree was installed to, the art lies where it does from the program.
  if (!dir.empty() && !fromProgram.empty()) {
    const std::string beside = dir + "/" + std::string(fromProgram);
    if (isFolder(beside)) return beside;
  }
  // A program copied out of its tree still finds the installation; one in the build tree
  // never takes art from an installation it is not part of.
  const bool inBuildTree = !buildTree.empty() && dir.compare(0, buildTree.size(), buildTree) == 0 &&
                           (dir.size() == buildTree.size() || dir[buildTree.size()] == '/');
  if (!inBuildTree && isFolder(std::string(installed))) return std::string(installed);
  return {};
}

std::optional<int64_t> RealFiles::ModifiedTime(std::string_view name) {
  struct stat st {};
  if (name.empty() || stat(Path(name).c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtime);
}

namespace {

// True when user may be of group gid: his primary group or one /etc/group gives him.
bool OfGroup(uid_t user, gid_t gid) {
  std::array<char, 4096> buf{};
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(user, &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
  if (found->pw_gid == gid) return true;
  std::vector<gid_t> groups(64);
  int n = static_cast<int>(groups.size());
  if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<std::size_t>(n));
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) < 0) return false;
  }
  return std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

bool MayWrite(uid_t user, const struct stat& st) {
  if (user == 0) return true;
  if (st.st_uid == user) return (st.st_mode & S_IWUSR) != 0;
  if (OfGroup(user, st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

}  // namespace

std::optional<FileFacts> RealFiles::Facts(std::string_view name) {
  const std::string dir = base_.empty() ? "." : base_;
  struct stat folder {};
  if (stat(dir.c_str(), &folder) != 0) return std::nullopt;
  FileFacts f;
  struct stat st = folder;
  std::string path = dir;
  if (!name.empty()) {
    path = Path(name);
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    const Resolved to = Follow(path);
    f.refused = to.refused;
    if (f.refused.empty() && stat(to.path.c_str(), &st) == 0) path = to.path;
  }
  f.owner = UserName(st.st_uid);
  f.group = GroupName(st.st_gid);
  f.mode = st.st_mode & 07777;
  f.folderOwnerWrites = MayWrite(folder.st_uid, st);
  // A member of the folder's group who is not the file's owner.
  f.groupWrites =
      (st.st_mode & S_IWOTH) != 0 || (st.st_gid == folder.st_gid && (st.st_mode & S_IWGRP) != 0);
  struct statx x {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &x) == 0 &&
      (x.stx_mask & STATX_BTIME))
    f.made = static_cast<int64_t>(x.stx_btime.tv_sec);
  return f;
}

std::optional<std::string> RealFiles::ReadRegular(std::string_view name, int64_t maxBytes) {
  if (name.empty() || maxBytes < 0) return std::nullopt;
  // O_NOFOLLOW and O_NONBLOCK: a link, a pipe or a device in the folder is refused at the open,
  // without waiting on it; fstat then looks at what was really opened.
  int fd = open(Path(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string bytes;
    char buf[65536];
    for (;;) {
      const int64_t want =
          std::min<int64_t>(sizeof buf, maxBytes - static_cast<int64_t>(bytes.size()));
      if (want <= 0) break;
      ssize_t n = read(fd, buf, static_cast<size_t>(want));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        bytes.clear();
        close(fd);
        return std::nullopt;
      }
      if (n == 0) break;
      bytes.append(buf, static_cast<size_t>(n));
    }
    out = std::move(bytes);
  }
  close(fd);
  return out;
}

bool RealFiles::RenameNoReplace(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty()) return false;
  const std::string a = Path(from), b = Path(to);
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0)
    return SyncRenamed(a, b);
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link is made only where nothing is, then the old
  // name goes.
  if (link(a.c_str(), b.c_str()) != 0) return false;
  unlink(a.c_str());
  return SyncRenamed(a, b);
}

std::vector<std::string> RealFiles::Entries() {
  std::vector<std::string> names;
  DIR* d = opendir(base_.empty() ? "." : base_.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool RealFiles::FolderReadable() { return access(base_.empty() ? "." : base_.c_str(), R_OK | X_OK) == 0; }

bool RealFiles::ShareWithFolderGroup(std::string_view name) {
  if (name.empty()) return false;
  const std::string path = Path(name);
  const auto [dir, file] = SplitPath(path);
  struct stat folder {};
  if (stat(dir.c_str(), &folder) != 0) return false;
  // Changed through a descriptor of what stands there, never through a link: the folder is
  // writable by the whole group, and a link put in place a moment ago must not lend its
  // target these bits.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) {
    // Not ours to open: only looked at.
    if (lstat(path.c_str(), &st) != 0) return false;
  } else if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  const bool folderKind = S_ISDIR(st.st_mode);
  if (!folderKind && !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return false;
  }
  if (fd >= 0) {
    // Fails unless this user is of that group (or root): the check below then says so.
    if (st.st_gid != folder.st_gid && fchown(fd, static_cast<uid_t>(-1), folder.st_gid) == 0)
      st.st_gid = folder.st_gid;
    mode_t want = (st.st_mode & 07777) | S_IRGRP | S_IWGRP | (folderKind ? S_IXGRP : 0);
    if (folderKind && (folder.st_mode & S_ISGID)) want |= S_ISGID;
    if (want != (st.st_mode & 07777) && fchmod(fd, want) == 0)
      st.st_mode = (st.st_mode & ~07777) | want;
    close(fd);
  }
  const mode_t user = S_IRUSR | S_IWUSR | (folderKind ? S_IXUSR : 0);
  const mode_t group = S_IRGRP | S_IWGRP | (folderKind ? S_IXGRP : 0);
  return (st.st_uid == folder.st_uid && (st.st_mode & user) == user) ||
         (st.st_gid == folder.st_gid && (st.st_mode & group) == group);
}

std::optional<std::string> RealFiles::FindNoCase(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (Exists(name)) return std::string(name);
  std::string n(name);
  auto slash = n.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : n.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? n : n.substr(slash + 1);
  std::string dirPath = Path(dir.empty() ? "." : dir);
  DIR* d = opendir(dirPath.c_str());
  if (!d) return std::nullopt;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::string want = lower(file);
  std::optional<std::string> found;
  while (dirent* e = readdir(d)) {
    if (lower(e->d_name) == want && Exists(dir + e->d_name)) {
      found = dir + e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

namespace {

// A record lock owned by its open file description (not by the process), so two locks taken in
// one process conflict like locks of two processes, and closing the descriptor lets go. It
// knows the file it locked, to tell whether the name still leads there.
class RangeLock : public FileLock {
 public:
  RangeLock(int fd, std::string path, const struct stat& locked)
      : fd_(fd), path_(std::move(path)), locked_(locked) {}
  ~RangeLock() override { close(fd_); }
  bool StillAtName() const override {
    struct stat now {};
    return stat(path_.c_str(), &now) == 0 && now.st_dev == locked_.st_dev &&
           now.st_ino == locked_.st_ino;
  }

 private:
  int fd_;
  std::string path_;
  struct stat locked_ {};
};

// A reader's lock where there is no lock file and none may be made: nothing to hold.
class NothingToHold : public FileLock {};

int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

struct flock RangeOf(short type, int64_t offset, int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}

}  // namespace

namespace {

void OnTick(int) {}

// An empty lock: marks that the kernel's wait had the range (the caller makes the real one).
class Had : public FileLock {};

// True when a lock wait must end without the lock: a hang-up or stop signal (interrupted), or
// the waiter's own limit (timedOut). Asked between tries, by the kernel's wait and the polling.
bool WaitEnds(LockResult& result, const GiveUp& giveUp) {
  if (HangupSignalled()) {
    result.interrupted = true;
    return true;
  }
  if (giveUp && giveUp()) {
    result.timedOut = true;
    return true;
  }
  return false;
}

// Waits for the lock in the kernel's queue, where a holder's release hands it on at once and
// no waiter is passed over for long. A blocking wait would not see a hang-up or stop signal
// that came just before it began, and the holder may be stuck: a timer cuts the wait short
// every 20 ms, and the waiter looks again (and asks giveUp). False when the timer cannot be had
// (nothing was tried); otherwise result says what came of it: a lock (had), interrupted, timed
// out, or none of them.
bool WaitInTheKernel(int fd, struct flock& fl, LockResult& result, const GiveUp& giveUp) {
  const int tick = SIGRTMIN + 4;
  static const bool installed = [tick] {
    struct sigaction sa {};
    sa.sa_handler = OnTick;  // no SA_RESTART: the wait ends with EINTR
    sigemptyset(&sa.sa_mask);
    return sigaction(tick, &sa, nullptr) == 0;
  }();
  if (!installed) return false;
  sigevent sev{};
  sev.sigev_notify = SIGEV_THREAD_ID;
  sev.sigev_signo = tick;
  sev._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
  // Raw, so a test's sped-up clock (libfaketime, which rescales timer_settime) cannot make the
  // ticks a storm.
  int timer = -1;
  if (syscall(SYS_timer_create, CLOCK_MONOTONIC, &sev, &timer) != 0) return false;
  const itimerspec every{{0, 20'000'000}, {0, 20'000'000}};
  syscall(SYS_timer_settime, timer, 0, &every, nullptr);
  for (;;) {
    // A free lock is had even after a hang-up: only a wait ends at one.
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) {
      result.lock = std::make_unique<Had>();
      break;
    }
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) break;
    if (WaitEnds(result, giveUp)) break;
    if (fcntl(fd, F_OFD_SETLKW, &fl) == 0) {
      result.lock = std::make_unique<Had>();
      break;
    }
    if (errno != EINTR) break;
  }
  // The timer goes, and a tick still on its way with it, so no later call is cut short.
  sigset_t ticks, old;
  sigemptyset(&ticks);
  sigaddset(&ticks, tick);
  sigprocmask(SIG_BLOCK, &ticks, &old);
  syscall(SYS_timer_delete, timer);
  const timespec none{0, 0};
  while (sigtimedwait(&ticks, nullptr, &none) > 0) {
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return true;
}

}  // namespace

LockResult RealFiles::LockRange(std::string_view name, int64_t offset, int64_t length, bool wait,
                                const GiveUp& giveUp) {
  return Lock(name, offset, length, wait, false, giveUp);
}

LockResult RealFiles::ReadLockRange(std::string_view name, int64_t offset, int64_t length,
                                    bool wait) {
  return Lock(name, offset, length, wait, true);
}

LockResult RealFiles::Lock(std::string_view name, int64_t offset, int64_t length, bool wait,
                           bool shared, const GiveUp& giveUp) {
  LockResult result;
  if (offset < 0 || length <= 0) return result;
  const std::string path = Path(name);
  // A reader needs no write access: the file opened read-only, and made (as every writer
  // would) only where this user may write the folder.
  struct stat locked {};
  int fd = Open(path, shared ? O_RDONLY : O_RDWR | O_CREAT, &locked);
  if (fd < 0 && shared && errno == ENOENT) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) return result;  // a dangling link
    if (access(SplitPath(path).first.c_str(), W_OK | X_OK) != 0) {
      result.lock = std::make_unique<NothingToHold>();
      return result;
    }
    fd = Open(path, O_RDONLY | O_CREAT, &locked);
  }
  if (fd < 0) return result;
  struct flock fl = RangeOf(shared ? F_RDLCK : F_WRLCK, offset, length);
  const int64_t start = MonotonicUs();
  if (wait && WaitInTheKernel(fd, fl, result, giveUp)) {
    result.waitedUs = MonotonicUs() - start;
    if (!result.lock) {
      close(fd);
      return result;
    }
    result.lock = std::make_unique<RangeLock>(fd, path, locked);
    return result;
  }
  // Where the kernel's queue cannot be had: asked again and again, the pause growing from
  // 50 us to 2 ms.
  long pauseUs = 50;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) {
      result.waitedUs = MonotonicUs() - start;
      result.lock = std::make_unique<RangeLock>(fd, path, locked);
      return result;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) break;
    if (!wait) {
      result.busy = true;
      break;
    }
    if (WaitEnds(result, giveUp)) break;
    pollfd wake{gWakeRead, POLLIN, 0};
    const timespec pause{0, pauseUs * 1000};
    ppoll(&wake, gWakeRead >= 0 ? 1 : 0, &pause, nullptr);
    pauseUs = std::min(pauseUs * 2, 2000L);
  }
  result.waitedUs = MonotonicUs() - start;
  close(fd);
  return result;
}

std::optional<bool> RealFiles::RangeLocked(std::string_view name, int64_t offset, int64_t length) {
  if (offset < 0 || length <= 0) return std::nullopt;
  // Asking needs no write access.
  int fd = Open(Path(name), O_RDONLY);
  if (fd < 0) {
    // No lock file: nobody has ever locked anything in this folder.
    if (errno == ENOENT) return false;
    return std::nullopt;
  }
  struct flock fl = RangeOf(F_WRLCK, offset, length);
  int rc = fcntl(fd, F_OFD_GETLK, &fl);
  close(fd);
  if (rc != 0) return std::nullopt;
  return fl.l_type != F_UNLCK;
}

double EntropyRandom::Rnd() {
  // 53 random bits give a uniform double in [0, 1).
  return static_cast<double>(gen_() >> 11) * (1.0 / 9007199254740992.0);
}

void EntropyRandom::Reseed() {
  // The generator's whole state from the kernel: 624 words would be its full width, 8 already
  // put the sequence out of anyone's reach.
  std::array<uint32_t, 8> words{};
  size_t got = 0;
  while (got < sizeof words) {
    const ssize_t n = getrandom(reinterpret_cast<char*>(words.data()) + got, sizeof words - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got < sizeof words) {
    // No getrandom (a kernel before 3.17): the library's device reads /dev/urandom.
    std::random_device device;
    for (uint32_t& w : words) w = device();
  }
  std::seed_seq seq(words.begin(), words.end());
  gen_.seed(seq);
}

void HeadlessConsole::Notice(std::string_view line) {
  if (quiet_) return;
  SafeLineToStderr(line);
}

void SafeLineToStderr(std::string_view line) {
  const std::string safe = TerminalSafe(line);
  std::fwrite(safe.data(), 1, safe.size(), stderr);
  std::fputc('\n', stderr);
}

std::string TerminalSafe(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b < 0x20 || b == 0x7F) {
      out += '?';
      ++i;
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // A whole UTF-8 character, shortest form, no surrogate: kept unless it is a C1 control.
    const std::size_t len = b >= 0xC2 && b <= 0xDF   ? 2
                            : b >= 0xE0 && b <= 0xEF ? 3
                            : b >= 0xF0 && b <= 0xF4 ? 4
                                                     : 0;
    char32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool whole = len > 0 && i + len <= line.size();
    for (std::size_t k = 1; whole && k < len; ++k) {
      const auto c = static_cast<unsigned char>(line[i + k]);
      whole = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    whole = whole && !(len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) &&
            !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
    if (whole) {
      if (cp < 0xA0)
        out += '?';
      else
        out.append(line.substr(i, len));
      i += len;
      continue;
    }
    // A byte of no character: an 8-bit terminal acts on 0x80-0x9F, shows the rest.
    out += b <= 0x9F ? '?' : static_cast<char>(b);
    ++i;
  }
  return out;
}

}  // namespace platform
