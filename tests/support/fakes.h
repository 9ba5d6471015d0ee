// Fakes for every platform seam, and a harness that builds a Door on them.
#pragma once

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "platform/linux_basics.h"
#include "platform/system.h"

namespace fakes {

class FakeClock;

// Records what was sent; replays what the caller types.
class FakeLine : public platform::Line {
 public:
  std::string sent;                  // every byte that reached the line, in order
  std::vector<std::string> batches;  // SendBlock calls, one element each
  // For each SendBlock: the size of sent after it, and the monotonic clock then.
  std::vector<std::pair<size_t, int64_t>> sentAt;
  // The monotonic clock when the text (its last occurrence) had all reached the line; -1 when
  // it never did.
  int64_t SentAtMs(std::string_view text) const {
    const size_t at = sent.rfind(text);
    if (at == std::string::npos) return -1;
    for (const auto& [size, ms] : sentAt)
      if (size >= at + text.size()) return ms;
    return -1;
  }
  std::deque<uint8_t> typed;         // bytes the caller will type
  bool opened = false, closed = false, carrierLost = false, dtr = true;
  int carrierWatch = 1, flushes = 0;
  int openPort = -1;
  int openIrq = -1, openDataBits = -1, openParity = -1, openHandshake = -1;
  long openSpeed = -1;
  bool openFossil = false;
  bool openResult = true;  // what SerialOpen answers
  long lineSpeed = 0;      // what LineSpeed answers
  // The limits of the sends that follow, as the door set them.
  int64_t sendBudgetMs = kNoLimit, sendStallMs = kNoLimit;
  // A caller who takes nothing: a send waits out its limits on the clock, then the line is lost.
  bool stalled = false;
  FakeClock* clock = nullptr;

  void Type(std::string_view s) { typed.insert(typed.end(), s.begin(), s.end()); }

  bool SerialOpen(int port, int& irq, int dataBits, int parity, long speed, int handshake,
                  bool fossil) override {
    opened = true;
    openPort = port;
    openIrq = irq;
    openDataBits = dataBits;
    openParity = parity;
    openSpeed = speed;
    openHandshake = handshake;
    openFossil = fossil;
    return openResult;
  }
  void SerialClose() override { closed = true; }
  void SerialFlushInput() override {
    ++flushes;
    typed.clear();
  }
  int SerialCharsWaiting() override { return typed.empty() ? 0 : 1; }
  uint8_t SerialReadChar() override {
    if (typed.empty()) return 0;
    uint8_t b = typed.front();
    typed.pop_front();
    return b;
  }
  int SerialSendChar(uint8_t b) override {
    sent += static_cast<char>(b);
    return 1;
  }
  void SerialSendString(std::string_view t) override { sent += t; }
  // Bytes only the next carrier check takes in, as a real line's check reads whatever its
  // descriptor has into the line's buffer: nothing is then left on the descriptor to wake a
  // wait for them.
  std::deque<uint8_t> readByCarrierCheck;
  int SerialCarrierLost() override {
    typed.insert(typed.end(), readByCarrierCheck.begin(), readByCarrierCheck.end());
    readByCarrierCheck.clear();
    return carrierLost ? 1 : 0;
  }
  bool HoldsInput() const override { return !typed.empty(); }
  void SerialSetCarrierWatch(int on) override { carrierWatch = on; }
  void SerialSetDtr(int on) override { dtr = on != 0; }
  long LineSpeed() const override { return lineSpeed; }
  void SendBlock(std::string_view bytes) override;
  void SetSendLimits(int64_t budgetMs, int64_t stallMs) override {
    sendBudgetMs = budgetMs;
    sendStallMs = stallMs;
  }
  bool utf8 = false;  // the door turned the UTF-8 layer on
  void SetUtf8(bool on) override { utf8 = on; }
  TerminalInfo terminal;  // what a telnet client told
  int areYouThere = 0;
  TerminalInfo Terminal() const override { return terminal; }
  int TakeAreYouThere() override { return std::exchange(areYouThere, 0); }
};

// A scripted local keyboard and a console that records notices.
class FakeConsole : public platform::Console {
 public:
  std::deque<std::string> keys;  // each element one key ("x" or "\0A" two-byte)
  std::vector<std::string> notices;
  int presents = 0, beeps = 0, suspends = 0, resumes = 0;
  bool mono = false;

  void Press(std::string key) { keys.push_back(std::move(key)); }
  // A two-byte PC code: byte 0 and the scan code.
  void PressCode(int scan) { keys.push_back(std::string(1, '\0') + static_cast<char>(scan)); }

  bool Mono() const override { return mono; }
  void Present(platform::TextScreen&) override { ++presents; }
  // When set, ReadKey asks it instead of `keys` (to interleave with the caller's bytes).
  std::function<std::string()> source;
  std::string ReadKey() override {
    if (source) return source();
    if (keys.empty()) return {};
    std::string k = keys.front();
    keys.pop_front();
    return k;
  }
  void Notice(std::string_view line) override { notices.emplace_back(line); }
  bool attached = true;  // false: no console, as when the door runs headless
  bool Attached() const override { return attached; }
  void Beep() override { ++beeps; }
  void Suspend() override { ++suspends; }
  void Resume(platform::TextScreen& s) override {
    ++resumes;
    s.MarkAllDirty();
  }
};

// A settable clock; sleeping and waiting advance it. The time of day (ms) and the monotonic
// clock (mono) run together, except that Set moves only the time of day. Events scheduled on
// the monotonic clock happen when the clock reaches them: a key typed at a given moment ends
// the wait that is under way then, as the real wait ends on the first byte.
class FakeClock : public platform::Clock {
 public:
  int64_t ms = 12 * 3600 * 1000;  // milliseconds since midnight
  int64_t mono = 5'000'000'000;   // an uptime of some weeks: no stamp is taken for 0 by chance
  platform::Date date{2026, 12, 22};
  int waits = 0;
  int lastWaitMs = -1;  // what the last Wait asked for

  void Set(int h, int m, int s, int hundredths = 0) {
    ms = ((h * 60 + m) * 60 + s) * 1000LL + hundredths * 10;
  }
  void Advance(int64_t deltaMs) {
    mono += deltaMs;
    ms += deltaMs;
    while (ms >= 86400000LL) {
      ms -= 86400000LL;
      ++date.day;  // good enough for tests that cross one midnight
    }
  }
  // f runs once the monotonic clock reaches atMono (or at the next wait or sleep after it).
  void At(int64_t atMono, std::function<void()> f) { events_.emplace(atMono, std::move(f)); }
  void After(int64_t deltaMs, std::function<void()> f) { At(mono + deltaMs, std::move(f)); }

  void ReadClock(int& h, int& m, int& s, int& hu) override {
    int64_t t = ms;
    hu = static_cast<int>((t % 1000) / 10);
    t /= 1000;
    s = static_cast<int>(t % 60);
    t /= 60;
    m = static_cast<int>(t % 60);
    h = static_cast<int>(t / 60);
  }
  platform::Date Today() override { return date; }
  int64_t MonotonicMs() override { return mono; }
  void Sleep(int d) override {
    const int64_t end = mono + std::max(d, 0);
    while (RunNextBefore(end)) {
    }
    Advance(end - mono);
  }
  bool Wait(std::span<const platform::WaitSource>, int d) override {
    ++waits;
    lastWaitMs = d;
    const int64_t end = mono + std::max(d, 0);
    if (RunNextBefore(end)) return true;
    Advance(end - mono);
    return false;
  }

 private:
  // Runs every event due at the earliest moment up to end, after moving the clock there.
  bool RunNextBefore(int64_t end) {
    if (events_.empty() || events_.begin()->first > end) return false;
    const int64_t at = events_.begin()->first;
    if (at > mono) Advance(at - mono);
    while (!events_.empty() && events_.begin()->first <= at) {
      auto f = std::move(events_.begin()->second);
      events_.erase(events_.begin());
      f();
    }
    return true;
  }
  std::multimap<int64_t, std::function<void()>> events_;
};

inline void FakeLine::SendBlock(std::string_view bytes) {
  if (stalled) {
    if (carrierLost) return;
    const int64_t wait = std::min(sendBudgetMs, sendStallMs);
    if (clock != nullptr && wait != kNoLimit) clock->Advance(std::max<int64_t>(wait, 0));
    carrierLost = true;  // what the line reports once a send gave up
    return;
  }
  sent += bytes;
  batches.emplace_back(bytes);
  sentAt.emplace_back(sent.size(), clock != nullptr ? clock->mono : 0);
}

class FakeSpeaker : public platform::Speaker {
 public:
  std::vector<std::pair<double, double>> tones;  // hz, ms
  int bells = 0;
  void Tone(double hz, double ms) override { tones.emplace_back(hz, ms); }
  void Bell() override { ++bells; }
};

class FakeShell : public platform::Shell {
 public:
  int runs = 0;
  bool ok = true;
  std::function<void()> onRun;  // what happens while the shell runs
  bool Run() override {
    ++runs;
    if (onRun) onRun();
    return ok;
  }
};

// Returns chosen values in order, then repeats the last one; a reseed changes nothing.
class FakeRandom : public platform::Random {
 public:
  std::deque<double> values;
  double last = 0.5;
  int reseeds = 0;
  double Rnd() override {
    if (!values.empty()) {
      last = values.front();
      values.pop_front();
    }
    return last;
  }
  void Reseed() override { ++reseeds; }
};

// Real files in a folder, with an injected write failure for names in failWrites
// (or every write when failAll is set): the disk-full case. Names in failReads cannot be
// read, as without permission (the tests may run as root, who reads everything), and
// readOnlyFolder answers as a folder on a read-only mount; with noTemporaries a replace fails
// as in a folder that takes no new file, while the files in it stay writable.
class FailingFiles : public platform::RealFiles {
 public:
  using RealFiles::RealFiles;
  std::set<std::string> failWrites, failReads;
  bool failAll = false;
  bool readOnlyFolder = false;
  bool noTemporaries = false;
  // A full disk still takes the lock file's few bytes: they lie in the block it already has.
  bool Fails(std::string_view n) const {
    return (failAll && n != "TALVO.LCK") || failWrites.count(std::string(n)) > 0;
  }
  bool ReadFails(std::string_view n) const { return failReads.count(std::string(n)) > 0; }
  // The write (from 0, the lock file's aside) that fails, every other one landing; -1: none.
  int failWrite = -1;
  int writes = 0;
  bool Refuses(std::string_view n) {
    if (Fails(n)) return true;
    return n != "TALVO.LCK" && writes++ == failWrite;
  }
  bool Exists(std::string_view n) override { return !ReadFails(n) && RealFiles::Exists(n); }
  platform::Presence Probe(std::string_view n) override {
    return ReadFails(n) ? platform::Presence::kUnreadable : RealFiles::Probe(n);
  }
  bool FolderWritable() override { return !readOnlyFolder && RealFiles::FolderWritable(); }
  bool Writable(std::string_view n) override { return !Fails(n) && RealFiles::Writable(n); }
  std::optional<std::string> ReadAll(std::string_view n) override {
    if (ReadFails(n)) return std::nullopt;
    return RealFiles::ReadAll(n);
  }
  std::optional<std::string> ReadAt(std::string_view n, int64_t o, int64_t len) override {
    if (ReadFails(n)) return std::nullopt;
    return RealFiles::ReadAt(n, o, len);
  }
  bool WriteAll(std::string_view n, std::string_view d) override {
    return !Refuses(n) && RealFiles::WriteAll(n, d);
  }
  bool WriteAtomic(std::string_view n, std::string_view d) override {
    return !noTemporaries && !Refuses(n) && RealFiles::WriteAtomic(n, d);
  }
  bool WriteAt(std::string_view n, int64_t o, std::string_view d) override {
    return !Refuses(n) && RealFiles::WriteAt(n, o, d);
  }
  bool Append(std::string_view n, std::string_view d) override {
    return !Refuses(n) && RealFiles::Append(n, d);
  }
  // Waiting lock requests made while another holder had the range: a test holding a lock
  // elsewhere learns from it that the program under test has come to wait for it.
  std::atomic<int> waitsOnHeld = 0;
  platform::LockResult LockRange(std::string_view n, int64_t o, int64_t len, bool wait,
                                 const platform::GiveUp& giveUp = {}) override {
    if (wait && RealFiles::RangeLocked(n, o, len) == true) ++waitsOnHeld;
    return RealFiles::LockRange(n, o, len, wait, giveUp);
  }
};

// Real files that fail, or end the program, at the k-th write: every call that changes a file or
// puts it on the disk counts (write, replace, append, remove, truncate, flush, rename, new
// folder). A failure refuses that one call, as a full disk does. A kill lets nothing of the
// program land from the k-th on, and the program is not told: what is on disk is what a program
// killed just before its k-th write leaves behind.
class CrashingFiles : public platform::RealFiles {
 public:
  using RealFiles::RealFiles;
  enum class Fault { kNone, kFail, kKill };
  // From now on: the fault at the at-th write (from 1), counted from here.
  void Arm(Fault f, int at) {
    if (armed) armed();
    fault_ = f;
    at_ = at;
    writes_ = 0;
    dead_ = false;
    hit_ = false;
    hitName_.clear();
  }
  int writes() const { return writes_; }
  bool hit() const { return hit_; }  // the fault came
  bool dead() const { return dead_; }
  const std::string& hitName() const { return hitName_; }  // the file it came at
  std::function<void()> armed;                             // told at every Arm

  bool WriteAll(std::string_view n, std::string_view d) override {
    return Do(n, [&] { return RealFiles::WriteAll(n, d); });
  }
  bool WriteAtomic(std::string_view n, std::string_view d) override {
    return Do(n, [&] { return RealFiles::WriteAtomic(n, d); });
  }
  bool WriteAt(std::string_view n, int64_t o, std::string_view d) override {
    return Do(n, [&] { return RealFiles::WriteAt(n, o, d); });
  }
  bool Append(std::string_view n, std::string_view d) override {
    return Do(n, [&] { return RealFiles::Append(n, d); });
  }
  bool Remove(std::string_view n) override {
    return Do(n, [&] { return RealFiles::Remove(n); });
  }
  bool Truncate(std::string_view n, int64_t size) override {
    return Do(n, [&] { return RealFiles::Truncate(n, size); });
  }
  bool Sync(std::string_view n) override {
    return Do(n, [&] { return RealFiles::Sync(n); });
  }
  bool SyncFolder() override {
    return Do(".", [&] { return RealFiles::SyncFolder(); });
  }
  bool Rename(std::string_view a, std::string_view b) override {
    return Do(b, [&] { return RealFiles::Rename(a, b); });
  }
  bool RenameNoReplace(std::string_view a, std::string_view b) override {
    return Do(b, [&] { return RealFiles::RenameNoReplace(a, b); });
  }
  bool MakeFolder(std::string_view n) override {
    return Do(n, [&] { return RealFiles::MakeFolder(n); });
  }
  bool WriteSecret(std::string_view n, std::string_view d) override {
    return Do(n, [&] { return RealFiles::WriteSecret(n, d); });
  }
  std::string LastFault() override {
    return failed_ ? "injected fault" : RealFiles::LastFault();
  }

 private:
  template <class F>
  bool Do(std::string_view name, F&& real) {
    failed_ = false;
    if (dead_) return true;  // dropped, and the dead program is not told
    ++writes_;
    if (fault_ == Fault::kKill && writes_ >= at_) {
      dead_ = hit_ = true;
      hitName_ = std::string(name);
      return true;
    }
    if (fault_ == Fault::kFail && writes_ == at_) {
      hit_ = failed_ = true;
      hitName_ = std::string(name);
      return false;
    }
    return real();
  }
  Fault fault_ = Fault::kNone;
  int at_ = 0, writes_ = 0;
  bool dead_ = false, hit_ = false, failed_ = false;
  std::string hitName_;
};

// Hands out the fake line and console; the door owns them, the test keeps pointers.
class FakeSystem : public platform::System {
 public:
  explicit FakeSystem(FakeClock* c = nullptr) : clock(c) {}
  FakeClock* clock;                // the clock a stalled line waits on
  FakeLine* line = nullptr;        // the last line made
  FakeConsole* console = nullptr;  // the last console made
  std::vector<platform::LineSpec> lineSpecs;
  std::vector<platform::ConsoleSpec> consoleSpecs;
  std::vector<std::string> startupMessages;
  bool hangup = false;
  long lineSpeed = 0;  // the speed every line made reports
  // Keys queued before the console exists go to every console made.
  std::deque<std::string> pendingKeys;

  std::unique_ptr<platform::Line> MakeLine(const platform::LineSpec& want) override {
    lineSpecs.push_back(want);
    auto l = std::make_unique<FakeLine>();
    l->clock = clock;
    l->lineSpeed = lineSpeed;
    if (line) {  // keep what the test queued or chose on an earlier line
      l->typed = line->typed;
      l->openResult = line->openResult;
    }
    line = l.get();
    return l;
  }
  std::unique_ptr<platform::Console> MakeConsole(const platform::ConsoleSpec& want) override {
    consoleSpecs.push_back(want);
    auto c = std::make_unique<FakeConsole>();
    if (console) c->keys = console->keys;
    console = c.get();
    return c;
  }
  void StartupMessage(std::string_view m) override { startupMessages.emplace_back(m); }
  std::vector<std::string> errorLines;
  void ErrorLine(std::string_view text) override { errorLines.emplace_back(text); }
  int startupClears = 0;
  void ClearStartupScreen() override { ++startupClears; }
  std::string standardOutput;
  void StandardOutput(std::string_view text) override { standardOutput += text; }
  bool HangupRequested() override { return hangup; }
};

// A scratch folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  void Write(std::string_view name, std::string_view data) const;
  std::string Read(std::string_view name) const;
  bool Has(std::string_view name) const;

 private:
  std::string path_;
};

#ifdef TALVO_SOURCE_DIR
// The display files the game shows, as shipped in art/.
inline constexpr const char* kShippedArt[] = {"VELMPULL.ANS", "VELM3.ANS"};
// A file of the shipped art folder, whole.
inline std::string ShippedArt(std::string_view name) {
  std::ifstream f(std::string(TALVO_SOURCE_DIR) + "/art/" + std::string(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << f.rdbuf();
  return bytes.str();
}
#endif

// The description record art packs append after the end-of-file mark (SAUCE), for character
// art of the given width.
inline std::string SauceRecord(int width) {
  std::string r = "SAUCE00";
  r += std::string("ansilove burps fuel").append(35 - 19, ' ');  // title
  r.resize(94, ' ');
  r += '\x01';  // character art
  r += '\x01';  // ANSI
  r += static_cast<char>(width & 0xFF);
  r += static_cast<char>(width >> 8);
  r.resize(128, '\0');
  return r;
}

// A door on fakes, with its files in a scratch folder.
struct Harness {
  TempDir dir;
  FakeClock clock;
  FakeSystem system{&clock};
  FakeSpeaker speaker;
  FakeShell shell;
  FakeRandom random;
  FailingFiles files{dir.path()};
  platform::Platform platform{&system, &clock, &speaker, &shell, &random, &files};
  std::unique_ptr<door::Door> door = std::make_unique<door::Door>(platform);

  FakeLine& line() { return *system.line; }
  FakeConsole& console() { return *system.console; }

  // A ready session without DoorStart: the given mode, a port when remote, window 1-23.
  void StartSession(int graphicsMode = door::kAnsi, bool remote = true);
  // Runs f and returns the exit status it ended with, or -1 when it returned normally.
  template <class F>
  int Ends(F&& f) {
    try {
      f();
    } catch (const door::ProgramEnd& e) {
      return e.status;
    }
    return -1;
  }
  // Runs f and returns how the program ended, or nothing when f returned normally.
  template <class F>
  std::optional<door::EndReason> EndReasonOf(F&& f) {
    try {
      f();
    } catch (const door::ProgramEnd& e) {
      return e.reason;
    }
    return std::nullopt;
  }
  // The local screen row as text (CP437 bytes), cols 1..80.
  std::string Row(int row) const;
};

}  // namespace fakes
