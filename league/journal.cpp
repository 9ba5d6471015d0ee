// The rollback journal: the old bytes first, then the change, then the journal's removal.
#include "league/journal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/text.h"

namespace league {

namespace {

// The first line of a journal is "talvo journal open 1\n": 14 + 4 + 3 = 21 bytes, the `head` that
// Parse skips.
constexpr std::string_view kMagic = "talvo journal ";
// Must stay as long as kDone: Commit writes "done" over "open" in place, and Parse cuts the state
// word by kOpen's length.
constexpr std::string_view kOpen = "open";
constexpr std::string_view kDone = "done";
constexpr std::string_view kVersion = " 1\n";

// Each byte goes through uint8_t because char may be signed; a sign-extended byte of 0x80 or more
// would give a different hash.
uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Fixed at 16 lower-case digits with leading zeros, because Parse compares the checksum as text.
std::string Hex(uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// The numbers follow the order of Transaction::Mode, which Commit casts to int. Reordering that
// enum would change what the journal says, here and in Parse.
std::string_view ModeWord(int mode) { return mode == 0 ? "place" : mode == 1 ? "whole" : "log"; }

// A label on one line of printable bytes.
std::string OneLine(std::string_view s) { return base::Printable(s.substr(0, 200)); }

// Reads the journal's words and blobs front to back; any fault makes the whole read fail.
class Reader {
 public:
  // Keeps a view, not a copy: the text must outlive the reader and every view it hands out.
  explicit Reader(std::string_view text) : text_(text) {}
  // Gives the line without its newline. A last line with no newline counts as cut short, and the
  // position stays where it was.
  std::optional<std::string_view> Line() {
    const auto end = text_.find('\n', at_);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view l = text_.substr(at_, end - at_);
    at_ = end + 1;
    return l;
  }
  // at_ never passes the end of the text, so the subtraction cannot wrap. Zero bytes is a valid
  // request and gives an empty view, not nullopt.
  std::optional<std::string_view> Bytes(int64_t n) {
    if (n < 0 || static_cast<uint64_t>(n) > text_.size() - at_) return std::nullopt;
    std::string_view b = text_.substr(at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return b;
  }
  std::size_t at() const { return at_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Splits at single spaces: "a  b" gives "a", "" and "b", so a doubled space changes the word count
// and Parse refuses the line. An empty line gives no words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto space = line.find(' ', at);
    const auto end = space == std::string_view::npos ? line.size() : space;
    out.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The whole word must be the number: "12x", an empty word and a value beyond 64 bits all give
// nullopt. A leading minus is accepted, as the old size -1 needs.
std::optional<int64_t> Number(std::string_view w) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || p != w.data() + w.size()) return std::nullopt;
  return v;
}

// What RollBack works from. Parse fills it from a journal found on disk, Commit from its own Old
// records, so both undo by the same code.
struct Entry {
  std::string name;
  int mode = 0;  // 0 place, 1 whole, 2 log
  int64_t size = -1, offset = 0;
  std::string bytes;
};

// `done` decides which list Recover uses: entries to roll back when false, after steps to repeat
// when true.
struct Parsed {
  bool done = false;
  std::string what;
  std::vector<Entry> entries;
  std::vector<std::string> after;
};

// nullopt: a journal cut short while it was written (no change had begun), or not ours.
std::optional<Parsed> Parse(std::string_view text) {
  const std::size_t head = kMagic.size() + kOpen.size() + kVersion.size();
  if (text.size() < head || text.substr(0, kMagic.size()) != kMagic ||
      text.substr(kMagic.size() + kOpen.size(), kVersion.size()) != kVersion)
    return std::nullopt;
  Parsed p;
  const std::string_view state = text.substr(kMagic.size(), kOpen.size());
  if (state != kOpen && state != kDone) return std::nullopt;
  p.done = state == kDone;
  Reader r(text.substr(head));
  // The checksum covers only what follows the first line, so turning "open" into "done" leaves it
  // valid.
  const std::string_view body = text.substr(head);
  for (;;) {
    // Taken before the line is read: at the end line it marks where the checksummed bytes stop.
    const std::size_t lineAt = r.at();
    auto line = r.Line();
    if (!line) return std::nullopt;
    const std::vector<std::string_view> w = Words(*line);
    if (w.empty()) return std::nullopt;
    if (w[0] == "what") {
      // Skips "what ". The min keeps a bare "what" of 4 characters from making substr throw; it
      // gives an empty label.
      p.what = std::string(line->substr(std::min<std::size_t>(5, line->size())));
    } else if (w[0] == "file" && w.size() == 6) {
      Entry e;
      e.mode = w[1] == "place" ? 0 : w[1] == "whole" ? 1 : w[1] == "log" ? 2 : -1;
      auto size = Number(w[2]), offset = Number(w[3]), count = Number(w[4]),
           nameLength = Number(w[5]);
      if (e.mode < 0 || !size || !offset || !count || !nameLength) return std::nullopt;
      // Name and old bytes are taken by length, never searched for a separator, so either may hold
      // spaces or newlines. A failed read passes nullopt down the chain to the single check below.
      auto name = r.Bytes(*nameLength);
      auto bytes = name ? r.Bytes(*count) : std::nullopt;
      auto nl = bytes ? r.Bytes(1) : std::nullopt;
      if (!nl || *nl != "\n" || name->empty()) return std::nullopt;
      e.name = std::string(*name);
      e.size = *size;
      e.offset = *offset;
      e.bytes = std::string(*bytes);
      p.entries.push_back(std::move(e));
    } else if (w[0] == "after" && w.size() == 2) {
      auto length = Number(w[1]);
      auto bytes = length ? r.Bytes(*length) : std::nullopt;
      auto nl = bytes ? r.Bytes(1) : std::nullopt;
      if (!nl || *nl != "\n") return std::nullopt;
      p.after.emplace_back(*bytes);
    } else if (w[0] == "end" && w.size() == 3) {
      // Only a matching end line makes the journal count: the number of file and after entries
      // together, then the checksum of everything before this line.
      const auto count = Number(w[1]);
      if (!count || *count != static_cast<int64_t>(p.entries.size() + p.after.size()) ||
          w[2] != Hex(Fnv1a(body.substr(0, lineAt))))
        return std::nullopt;
      return p;
    } else {
      return std::nullopt;
    }
  }
}

// For callers that only need the file gone: one that is already missing counts as success.
bool RemovedOrMissing(platform::Files& files, std::string_view name) {
  return files.Probe(name) == platform::Presence::kMissing || files.Remove(name);
}

// True when the file stands as the entry says it stood: nothing of it to put back (a write that
// was never made, or failed before it changed a byte).
bool AsItStood(platform::Files& files, const Entry& e) {
  const platform::Presence there = files.Probe(e.name);
  if (e.size < 0) return there == platform::Presence::kMissing;
  if (there != platform::Presence::kReadable || files.Size(e.name) != e.size) return false;
  // A log only grows, so an unchanged size means nothing was appended.
  if (e.mode == 2) return true;
  // A whole file is compared in full, one written in place only over the range the journal kept.
  auto bytes = e.mode == 1 ? files.ReadAll(e.name)
                           : files.ReadAt(e.name, e.offset, static_cast<int64_t>(e.bytes.size()));
  return bytes && *bytes == e.bytes;
}

// Puts every file back as the entries say it stood, last change first. Safe to do again.
std::optional<NotStored> RollBack(platform::Files& files, const std::vector<Entry>& entries) {
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    // Passing over files that already match lets a rollback that was itself interrupted be run
    // again, and leaves files the change never reached unwritten.
    if (AsItStood(files, *e)) continue;
    bool ok = true;
    // The change created this file, so undoing it means removing it.
    if (e->size < 0) {
      ok = RemovedOrMissing(files, e->name);
    } else if (e->mode == 1) {
      ok = files.WriteAtomic(e->name, e->bytes);
    } else {
      // Old bytes go back first, then the file is cut to its old length. With 100 bytes and a
      // write over 90 to 110, the 10 old bytes return at 90 and the cut at 100 drops the rest. A
      // log needs only the cut.
      if (e->mode == 0 && !e->bytes.empty()) ok = files.WriteAt(e->name, e->offset, e->bytes);
      ok = ok && files.Truncate(e->name, e->size) && files.Sync(e->name);
    }
    // Stops at the first file that cannot be restored. Both callers then keep the journal, so the
    // rest can still be put back later.
    if (!ok) {
      std::string why = files.LastFault();
      return NotStored{e->name, why.empty() ? "the write was refused" : why};
    }
  }
  files.SyncFolder();
  return std::nullopt;
}

}  // namespace

// The label becomes one line of at most 200 bytes before cleaning; a newline in it would split the
// journal's "what" line.
Transaction::Transaction(platform::Files& files, std::string what, std::string journal)
    : disk_(files), what_(OneLine(what)), journal_(std::move(journal)) {}

// Finds or makes the one record a file has. The mode that comes back may not be the one asked for:
// a file already held whole stays whole, so WriteAt and Append must check it.
Transaction::Staged& Transaction::Stage(std::string_view name, Mode mode) {
  auto it = staged_.find(name);
  if (it == staged_.end()) {
    order_.emplace_back(name);
    Staged& s = staged_[std::string(name)];
    s.mode = mode;
    return s;
  }
  Staged& s = it->second;
  if (s.mode != mode && s.mode != Mode::kWhole) {
    // Written two ways: kept as the whole file it comes to.
    std::optional<std::string> now = ReadAll(name);
    // Cleared only after ReadAll, which builds the content from the writes or appended bytes still
    // in s.
    s = Staged{};
    s.mode = Mode::kWhole;
    s.now = std::move(now);
  }
  return s;
}

std::optional<int64_t> Transaction::OnDisk(std::string_view name) {
  return OnDisk(name, disk_.Probe(name));
}

std::optional<int64_t> Transaction::OnDisk(std::string_view name, platform::Presence there) {
  if (there == platform::Presence::kMissing) return 0;
  if (there == platform::Presence::kUnreadable) return std::nullopt;
  return disk_.Size(name);
}

// Computes a range of the file as it would be after Commit, without writing. Reads go through it,
// and Apply uses it to build the bytes for an in-place write. nullopt means removed or unreadable;
// a range past the end gives an empty string.
std::optional<std::string> Transaction::Overlay(const std::string& name, const Staged& s,
                                                int64_t offset, int64_t len) {
  if (s.mode == Mode::kWhole) {
    if (!s.now) return std::nullopt;
    if (offset >= static_cast<int64_t>(s.now->size())) return std::string();
    return s.now->substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(len));
  }
  const platform::Presence there = disk_.Probe(name);
  const std::optional<int64_t> onDisk = OnDisk(name, there);
  // A missing file has size 0 and goes on as an empty one; only an unreadable file stops here.
  if (!onDisk) return std::nullopt;
  int64_t size = *onDisk;
  if (s.mode == Mode::kLog) {
    auto all = there == platform::Presence::kReadable ? disk_.ReadAll(name) : std::string();
    if (!all) return std::nullopt;
    *all += s.appended;
    if (offset >= static_cast<int64_t>(all->size())) return std::string();
    return all->substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(len));
  }
  // Staged writes may reach past the end on disk: 100 bytes on disk and 8 bytes staged at 120 make
  // a size of 128.
  for (const auto& [at, bytes] : s.writes)
    size = std::max(size, at + static_cast<int64_t>(bytes.size()));
  const int64_t end = std::min(size, offset + len);
  if (end <= offset) return std::string();
  std::string out;
  if (there == platform::Presence::kReadable) {
    auto disk = disk_.ReadAt(name, offset, end - offset);
    if (!disk) return std::nullopt;
    out = std::move(*disk);
  }
  out.resize(static_cast<std::size_t>(end - offset), '\0');  // a hole reads as zero bytes
  // Applied in the order staged, so a later write wins where two overlap. Each is clipped to the
  // range asked for: reading 10 to 30 with 10 bytes staged at 25 copies the first 5 of them to
  // position 15 of the result.
  for (const auto& [at, bytes] : s.writes) {
    const int64_t from = std::max(offset, at);
    const int64_t to = std::min(end, at + static_cast<int64_t>(bytes.size()));
    if (from < to)
      out.replace(static_cast<std::size_t>(from - offset), static_cast<std::size_t>(to - from),
                  bytes, static_cast<std::size_t>(from - at), static_cast<std::size_t>(to - from));
  }
  return out;
}

std::optional<std::string> Transaction::ReadAll(std::string_view name) {
  auto it = staged_.find(name);
  if (it == staged_.end()) return disk_.ReadAll(name);
  auto size = Size(name);
  if (!size) return std::nullopt;
  return Overlay(it->first, it->second, 0, *size);
}

std::optional<std::string> Transaction::ReadAt(std::string_view name, int64_t offset, int64_t len) {
  auto it = staged_.find(name);
  if (it == staged_.end()) return disk_.ReadAt(name, offset, len);
  return Overlay(it->first, it->second, offset, len);
}

// A file staged in place or as a log exists even if the disk has none, since Commit will make it.
// One held whole exists unless it was removed.
bool Transaction::Exists(std::string_view name) {
  auto it = staged_.find(name);
  if (it == staged_.end()) return disk_.Exists(name);
  return it->second.mode != Mode::kWhole || it->second.now.has_value();
}

std::optional<int64_t> Transaction::Size(std::string_view name) {
  auto it = staged_.find(name);
  if (it == staged_.end()) return disk_.Size(name);
  const Staged& s = it->second;
  if (s.mode == Mode::kWhole) {
    if (!s.now) return std::nullopt;
    return static_cast<int64_t>(s.now->size());
  }
  const std::optional<int64_t> onDisk = OnDisk(name);
  if (!onDisk) return std::nullopt;
  int64_t size = *onDisk;
  if (s.mode == Mode::kLog) return size + static_cast<int64_t>(s.appended.size());
  for (const auto& [at, bytes] : s.writes)
    size = std::max(size, at + static_cast<int64_t>(bytes.size()));
  return size;
}

// On a file held whole the bytes are patched into the copy in memory, and a removed file starts
// again from empty. Otherwise the write is only recorded, in order.
void Transaction::WriteAt(std::string_view name, int64_t offset, std::string_view data) {
  Staged& s = Stage(name, Mode::kPlace);
  if (s.mode == Mode::kWhole) {
    std::string now = s.now.value_or("");
    // A gap is filled with zeros: 3 bytes at offset 10 of a 4-byte content give 13 bytes, with 4
    // to 9 zero.
    if (static_cast<int64_t>(now.size()) < offset + static_cast<int64_t>(data.size()))
      now.resize(static_cast<std::size_t>(offset) + data.size(), '\0');
    now.replace(static_cast<std::size_t>(offset), data.size(), data);
    s.now = std::move(now);
    return;
  }
  s.writes.emplace_back(offset, std::string(data));
}

// Discards whatever was staged for the file before, but the file keeps its place in the order.
void Transaction::Replace(std::string_view name, std::string_view data) {
  Staged& s = Stage(name, Mode::kWhole);
  s = Staged{};
  s.mode = Mode::kWhole;
  s.now = std::string(data);
}

// Leaving `now` empty is what marks the file as removed.
void Transaction::Remove(std::string_view name) {
  Staged& s = Stage(name, Mode::kWhole);
  s = Staged{};
  s.mode = Mode::kWhole;
}

// Appending to a file staged as removed starts it anew with just this data.
void Transaction::Append(std::string_view name, std::string_view data) {
  Staged& s = Stage(name, Mode::kLog);
  if (s.mode == Mode::kWhole)
    s.now = s.now.value_or("") + std::string(data);
  else
    s.appended += data;
}

// Leaves both the map and the order: Commit looks up every name in order_ without checking that it
// is there.
void Transaction::Drop(std::string_view name) {
  auto it = staged_.find(name);
  if (it == staged_.end()) return;
  staged_.erase(it);
  std::erase(order_, std::string(name));
}

// A step alone is enough for Commit to write a journal, even with no file staged. Steps run in the
// order added.
void Transaction::AfterCommit(std::string step) { after_.push_back(std::move(step)); }

std::vector<std::string> Transaction::Names() const { return order_; }

// Call right after the failing operation, before another one on the disk can replace the last
// fault.
std::optional<NotStored> Transaction::Fault(std::string_view name) {
  std::string why = disk_.LastFault();
  return NotStored{std::string(name), why.empty() ? "the write was refused" : why};
}

// Expects one Old per staged file, as Commit builds them. It stops at the first failure and undoes
// nothing itself; Commit rolls back.
std::optional<NotStored> Transaction::Apply(const std::vector<Old>& old) {
  bool removed = false;
  for (const Old& o : old) {
    const Staged& s = staged_.find(o.name)->second;
    bool ok = true;
    if (s.mode == Mode::kPlace) {
      // All writes to the file go out as one span from the lowest offset. With 4 bytes at 40 and 4
      // at 60, it writes 40 to 64, the bytes between them read back from disk; the journal keeps
      // that same range.
      int64_t end = o.offset;
      for (const auto& [at, bytes] : s.writes)
        end = std::max(end, at + static_cast<int64_t>(bytes.size()));
      auto span = Overlay(o.name, s, o.offset, end - o.offset);
      ok = span && disk_.WriteAt(o.name, o.offset, *span);
    } else if (s.mode == Mode::kWhole) {
      if (s.now) {
        ok = disk_.WriteAtomic(o.name, *s.now);
      } else if (o.size >= 0) {
        ok = disk_.Remove(o.name);
        removed = true;
      }
    } else if (!s.appended.empty()) {
      ok = disk_.Append(o.name, s.appended);
    }
    if (!ok) return Fault(o.name);
  }
  // What was written in place reaches the disk before the journal goes.
  for (const Old& o : old) {
    const Staged& s = staged_.find(o.name)->second;
    const bool written = s.mode == Mode::kPlace || !s.appended.empty();
    if (s.mode != Mode::kWhole && written && !disk_.Sync(o.name)) return Fault(o.name);
  }
  // A removal is an entry in the folder, so the folder is flushed before the journal goes;
  // otherwise a crash could bring the file back with no journal left to explain it.
  if (removed && !disk_.SyncFolder()) return Fault(".");
  return std::nullopt;
}

std::optional<NotStored> Transaction::Commit(const std::function<void(std::string_view)>& finish) {
  if (staged_.empty() && after_.empty()) return std::nullopt;
  // The files as they stand, read as the journal keeps them.
  std::vector<Old> old;
  for (const std::string& name : order_) {
    const Staged& s = staged_.find(name)->second;
    Old o;
    o.name = name;
    o.mode = s.mode;
    const platform::Presence there = disk_.Probe(name);
    // Every refusal in this loop comes before the journal is written, so there is nothing to undo.
    if (there == platform::Presence::kUnreadable) return NotStored{name, "it cannot be read"};
    if (there == platform::Presence::kReadable) {
      auto size = disk_.Size(name);
      if (!size) return NotStored{name, "it cannot be read"};
      o.size = *size;
    }
    if (s.mode == Mode::kPlace && !s.writes.empty()) {
      int64_t lo = s.writes.front().first, hi = lo;
      for (const auto& [at, bytes] : s.writes) {
        lo = std::min(lo, at);
        hi = std::max(hi, at + static_cast<int64_t>(bytes.size()));
      }
      o.offset = lo;
      // Only bytes that existed can be kept. For an old size of 100, a write over 90 to 110 keeps
      // 10; one starting at 120, or into a missing file (size -1), gives a negative count and
      // keeps none.
      const int64_t have = std::min(hi, o.size) - lo;
      if (have > 0) {
        auto bytes = disk_.ReadAt(name, lo, have);
        if (!bytes || static_cast<int64_t>(bytes->size()) != have)
          return NotStored{name, "it cannot be read"};
        o.bytes = std::move(*bytes);
      }
    } else if (s.mode == Mode::kWhole && o.size >= 0) {
      auto bytes = disk_.ReadAll(name);
      if (!bytes) return NotStored{name, "it cannot be read"};
      o.bytes = std::move(*bytes);
      // Taken from the bytes actually read, so the size and the content in the journal agree.
      o.size = static_cast<int64_t>(o.bytes.size());
    }
    old.push_back(std::move(o));
  }

  std::string body = "what " + what_ + "\n";
  for (const Old& o : old) {
    body += "file " + std::string(ModeWord(static_cast<int>(o.mode))) + " " +
            std::to_string(o.size) + " " + std::to_string(o.offset) + " " +
            std::to_string(o.bytes.size()) + " " + std::to_string(o.name.size()) + "\n" + o.name +
            o.bytes + "\n";
  }
  for (const std::string& a : after_) body += "after " + std::to_string(a.size()) + "\n" + a + "\n";
  // The checksum is computed over the body before this line joins it, which is the stretch Parse
  // hashes.
  body += "end " + std::to_string(old.size() + after_.size()) + " " + Hex(Fnv1a(body)) + "\n";
  const std::string text = std::string(kMagic) + std::string(kOpen) + std::string(kVersion) + body;

  // The journal, whole and on the disk, before any file changes.
  if (!disk_.WriteAll(journal_, text) || !disk_.Sync(journal_)) {
    // The reason is taken before the clean-up, whose own removal could replace it. No staged file
    // has been touched yet, so removing the journal is enough.
    std::optional<NotStored> f = Fault(journal_);
    RemovedOrMissing(disk_, journal_);
    return f;
  }
  std::vector<Entry> entries;
  for (const Old& o : old)
    entries.push_back(Entry{o.name, static_cast<int>(o.mode), o.size, o.offset, o.bytes});
  // Returns the fault that caused the undo, not one met while undoing.
  const auto undo = [&](std::optional<NotStored> f) {
    // Put back now; what cannot be put back stays in the journal for the next holder.
    if (!RollBack(disk_, entries) && RemovedOrMissing(disk_, journal_)) disk_.SyncFolder();
    return f;
  };
  // The change, and its bytes on the disk.
  if (auto f = Apply(old)) return undo(f);
  // The commit: the journal goes, or says done while the steps after it are done.
  if (after_.empty()) {
    // Until this removal succeeds the change can still be undone, so a failure here rolls
    // everything back.
    if (!disk_.Remove(journal_)) return undo(Fault(journal_));
    disk_.SyncFolder();
    return std::nullopt;
  }
  // Overwrites the 4 state bytes at offset 14. Once this is flushed, Recover no longer rolls the
  // files back but repeats the steps.
  if (!disk_.WriteAt(journal_, static_cast<int64_t>(kMagic.size()), kDone) || !disk_.Sync(journal_))
    return undo(Fault(journal_));
  for (const std::string& a : after_)
    if (finish) finish(a);
  // A journal that cannot be removed is not reported as a failure: the change stands, and Recover
  // will find it marked done and repeat the steps.
  if (disk_.Remove(journal_)) disk_.SyncFolder();
  return std::nullopt;
}

// A journal cut short sets only `found`: nothing was undone and nothing finished. One that cannot
// be read is left where it is and reported.
Recovery Recover(platform::Files& files, std::string_view journal,
                 const std::function<void(std::string_view)>& finish) {
  Recovery r;
  if (files.Probe(journal) == platform::Presence::kMissing) return r;
  r.found = true;
  std::optional<std::string> text = files.ReadAll(journal);
  if (!text) {
    r.failed = NotStored{std::string(journal), "it cannot be read"};
    return r;
  }
  std::optional<Parsed> p = Parse(*text);
  if (!p) {
    // Cut short while it was written: nothing had changed yet.
    if (!RemovedOrMissing(files, journal))
      r.failed = NotStored{std::string(journal), files.LastFault()};
    else
      files.SyncFolder();
    return r;
  }
  r.what = p->what;
  if (p->done) {
    for (const std::string& a : p->after)
      if (finish) finish(a);
    r.finished = true;
  } else {
    // Returns before the journal is removed, since its old bytes are still needed for another try.
    if (auto f = RollBack(files, p->entries)) {
      r.failed = f;
      return r;
    }
    r.rolledBack = true;
  }
  // If only this removal fails, `failed` is set alongside rolledBack or finished, which keep what
  // was already achieved.
  if (!files.Remove(journal)) {
    r.failed = NotStored{std::string(journal), files.LastFault()};
    return r;
  }
  files.SyncFolder();
  return r;
}

}  // namespace league
