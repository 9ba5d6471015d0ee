#include "sysop/sysop.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/authors.h"
#include "base/cp437.h"
#include "base/text.h"
#include "game/format.h"
#include "game/league.h"
#include "game/records.h"
#include "platform/linux_basics.h"

namespace sysop {

namespace {

using game::kMonthFile;
using game::kPlayerRecordSize;
using game::kPlayersFile;
using game::kPotFile;
using game::kPotRecordSize;

constexpr std::string_view kUsage =
    "usage: talvo-sysop [--data DIR] [--wait SECONDS] COMMAND\n"
    "  standings        the players by cash, with their last day, runs that day and pulls\n"
    "  pot              the purse and the pull-king\n"
    "  remove NAME      takes the player out of the league\n"
    "  reset            starts a new league now, as a new month does\n"
    "  check [--repair] the checks a call makes at load; --repair mends what they find\n"
    "DIR is the data folder (default: the working folder). A command takes the lock each\n"
    "node takes for a change of the files, waiting up to SECONDS (10) for it.\n";

// Names and dates come from the data files: shown as UTF-8, control bytes as '?' as the door
// shows them, so no stored byte can move the sysop's cursor or end a line.
std::string Shown(std::string_view cp437) { return base::Cp437ToUtf8(base::Printable(cp437)); }

// A name typed on the sysop's UTF-8 terminal, in the CP437 the game stores; as typed when it
// is not UTF-8 or holds a character CP437 lacks.
std::string Stored(std::string_view typed) {
  std::string out;
  for (std::size_t i = 0; i < typed.size();) {
    const auto b = static_cast<unsigned char>(typed[i]);
    const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 0;
    if (len == 0 || i + len > typed.size()) return std::string(typed);
    char32_t u = len == 1 ? b : len == 2 ? (b & 0x1F) : (b & 0x0F);
    for (int k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(typed[i + k]);
      if ((c >> 6) != 2) return std::string(typed);
      u = (u << 6) | (c & 0x3F);
    }
    const int cp = base::Cp437FromUnicode(u);
    if (cp < 0) return std::string(typed);
    out += static_cast<char>(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

std::string Money(double cash) { return std::string(base::Trim(game::BulletinMoney(cash))); }

std::string TwoDigits(int v) {
  std::string s = std::to_string(v);
  if (s.size() < 2) s.insert(0, 1, '0');
  return s;
}

std::string DateText(platform::Date d) {
  return TwoDigits(d.month) + "-" + TwoDigits(d.day) + "-" + std::to_string(d.year);
}

std::string Padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string RightAligned(std::string s, std::size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

int Refuse(Output& o, std::string_view why, int status = kRefused) {
  o.err += "talvo-sysop: " + std::string(why) + "\n";
  return status;
}

std::vector<game::PlayerRecord> Players(std::string_view all) {
  std::vector<game::PlayerRecord> players;
  for (std::size_t at = 0; at + kPlayerRecordSize <= all.size(); at += kPlayerRecordSize)
    players.push_back(game::DecodePlayer(all.substr(at, kPlayerRecordSize)));
  return players;
}

// The players file as the next call will see it, mended in memory; tells when it had to be.
bool ReadPlayers(platform::Files& files, std::string& all, Output& o) {
  if (!files.Exists(kPlayersFile)) {
    all.clear();
    return true;
  }
  auto data = files.ReadAll(kPlayersFile);
  if (!data) return false;
  all = std::move(*data);
  const game::PlayersRepair done = game::RepairPlayers(all);
  if (done.Any())
    o.err +=
        "talvo-sysop: PLAYERS.DAT is damaged; shown as the next call will mend it (see check)\n";
  return true;
}

int Standings(platform::Files& files, Output& o) {
  std::string all;
  if (!ReadPlayers(files, all, o)) return Refuse(o, "cannot read PLAYERS.DAT", kFileError);
  std::vector<game::PlayerRecord> players = Players(all);
  const int count = static_cast<int>(players.size());
  // The bulletin's order: its sort, read from the top.
  game::SortPlayers(players, 0, count);
  o.out += " #   PLAYER                   LAST PLAYED  RUNS  PULLS                CASH\n";
  for (int r = 1; r <= count; ++r) {
    const game::PlayerRecord& p = players[static_cast<std::size_t>(count - r)];
    o.out += RightAligned(std::to_string(r), 3) + ". " + Shown(game::Text(p.name)) + "  " +
             Padded(Shown(base::TrimRight(game::Text(p.last_played))), 11) + "  " +
             RightAligned(std::to_string(p.runs_today), 4) + "  " +
             RightAligned(std::to_string(p.pulls), 5) + " " + game::BulletinMoney(p.cash) + "\n";
  }
  if (count == 0) o.out += "(no players this month)\n";
  return kOk;
}

int Pot(platform::Files& files, Output& o) {
  if (!files.Exists(kPotFile)) return Refuse(o, "no PULLPOT.DAT yet: nobody has played");
  auto bytes = files.ReadAt(kPotFile, 0, kPotRecordSize);
  if (!bytes) return Refuse(o, "cannot read PULLPOT.DAT", kFileError);
  game::PotRecord pot = game::DecodePot(*bytes);
  if (game::MendPot(pot) || bytes->size() < static_cast<std::size_t>(kPotRecordSize))
    o.err +=
        "talvo-sysop: PULLPOT.DAT is damaged; shown as the next call will mend it (see check)\n";
  o.out += "purse         " + Money(pot.purse <= 0 ? 10000 : pot.purse) + "\n";
  o.out += "king          " + Shown(base::TrimRight(game::Text(pot.king_name))) + "\n";
  o.out += "king's cash   " + Money(pot.king_cash) + "\n";
  o.out += "king's pulls  " + std::to_string(pot.king_pulls) + "\n";
  return kOk;
}

int Remove(platform::Files& files, std::string_view typed, Output& o) {
  if (base::Trim(typed).empty()) return Refuse(o, "remove needs a player's name");
  const std::string name = Stored(typed);
  if (!files.Exists(kPlayersFile)) return Refuse(o, "no PLAYERS.DAT: nobody to remove");
  auto data = files.ReadAll(kPlayersFile);
  if (!data) return Refuse(o, "cannot read PLAYERS.DAT", kFileError);
  std::string all = std::move(*data);
  // The game's own match first (the stored 23 bytes); else one name that differs in case
  // or blanks only.
  game::Name23 exact;
  game::SetText(exact, name);
  const std::string wanted = base::UpperAscii(base::Trim(name));
  int found = 0;
  std::vector<int> alike;
  for (std::size_t at = 0; at + kPlayerRecordSize <= all.size(); at += kPlayerRecordSize) {
    const int n = static_cast<int>(at / kPlayerRecordSize) + 1;
    if (std::memcmp(all.data() + at, exact.data(), exact.size()) == 0) {
      found = n;
      break;
    }
    std::string stored(all.data() + at, exact.size());
    if (base::UpperAscii(base::Trim(stored)) == wanted) alike.push_back(n);
  }
  if (!found && alike.size() > 1)
    return Refuse(o, "several players are named \"" + Shown(name) + "\"; give the name exactly");
  if (!found && alike.size() == 1) found = alike[0];
  if (!found) return Refuse(o, "no player named \"" + Shown(name) + "\" in PLAYERS.DAT");
  const std::size_t at = static_cast<std::size_t>(found - 1) * kPlayerRecordSize;
  const std::string removed(all.data() + at, exact.size());
  // A caller on the track plays his record from memory, and his next save would put it back.
  // The records after the removed one move up by one, and a session playing one of them
  // drops what it has not saved yet when it finds its record gone: those callers must be off
  // the track too.
  game::LeagueLocks locks(files);
  for (std::size_t next = at; next + kPlayerRecordSize <= all.size(); next += kPlayerRecordSize) {
    game::Name23 stored;
    std::memcpy(stored.data(), all.data() + next, stored.size());
    const std::string who = Shown(base::TrimRight(game::Text(stored)));
    const std::optional<bool> playing = locks.Claimed(stored);
    if (!playing)
      return Refuse(
          o, "cannot tell from TALVO.LCK whether " + who + " is playing now; nothing was done",
          kFileError);
    if (!*playing) continue;
    if (next == at)
      return Refuse(o,
                    who + " is playing on a node now; nothing was done, try again when " +
                        "that session has ended",
                    kBusy);
    return Refuse(o,
                  who + " is playing on a node now, and removing " +
                      Shown(base::TrimRight(removed)) + " would move that record; " +
                      "nothing was done, try again when that session has ended",
                  kBusy);
  }
  all.erase(at, kPlayerRecordSize);
  if (!files.WriteAtomic(kPlayersFile, all))
    return Refuse(o, "cannot write PLAYERS.DAT; nothing was changed", kFileError);
  o.out += "removed " + Shown(base::TrimRight(removed)) + " (record " + std::to_string(found) +
           "); the bulletins show the change after the next call\n";
  return kOk;
}

int Reset(platform::Files& files, platform::Date today, Output& o) {
  std::string all;
  if (files.Exists(kPlayersFile)) {
    auto data = files.ReadAll(kPlayersFile);
    if (!data) return Refuse(o, "cannot read PLAYERS.DAT; nothing was changed", kFileError);
    all = std::move(*data);
  }
  // As the month's end does: last month's leader line becomes the champion's, then the new
  // league's files. Nobody plays in it yet; the first caller makes the first record.
  auto high = files.ReadAll(game::kHighFile);
  const std::vector<std::string> highLines = game::TextLines(high.value_or(""));
  const std::string champion = highLines.empty() ? "" : highLines[0] + "\r\n";
  if (!files.WriteAtomic(game::kMonthHighFile, champion))
    return Refuse(o, "cannot write MONTHIGH.TXT; nothing was changed", kFileError);
  auto potBytes = files.ReadAt(kPotFile, 0, kPotRecordSize);
  const game::PotRecord old = game::DecodePot(potBytes.value_or(""));
  const std::string date = DateText(today);
  switch (game::StartNewLeague(files, "", game::NewMonthPot(today.day, old.king_month), date)) {
    case game::NewLeagueFailure::kNone:
      break;
    case game::NewLeagueFailure::kPlayers:
      return Refuse(o, "cannot write PLAYERS.DAT; the old league was kept", kFileError);
    case game::NewLeagueFailure::kPot:
      return Refuse(o, "cannot write PULLPOT.DAT; the new league starts again at the next call",
                    kFileError);
    case game::NewLeagueFailure::kMonth:
      return Refuse(o, "cannot write NUMONTH.DAT; the new league starts again at the next call",
                    kFileError);
  }
  const std::size_t count = all.size() / kPlayerRecordSize;
  o.out += "a new league started on " + date + ": " + std::to_string(count) +
           (count == 1 ? " player" : " players") + " taken off, purse " + Money(10000) + "\n";
  if (!champion.empty()) o.out += "last month's champion: " + Shown(highLines[0]) + "\n";
  return kOk;
}

// The author names in force: TALVO.CFG's AuthorNames= (the data folder's file, else the
// working folder's), or the built-in names where it has none.
std::vector<std::string> AuthorNamesInForce(platform::Files& files, std::string& from) {
  platform::RealFiles here;
  std::vector<std::string> names(base::kBuiltInAuthorNames.begin(),
                                 base::kBuiltInAuthorNames.end());
  from = "built in: no AuthorNames= in TALVO.CFG";
  for (platform::Files* folder : {&files, static_cast<platform::Files*>(&here)}) {
    const auto cfg = folder->FindNoCase("TALVO.CFG");
    if (!cfg) continue;
    const auto text = folder->ReadAll(*cfg);
    if (!text) continue;
    const std::vector<std::string> lines = base::TextLines(*text);
    for (std::size_t n = 4; n < lines.size(); ++n) {  // the settings follow the four lines
      const std::string_view line = base::Trim(lines[n]);
      const std::size_t eq = line.find('=');
      if (eq == std::string_view::npos || line.front() == ';' || line.front() == '#') continue;
      if (base::UpperAscii(base::Trim(line.substr(0, eq))) != "AUTHORNAMES") continue;
      names = base::ParseAuthorNames(line.substr(eq + 1));
      from = "AuthorNames= in " + folder->Location() + "/" + *cfg;
    }
    break;
  }
  return names;
}

// Stored players whose names are author names: they have the hidden cash key and unlimited
// runs, which on a board where anyone can register a name is worth knowing.
void NameAuthorPlayers(platform::Files& files, Output& o) {
  auto data = files.ReadAll(kPlayersFile);
  if (!data) return;
  std::string from;
  const std::vector<std::string> authors = AuthorNamesInForce(files, from);
  const std::vector<game::PlayerRecord> players = Players(*data);
  for (std::size_t r = 0; r < players.size(); ++r) {
    const std::string name = base::UpperAscii(base::TrimRight(game::Text(players[r].name)));
    for (const std::string& a : authors) {
      if (name.empty() || name != a) continue;
      o.out += "author name: record " + std::to_string(r + 1) + " (" +
               Shown(base::TrimRight(game::Text(players[r].name))) +
               ") has the hidden cash key and unlimited runs (" + from + ")\n";
    }
  }
}

int Check(platform::Files& files, platform::Date today, bool repair, Output& o) {
  bool damaged = false, failed = false;
  auto mend = [&](std::string_view name, std::string_view data) {
    if (!repair) return;
    if (files.WriteAtomic(name, data)) {
      o.out += "  mended\n";
    } else {
      o.out += "  could not be written; the old file was kept\n";
      failed = true;
    }
  };

  // The players file: whole records, values a game can make.
  if (!files.Exists(kPlayersFile)) {
    o.out += "PLAYERS.DAT: none yet (the first call makes it)\n";
  } else if (auto data = files.ReadAll(kPlayersFile); !data) {
    o.out += "PLAYERS.DAT: cannot be read\n";
    failed = true;
  } else {
    std::string all = *data, placed;
    const game::PlayersRepair done = game::RepairPlayers(all, &placed);
    const std::size_t count = all.size() / kPlayerRecordSize;
    o.out += "PLAYERS.DAT: " + std::to_string(count) + (count == 1 ? " player" : " players");
    if (!done.Any()) o.out += ", sound";
    o.out += "\n";
    if (done.strayBytes)
      o.out += "  " + std::to_string(done.strayBytes) + " stray bytes after the last record\n";
    if (done.tornBytes)
      o.out += "  the last record is torn (" + std::to_string(done.tornBytes) + " of " +
               std::to_string(kPlayerRecordSize) + " bytes); kept, padded with zero bytes\n";
    if (!done.droppedRecords.empty())
      o.out += "  " + std::to_string(done.droppedRecords.size()) +
               (done.droppedRecords.size() == 1
                    ? " record without a name: no player, the mend drops it\n"
                    : " records without a name: no players, the mend drops them\n");
    for (int n : done.mendedRecords) {
      const std::size_t at = static_cast<std::size_t>(n - 1) * kPlayerRecordSize;
      o.out += "  record " + std::to_string(n) + " (" +
               Shown(base::TrimRight(std::string_view(placed).substr(at, game::kNameWidth))) +
               ") holds values no game makes\n";
    }
    if (done.Any()) {
      damaged = true;
      mend(kPlayersFile, all);
    }
  }

  // The purse: one whole record of finite numbers.
  if (!files.Exists(kPotFile)) {
    o.out += "PULLPOT.DAT: none yet (the first call makes it)\n";
  } else if (auto bytes = files.ReadAt(kPotFile, 0, kPotRecordSize); !bytes) {
    o.out += "PULLPOT.DAT: cannot be read\n";
    failed = true;
  } else {
    game::PotRecord pot = game::DecodePot(*bytes);
    const bool impossible = game::MendPot(pot);
    const bool shortRecord = bytes->size() < static_cast<std::size_t>(kPotRecordSize);
    o.out +=
        std::string("PULLPOT.DAT: ") + (impossible || shortRecord ? "damaged" : "sound") + "\n";
    if (shortRecord)
      o.out += "  " + std::to_string(bytes->size()) + " of " + std::to_string(kPotRecordSize) +
               " bytes\n";
    if (impossible) o.out += "  holds values no game makes\n";
    if (impossible || shortRecord) {
      damaged = true;
      mend(kPotFile, game::EncodePot(pot));
    }
  }

  // The month marker: the date the month started.
  if (!files.Exists(kMonthFile)) {
    o.out += "NUMONTH.DAT: none yet (the first call makes it)\n";
  } else if (auto text = files.ReadAll(kMonthFile); !text) {
    o.out += "NUMONTH.DAT: cannot be read\n";
    failed = true;
  } else if (game::HoldsMonthStart(*text)) {
    o.out += "NUMONTH.DAT: sound\n";
  } else {
    o.out += "NUMONTH.DAT: holds no start date\n";
    damaged = true;
    if (repair) o.out += "  the month's start is set to today\n";
    mend(kMonthFile, DateText(today) + "\r\n");
  }

  if (files.Exists(kPlayersFile)) NameAuthorPlayers(files, o);
  if (failed) return kFileError;
  if (!damaged) return kOk;
  if (repair) return kOk;
  o.out += "damage found; the next call mends it, or run: talvo-sysop check --repair\n";
  return kDamageLeft;
}

bool HasLeague(platform::Files& files) {
  return files.Exists(kPlayersFile) || files.Exists(kPotFile) || files.Exists(kMonthFile);
}

}  // namespace

platform::LockResult LockLeague(platform::Files& files, platform::Clock& clock, int waitMs) {
  game::LeagueLocks locks(files);
  const int64_t start = clock.MonotonicMs();
  // Asked again and again rather than waited for at the OS, so a stuck node cannot hold the
  // tool past --wait. A node holds the lock for one read-modify-write, so it is soon had.
  for (;;) {
    platform::LockResult r = locks.TryData();
    if (r.lock || !r.busy || clock.MonotonicMs() - start >= waitMs) return r;
    clock.Sleep(10);
  }
}

int RunCommand(const std::vector<std::string>& words, platform::Files& files,
               platform::Clock& clock, int lockWaitMs, Output& o) {
  if (words.empty()) {
    o.err += kUsage;
    return kRefused;
  }
  const std::string& command = words[0];
  std::string rest;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (i > 1) rest += ' ';
    rest += words[i];
  }
  const bool repair = command == "check" && words.size() == 2 && words[1] == "--repair";
  const bool known = command == "standings" || command == "pot" || command == "remove" ||
                     command == "reset" || command == "check";
  if (!known)
    return Refuse(o, "unknown command \"" + Shown(command) + "\"\n" + std::string(kUsage));
  if (command != "remove" && words.size() > 1 && !repair)
    return Refuse(o, command + " takes no \"" + Shown(rest) + "\"");
  if (!HasLeague(files))
    return Refuse(o, "no league here: no PLAYERS.DAT, PULLPOT.DAT or NUMONTH.DAT");

  // Held while the command reads and writes the files, no longer: what it prints goes out
  // after it is let go, so a pager on the tool's output never holds up a node.
  platform::LockResult held = LockLeague(files, clock, lockWaitMs);
  if (!held.lock && held.busy)
    return Refuse(o, "the league stayed locked (TALVO.LCK); nothing was done, try again", kBusy);
  if (!held.lock) return Refuse(o, "cannot open or lock TALVO.LCK; nothing was done", kFileError);
  const platform::Date today = clock.Today();
  if (command == "standings") return Standings(files, o);
  if (command == "pot") return Pot(files, o);
  if (command == "remove") return Remove(files, rest, o);
  if (command == "reset") return Reset(files, today, o);
  return Check(files, today, repair, o);
}

int Main(const std::vector<std::string>& args, platform::Clock& clock, Output& o) {
  std::string dir;
  int waitMs = 10000;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.out += kUsage;
      return kOk;
    }
    if (words.empty() && (a == "--data" || a == "--wait")) {
      if (i + 1 >= args.size()) return Refuse(o, a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--data") {
        dir = v;
      } else {
        const bool digits =
            !v.empty() && v.size() <= 4 && v.find_first_not_of("0123456789") == std::string::npos;
        if (!digits) return Refuse(o, "--wait needs whole seconds, not \"" + Shown(v) + "\"");
        waitMs = std::stoi(v) * 1000;
      }
      continue;
    }
    words.push_back(a);
  }
  platform::RealFiles files(dir);
  return RunCommand(words, files, clock, waitMs, o);
}

}  // namespace sysop
