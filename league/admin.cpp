// The sysop's operations on the league.
#include "league/admin.h"

#include <cstring>

#include "base/dates.h"
#include "base/text.h"
#include "league/bulletins.h"
#include "league/locks.h"
#include "league/log.h"

namespace league {

namespace {

// The tool is no node: its ledger lines say node 0, and it never waited (it holds the lock).
void ToolLedger(platform::Files& files, platform::Clock& clock, std::string_view line) {
  if (!files.Exists(kLedgerFile)) return;
  files.Append(kLedgerFile, LedgerLine(line, 0, 0, Stamp(clock)));
}

using base::Trimmed;
using base::TwoDigits;

}  // namespace

std::string DateText(platform::Date d) {
  return TwoDigits(d.month) + "-" + TwoDigits(d.day) + "-" + std::to_string(d.year);
}

platform::LockResult LockLeague(platform::Files& files, platform::Clock& clock, int waitMs,
                                bool toRead) {
  LeagueLocks locks(files);
  const int64_t start = clock.MonotonicMs();
  // A node holds the lock for one read-modify-write, so it is soon had.
  for (;;) {
    platform::LockResult r = toRead ? locks.TryRead() : locks.TryData();
    if (r.lock || !r.busy || clock.MonotonicMs() - start >= waitMs) return r;
    clock.Sleep(10);
  }
}

bool HasLeague(platform::Files& files) {
  return files.Exists(kPlayersFile) || files.Exists(kPotFile) || files.Exists(kMonthFile);
}

std::vector<PlayerRecord> StoredPlayers::Records() const {
  std::vector<PlayerRecord> players;
  for (std::size_t at = 0; at + kPlayerRecordSize <= bytes.size(); at += kPlayerRecordSize)
    players.push_back(DecodePlayer(std::string_view(bytes).substr(at, kPlayerRecordSize)));
  return players;
}

std::optional<StoredPlayers> ReadPlayers(platform::Files& files) {
  StoredPlayers p;
  if (!files.Exists(kPlayersFile)) return p;
  auto data = files.ReadAll(kPlayersFile);
  if (!data) return std::nullopt;
  p.exists = true;
  p.bytes = std::move(*data);
  p.repair = RepairPlayers(p.bytes, &p.placed);
  return p;
}

std::optional<StoredPot> ReadPot(platform::Files& files) {
  StoredPot p;
  if (!files.Exists(kPotFile)) return p;
  auto bytes = files.ReadAt(kPotFile, 0, kPotRecordSize);
  if (!bytes) return std::nullopt;
  p.exists = true;
  p.bytes = bytes->size();
  p.pot = DecodePot(*bytes);
  p.impossible = MendPot(p.pot);
  return p;
}

std::optional<StoredMarker> ReadMarker(platform::Files& files) {
  StoredMarker m;
  if (!files.Exists(kMonthFile)) return m;
  auto text = files.ReadAll(kMonthFile);
  if (!text) return std::nullopt;
  m.exists = true;
  m.text = std::move(*text);
  return m;
}

std::optional<Standings> CurrentStandings(platform::Files& files) {
  auto players = ReadPlayers(files);
  if (!players) return std::nullopt;
  std::optional<PotRecord> pot;
  if (auto p = ReadPot(files); p && p->exists) pot = p->pot;
  std::string marker;
  if (auto m = ReadMarker(files)) marker = m->text;
  return ComputeStandings(players->Records(), pot, "", marker);
}

RemoveResult RemovePlayer(platform::Files& files, platform::Clock& clock, std::string_view name) {
  RemoveResult res;
  if (!files.Exists(kPlayersFile)) {
    res.kind = RemoveResult::kNoFile;
    return res;
  }
  auto data = files.ReadAll(kPlayersFile);
  if (!data) {
    res.kind = RemoveResult::kUnreadable;
    return res;
  }
  std::string all = std::move(*data);
  // The game's own match first (the stored 23 bytes); else one name that differs in case
  // or blanks only.
  Name23 exact;
  SetText(exact, name);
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
  if (!found && alike.size() > 1) {
    res.kind = RemoveResult::kAmbiguous;
    return res;
  }
  if (!found && alike.size() == 1) found = alike[0];
  if (!found) return res;
  const std::size_t at = static_cast<std::size_t>(found - 1) * kPlayerRecordSize;
  res.record = found;
  res.removed = std::string(all.data() + at, exact.size());
  // A caller on the track plays his record from memory, and his next save would put it back.
  // The records after the removed one move up by one, and a session playing one of them
  // drops what it has not saved yet when it finds its record gone: those callers must be off
  // the track too.
  LeagueLocks locks(files);
  for (std::size_t next = at; next + kPlayerRecordSize <= all.size(); next += kPlayerRecordSize) {
    Name23 stored;
    std::memcpy(stored.data(), all.data() + next, stored.size());
    const std::optional<bool> playing = locks.Claimed(stored);
    res.who = Trimmed(Text(stored));
    if (!playing) {
      res.kind = RemoveResult::kCannotTell;
      return res;
    }
    if (!*playing) continue;
    res.kind = next == at ? RemoveResult::kPlaying : RemoveResult::kMovesPlaying;
    return res;
  }
  res.who.clear();
  const PlayerRecord gone = DecodePlayer(std::string_view(all).substr(at, kPlayerRecordSize));
  all.erase(at, kPlayerRecordSize);
  ToolLedger(files, clock,
             "remove rec=" + std::to_string(found) + " cash=" + ExactNumber(gone.cash) +
                 " name=" + LogName(Trimmed(res.removed)));
  if (!files.WriteAtomic(kPlayersFile, all)) {
    res.kind = RemoveResult::kWriteFailed;
    return res;
  }
  res.kind = RemoveResult::kRemoved;
  return res;
}

ResetResult ResetLeague(platform::Files& files, platform::Clock& clock, platform::Date today) {
  ResetResult res;
  auto players = ReadPlayers(files);
  if (!players) {
    res.unreadable = true;
    return res;
  }
  res.players = players->bytes.size() / kPlayerRecordSize;
  // As the month's end does: the records' leader is last month's champion, then the new
  // league's files. Nobody plays in it yet; the first caller makes the first record.
  res.champion = LeaderLine(ComputeStandings(players->Records(), std::nullopt, "", ""));
  if (!files.WriteAtomic(kMonthHighFile, res.champion)) {
    res.championFailed = true;
    return res;
  }
  auto pot = ReadPot(files);
  const PotRecord old = pot && pot->exists ? pot->pot : PotRecord{};
  const PotRecord fresh = NewMonthPot(today.day, old.king_month);
  ToolLedger(files, clock, "reset players=" + std::to_string(res.players));
  ToolLedger(files, clock,
             "pot kind=newmonth amount=0 before=" +
                 (pot && pot->exists ? ExactNumber(old.purse) : std::string("-")) + " after=" +
                 ExactNumber(fresh.purse) + " king=" + LogName(Trimmed(Text(fresh.king_name))));
  res.failure = StartNewLeague(files, "", fresh, DateText(today));
  return res;
}

bool MendPlayersFile(platform::Files& files, platform::Clock& clock, const StoredPlayers& p) {
  ToolLedger(files, clock,
             "repair file=" + std::string(kPlayersFile) +
                 " records=" + std::to_string(p.bytes.size() / kPlayerRecordSize));
  return files.WriteAtomic(kPlayersFile, p.bytes);
}

bool MendPotFile(platform::Files& files, platform::Clock& clock, const StoredPot& p) {
  ToolLedger(files, clock,
             "pot kind=repair amount=0 before=- after=" + ExactNumber(p.pot.purse) +
                 " king=" + LogName(Trimmed(Text(p.pot.king_name))));
  return files.WriteAtomic(kPotFile, EncodePot(p.pot));
}

bool MendMarker(platform::Files& files, platform::Clock& clock, platform::Date today) {
  ToolLedger(files, clock, "repair file=" + std::string(kMonthFile) + " start=" + DateText(today));
  return files.WriteAtomic(kMonthFile, DateText(today) + "\r\n");
}

std::optional<Standings> RebuildOutputs(platform::Files& files, platform::Clock& clock, int waitMs,
                                        const std::function<void(const std::string&)>& note,
                                        const Publishing& where, std::string_view board) {
  // The same order as a session's end: the bulletins lock first, the data lock inside it for
  // the read only.
  LeagueLocks locks(files);
  platform::LockResult bulletins = locks.Bulletins();
  std::optional<Standings> s;
  {
    platform::LockResult held = LockLeague(files, clock, waitMs);
    if (!held.lock) {
      note(held.busy ? "the league stayed locked (TALVO.LCK); the bulletins were kept"
                     : "cannot open or lock TALVO.LCK; the bulletins were kept");
      return std::nullopt;
    }
    auto data = files.ReadAll(kPlayersFile);
    if (!data && files.Exists(kPlayersFile)) {
      note("cannot read PLAYERS.DAT; the bulletins were kept");
      return std::nullopt;
    }
    std::optional<PotRecord> pot;
    if (auto bytes = files.ReadAt(kPotFile, 0, kPotRecordSize)) pot = DecodePot(*bytes);
    s = ComputeStandings(BoardRecords(data.value_or("")), pot, board,
                         files.ReadAll(kMonthFile).value_or(""));
  }
  PublishOutputs(files, *s, where, note);
  return s;
}

}  // namespace league
