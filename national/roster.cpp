/*
 * Turns the league's roster into tab-separated text for the coordinator's file and into wire
 * fields for packets, and reads both back. Changes run through Edit, which loads the file, lets a
 * callback alter the parsed roster in memory and writes the whole of it back only on success. The
 * public functions differ from their Locked twins only in whether Edit takes the lock itself.
 * ParseRoster and Add keep boards sorted by index; DecodeRoster keeps the packet's order.
 */
#include "national/roster.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "national/node.h"

namespace national {

// The pointer leads into boards, so it holds only until that vector changes.
const RosterEntry* Roster::Find(int index) const {
  for (const RosterEntry& e : boards)
    if (e.index == index) return &e;
  return nullptr;
}

// The heading starts with ';', which ParseRoster skips. Names and locations go in unescaped: a tab
// inside one would make a sixth field, and the line would no longer read.
std::string FormatRoster(const Roster& r) {
  std::string out = "; talvo national roster: index, address, public key, name, location\n";
  for (const RosterEntry& e : r.boards)
    out += std::to_string(e.index) + "\t" + FormatFtnAddress(e.address) + "\t" +
           PublicKeyText(e.key) + "\t" + e.name + "\t" + e.location + "\n";
  return out;
}

// All or nothing: one bad line refuses the whole text, while text without board lines gives an
// empty roster.
std::optional<Roster> ParseRoster(std::string_view text, std::string* why) {
  Roster r;
  int n = 0;
  for (const std::string& line : base::TextLines(text)) {
    // Counted before blank and ';' lines are skipped, so the number in why is the line's place in
    // the file.
    ++n;
    if (line.empty() || line[0] == ';') continue;
    std::vector<std::string_view> f;
    std::string_view rest = line;
    for (;;) {
      const std::size_t tab = rest.find('\t');
      // Without a further tab, substr takes all that is left, so f gets at least one field and
      // empty fields are kept.
      f.push_back(rest.substr(0, tab));
      if (tab == std::string_view::npos) break;
      rest.remove_prefix(tab + 1);
    }
    RosterEntry e;
    auto [p, ec] = std::from_chars(f[0].data(), f[0].data() + f[0].size(), e.index);
    // Any count but five leaves a and k empty, so the line is refused before f[3] and f[4] are
    // touched.
    std::optional<FtnAddress> a = f.size() == 5 ? ParseFtnAddress(f[1]) : std::nullopt;
    std::optional<PublicKey> k = f.size() == 5 ? ParsePublicKey(f[2]) : std::nullopt;
    // "12x" converts to 12 but stops short of the field's end, so it is refused, as is an index
    // already read.
    if (ec != std::errc() || p != f[0].data() + f[0].size() || e.index < 1 || !a || !k ||
        r.Find(e.index)) {
      if (why) *why = std::string(kRosterFile) + " line " + std::to_string(n) + " does not read";
      return std::nullopt;
    }
    e.address = *a;
    e.key = *k;
    e.name = std::string(f[3]);
    e.location = std::string(f[4]);
    r.boards.push_back(std::move(e));
  }
  std::sort(r.boards.begin(), r.boards.end(),
            [](const RosterEntry& x, const RosterEntry& y) { return x.index < y.index; });
  return r;
}

std::optional<Roster> LoadRoster(platform::Files& files, std::string* why) {
  // Only a missing file counts as empty. Were an unreadable one taken so too, the next change
  // would write over it.
  if (files.Probe(kRosterFile) == platform::Presence::kMissing) return Roster{};
  std::optional<std::string> text = files.ReadAll(kRosterFile);
  if (!text) {
    if (why) *why = std::string(kRosterFile) + " cannot be read";
    return std::nullopt;
  }
  return ParseRoster(*text, why);
}

void EncodeRoster(Writer& w, const Roster& r) {
  w.U16(static_cast<uint32_t>(r.boards.size()));
  for (const RosterEntry& e : r.boards) {
    w.U16(static_cast<uint32_t>(e.index));
    w.Str(e.name);
    w.U16(static_cast<uint32_t>(e.address.zone));
    w.U16(static_cast<uint32_t>(e.address.net));
    w.U16(static_cast<uint32_t>(e.address.node));
    w.U16(static_cast<uint32_t>(e.address.point));
    w.Str(e.location);
    w.Raw(std::string_view(reinterpret_cast<const char*>(e.key.data()), e.key.size()));
  }
}

Roster DecodeRoster(Reader& rd) {
  Roster r;
  const uint32_t n = rd.U16();
  // Stops once the reader fails, so a large count over short data adds few entries. The last may
  // be half filled: the caller has to check the reader afterwards.
  for (uint32_t i = 0; i < n && rd.ok(); ++i) {
    RosterEntry e;
    e.index = static_cast<int>(rd.U16());
    e.name = rd.Str();
    e.address.zone = static_cast<int>(rd.U16());
    e.address.net = static_cast<int>(rd.U16());
    e.address.node = static_cast<int>(rd.U16());
    e.address.point = static_cast<int>(rd.U16());
    e.location = rd.Str();
    std::string_view k = rd.Raw(32);
    std::copy(k.begin(), k.end(), e.key.begin());
    r.boards.push_back(std::move(e));
  }
  return r;
}

std::string RosterTextProblem(std::string_view what, std::string_view text) {
  if (text.empty()) return std::string(what) + " is empty";
  if (text.size() > 40) return std::string(what) + " is longer than 40 characters";
  if (base::Printable(text) != text || text.find('\t') != std::string_view::npos)
    return std::string(what) + " holds control characters";
  return {};
}

namespace {

// The roster under the national lock (taken here unless the caller holds it), changed by change
// (which says how it came out) and written whole when it says kDone.
template <class Change>
RosterChange Edit(platform::Files& files, const Config& config, bool locked, Change change) {
  RosterChange r;
  if (!config.IsCoordinator()) return {RosterChange::kNotCoordinator};
  // Declared out here so that the lock lasts through the read, the change and the write.
  platform::LockResult lock;
  if (!locked && !(lock = files.LockRange(kLockFile, 0, 1, true)).lock)
    return {RosterChange::kNotLocked};
  std::optional<Roster> roster = LoadRoster(files, &r.why);
  if (!roster) {
    r.kind = RosterChange::kUnreadable;
    return r;
  }
  r = change(*roster);
  if (r.kind == RosterChange::kDone && !files.WriteAtomic(kRosterFile, FormatRoster(*roster)))
    r.kind = RosterChange::kNotWritten;
  return r;
}

RosterChange Add(platform::Files& files, const Config& config, bool locked,
                 const RosterEntry& board) {
  // The first clash in index order is reported: a new board 5 with board 2's key gives kKeyTaken
  // and board 2, even if 5 is taken too.
  return Edit(files, config, locked, [&board](Roster& roster) {
    for (const RosterEntry& other : roster.boards) {
      if (other.index == board.index) return RosterChange{RosterChange::kIndexTaken, other};
      if (other.key == board.key) return RosterChange{RosterChange::kKeyTaken, other};
    }
    roster.boards.push_back(board);
    std::sort(roster.boards.begin(), roster.boards.end(),
              [](const RosterEntry& x, const RosterEntry& y) { return x.index < y.index; });
    return RosterChange{RosterChange::kDone, board};
  });
}

RosterChange Remove(platform::Files& files, const Config& config, bool locked, int index) {
  return Edit(files, config, locked, [index](Roster& roster) {
    const auto it = std::find_if(roster.boards.begin(), roster.boards.end(),
                                 [index](const RosterEntry& e) { return e.index == index; });
    if (it == roster.boards.end()) {
      RosterChange none{RosterChange::kNoBoard};
      none.board.index = index;
      return none;
    }
    // Copied before erase, which ends the iterator.
    RosterChange done{RosterChange::kDone, *it};
    roster.boards.erase(it);
    return done;
  });
}

}  // namespace

RosterChange AddBoard(platform::Files& files, const Config& config, const RosterEntry& board) {
  return Add(files, config, false, board);
}
RosterChange RemoveBoard(platform::Files& files, const Config& config, int index) {
  return Remove(files, config, false, index);
}
RosterChange AddBoardLocked(platform::Files& files, const Config& config,
                            const RosterEntry& board) {
  return Add(files, config, true, board);
}
RosterChange RemoveBoardLocked(platform::Files& files, const Config& config, int index) {
  return Remove(files, config, true, index);
}

// Fills gaps: indexes 1, 2 and 4 give 3, an empty roster gives 1. Nothing is reserved, so the
// answer holds only while the roster stays unchanged.
int FreeIndex(const Roster& r) {
  int index = 1;
  while (r.Find(index)) ++index;
  return index;
}

}  // namespace national
