// Linux adapters for the clock, files, randomness and a console-less session.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/random.h"

namespace platform {

// Installs the handlers for SIGHUP and SIGTERM (a hang-up or a stop from the BBS) and ignores
// SIGPIPE, so a write to a closed line fails instead of ending the program.
void InstallHangupHandlers();
// True once SIGHUP or SIGTERM arrived: the caller is to be treated as gone.
bool HangupSignalled();
// A descriptor that turns readable when SIGHUP or SIGTERM arrives and stays so, for every poll
// that must end at once on a hang-up; -1 before InstallHangupHandlers.
int HangupFd();
// The monotonic clock in milliseconds, for the adapters' own deadlines.
int64_t MonotonicNowMs();

class SystemClock : public Clock {
 public:
  void ReadClock(int& hours, int& minutes, int& seconds, int& hundredths) override;
  Date Today() override;
  int64_t MonotonicMs() override { return MonotonicNowMs(); }
  void Sleep(int ms) override;
  bool Wait(std::span<const WaitSource> sources, int ms) override;
  int64_t UtcSeconds() override;

 private:
  // The local time of the last whole second read: every key poll reads the clock, and the
  // time-zone conversion is needed only when the second changes.
  long lastSecond_ = -1;
  int hours_ = 0, minutes_ = 0, seconds_ = 0;
};

// A line for the sysop's terminal: control bytes, DEL and the C1 controls (bytes 0x80-0x9F that
// are no part of a UTF-8 character from U+00A0 up, and U+0080-U+009F themselves) as '?', so no
// name or path can move the cursor or make an 8-bit terminal act; UTF-8 text stays readable.
std::string TerminalSafe(std::string_view line);
// The line, made TerminalSafe, and a line end on standard error.
void SafeLineToStderr(std::string_view line);

// Files relative to a base folder ("" = the working folder). In a folder that users other than
// its owner may write (a group's data folder, a web folder the server's group shares), a link
// is followed only when the folder's owner or this program's user made it, to a file one of
// them owns; anything else under the name is refused with a notice. Files and folders made in
// a folder its group may write get its group and group write, whatever the umask; a file
// replaced keeps its owner, group and mode where this user may give them.
class RealFiles : public Files {
 public:
  explicit RealFiles(std::string base = "")
      : base_(std::move(base)), told_(std::make_shared<Told>()) {}
  std::string Location() override;
  bool Exists(std::string_view name) override;
  Presence Probe(std::string_view name) override;
  bool FolderWritable() override;
  bool Writable(std::string_view name) override;
  std::optional<int64_t> Size(std::string_view name) override;
  std::optional<std::string> ReadAll(std::string_view name) override;
  std::optional<std::string> ReadAt(std::string_view name, int64_t offset, int64_t len) override;
  bool WriteAll(std::string_view name, std::string_view data) override;
  bool WriteAtomic(std::string_view name, std::string_view data) override;
  bool WriteAt(std::string_view name, int64_t offset, std::string_view data) override;
  bool Append(std::string_view name, std::string_view data) override;
  bool Remove(std::string_view name) override;
  bool Truncate(std::string_view name, int64_t size) override;
  bool Sync(std::string_view name) override;
  bool SyncFolder() override;
  std::optional<std::string> FindNoCase(std::string_view name) override;
  LockResult LockRange(std::string_view name, int64_t offset, int64_t length, bool wait,
                       const GiveUp& giveUp = {}) override;
  LockResult ReadLockRange(std::string_view name, int64_t offset, int64_t length,
                           bool wait) override;
  std::optional<bool> RangeLocked(std::string_view name, int64_t offset, int64_t length) override;
  // Removes what replaces cut short by a kill left behind: in the base folder, and beside the
  // targets of the links in it. A temporary that a live writer holds is never touched.
  void RemoveStaleTemporaries() override;
  void RemoveDeadTemporaries(std::string_view of) override;
  bool IsFolder(std::string_view name) override;
  std::unique_ptr<Files> Folder(std::string_view name) override;
  std::vector<std::string> List() override;
  bool Rename(std::string_view from, std::string_view to) override;
  bool MakeFolder(std::string_view name) override;
  bool WriteSecret(std::string_view name, std::string_view data) override;
  std::optional<bool> OwnerOnly(std::string_view name) override;
  std::optional<int64_t> ModifiedTime(std::string_view name) override;
  std::optional<std::string> ReadRegular(std::string_view name, int64_t maxBytes) override;
  bool RenameNoReplace(std::string_view from, std::string_view to) override;
  std::optional<FileFacts> Facts(std::string_view name) override;
  void SetNotice(std::function<void(const std::string&)> notice) override;
  std::string LastFault() override { return lastFault_; }
  std::vector<std::string> Entries() override;
  bool FolderReadable() override;
  bool ShareWithFolderGroup(std::string_view name) override;

 private:
  // The notices of a folder and the folders made from it: each said once.
  struct Told {
    std::function<void(const std::string&)> notice;
    std::set<std::string> said;
    std::vector<std::string> pending;  // said before anyone listened
  };
  RealFiles(std::string base, std::shared_ptr<Told> told)
      : base_(std::move(base)), told_(std::move(told)) {}
  std::string Path(std::string_view name) const;
  // OpenRegular, with a refusal told; opened gets what was opened, madeIn the folder of a file
  // the open made (left as it was when it made none).
  int Open(const std::string& path, int flags, struct stat* opened = nullptr,
           std::string* madeIn = nullptr);
  LockResult Lock(std::string_view name, int64_t offset, int64_t length, bool wait, bool shared,
                  const GiveUp& giveUp = {});
  void Tell(const std::string& line);
  // A write through Open: a file it makes has its name flushed to the folder.
  bool Write(std::string_view name, int flags, std::string_view data, int64_t offset);
  // Says why the call on path failed, when nothing said so yet: false.
  bool Failed(const std::string& path);
  std::string base_;
  std::shared_ptr<Told> told_;
  std::string lastFault_;
};

// The installed art folder: fromProgram (the install's share/talvo as seen from its bin) beside
// this program's own file, so a tree installed or moved anywhere finds its own; else installed
// (where the build meant to install it), unless this program runs from buildTree. Empty when
// there is none.
std::string InstalledArtFolder(std::string_view fromProgram, std::string_view installed,
                               std::string_view buildTree);

// Called as the program returns from main: in sanitizer builds, a time limit on the leak
// check that follows (see the definition); nothing otherwise.
void LimitTheExitCheck();

// A generator reseeded from the kernel's entropy (getrandom), so no two runs share a sequence
// and none can be told from the time it was started.
class EntropyRandom : public Random {
 public:
  EntropyRandom() { Reseed(); }
  double Rnd() override;
  void Reseed() override;

 private:
  std::mt19937_64 gen_;
};

// No console: notices go to standard error (or nowhere, where standard error is the caller's
// line), no keys, nothing shown.
class HeadlessConsole : public Console {
 public:
  explicit HeadlessConsole(bool quiet = false) : quiet_(quiet) {}
  void Present(TextScreen&) override {}
  std::string ReadKey() override { return {}; }
  void Notice(std::string_view line) override;
  bool Attached() const override { return false; }

 private:
  bool quiet_;
};

}  // namespace platform
