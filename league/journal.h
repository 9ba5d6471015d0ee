// A change of several files, or of a file in place, that lands whole: a rollback journal
// beside the files holds their old bytes before any of them changes, and its removal is the
// commit. Whoever next holds the lock and finds a journal (a hot one) puts the files back first.
// After any crash every file shows the change undone or done, never a mix.
//
// The journal, written whole and flushed before the first change:
//   TALVO.JNL open 1\n              state word "open", or "done" once committed (below)
//   what <label>\n                   what the change was, for the log line of a rollback
//   file <mode> <old size> <offset> <count> <name length>\n<name><count old bytes>\n
//                                    mode: place (bytes written in place: the old bytes of
//                                    [offset, offset + count)), whole (replaced by a rename: all
//                                    of the old file), log (appended: the old size alone); an
//                                    old size of -1: the file was not there
//   after <length>\n<bytes>\n        a step done once the change stands (mail removed from an
//                                    inbound), done again by whoever finds the journal "done"
//   end <entries> <FNV-1a 64 of every byte after the first line up to here, hex>\n
// A journal without its whole end line was cut short before anything changed: it is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace league {

// The journal of the changes under the data lock (TALVO.LCK).
inline constexpr std::string_view kJournalFile = "TALVO.JNL";

// Why a change was not stored: the file whose write failed, and the reason the system gave.
struct NotStored {
  std::string file;
  std::string reason;
  bool operator==(const NotStored&) const = default;
};

class Transaction {
 public:
  // what names the change in the journal; journal is the journal's name in files' folder.
  Transaction(platform::Files& files, std::string what,
              std::string journal = std::string(kJournalFile));
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // ---- reads, as the change leaves the files so far ----
  std::optional<std::string> ReadAll(std::string_view name);
  std::optional<std::string> ReadAt(std::string_view name, int64_t offset, int64_t len);
  bool Exists(std::string_view name);
  std::optional<int64_t> Size(std::string_view name);

  // ---- the change, staged: nothing is written before Commit ----
  // Bytes at offset, in place (a record); the file is made when missing.
  void WriteAt(std::string_view name, int64_t offset, std::string_view data);
  // The file replaced whole, by a rename (what others read without the lock: bulletins).
  void Replace(std::string_view name, std::string_view data);
  void Remove(std::string_view name);
  // Lines added at the end of a log; only its old length is kept.
  void Append(std::string_view name, std::string_view data);
  // Forgets what was staged for the file.
  void Drop(std::string_view name);
  // A step done once the change stands, by `finish` (Commit's or Recover's): it must be safe
  // to do twice.
  void AfterCommit(std::string step);
  bool Empty() const { return staged_.empty(); }
  // The files the change writes, in the order they were first staged.
  std::vector<std::string> Names() const;

  // Writes the journal, the changes, flushes them and removes the journal. A write that fails
  // puts every file back and tells which; the staged change stays, to be committed again.
  // With steps to do after, the journal is marked done instead, the steps are done by finish,
  // and the journal is removed after them.
  std::optional<NotStored> Commit(const std::function<void(std::string_view)>& finish = {});

 private:
  enum class Mode { kPlace, kWhole, kLog };
  struct Staged {
    Mode mode = Mode::kPlace;
    std::vector<std::pair<int64_t, std::string>> writes;  // kPlace, in order
    std::optional<std::string> now;                       // kWhole: nullopt when removed
    std::string appended;                                 // kLog
  };
  // What stood before the change, as the journal keeps it.
  struct Old {
    std::string name;
    Mode mode = Mode::kPlace;
    int64_t size = -1;  // -1: not there
    int64_t offset = 0;
    std::string bytes;
  };
  Staged& Stage(std::string_view name, Mode mode);
  // The file's size as it stands on disk: 0 when it is not there, nullopt when it cannot be read.
  std::optional<int64_t> OnDisk(std::string_view name);
  // The same, with what Probe found there already.
  std::optional<int64_t> OnDisk(std::string_view name, platform::Presence there);
  std::optional<std::string> Overlay(const std::string& name, const Staged& s, int64_t offset,
                                     int64_t len);
  std::optional<NotStored> Fault(std::string_view name);
  std::optional<NotStored> Apply(const std::vector<Old>& old);

  platform::Files& disk_;
  std::string what_, journal_;
  std::map<std::string, Staged, std::less<>> staged_;
  std::vector<std::string> order_;
  std::vector<std::string> after_;
};

// What finding a journal came to.
struct Recovery {
  bool found = false;               // there was a journal
  bool rolledBack = false;          // its change was undone: the files are as they were before it
  bool finished = false;            // its change stood: the steps after it were done again
  std::string what;                 // the change it was, from the journal
  std::optional<NotStored> failed;  // the files could not be put back: the journal stays
};

// Puts back the files a change cut short left, before anything else reads them; nothing when
// there is no journal. Call with the lock the journal's changes are made under.
Recovery Recover(platform::Files& files, std::string_view journal = kJournalFile,
                 const std::function<void(std::string_view)>& finish = {});

}  // namespace league
