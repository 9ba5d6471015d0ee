// The sysop's operations on the league.
#include "league/admin.h"

#include <cstring>

#include "base/dates.h"
#include "base/text.h"
#include "league/bulletins.h"
#include "league/ledger.h"
#include "league/locks.h"
#include "league/log.h"

namespace league {

namespace {

using base::Trimmed;
using base::TwoDigits;

// One hold of the data lock for one operation of the tool, with the journal a killed node
// left put right first.
class ToolHold {
 public:
  // toRead: the lock shared with other readers, for a read that changes nothing (no write
  // access needed), unless a change cut short must be put back first.
  ToolHold(platform::Files& files, platform::Clock& clock, int waitMs, bool toRead = false)
      : clock_(clock) {
    platform::LockResult r = LockLeague(files, clock, waitMs, toRead);
    if (r.lock && toRead && files.Probe(kJournalFile) != platform::Presence::kMissing) {
      // Putting it back takes the lock no reader shares, and the right to write.
      r.lock.reset();
      r = LockLeague(files, clock, waitMs);
      if (!r.lock && !r.busy) {
        fault = LockFault::kStuck;
        notice = std::string(kJournalFile) +
                 ": a change was cut short, and this user may not put it back: the next node "
                 "does";
        return;
      }
    }
    if (!r.lock) {
      fault = r.busy ? LockFault::kBusy : LockFault::kUnusable;
      return;
    }
    lock_ = std::move(r.lock);
    const Recovery rec = RecoverData(files, clock, 0);
    notice = RecoveryNotice(rec);
    if (rec.failed) {
      fault = LockFault::kStuck;
      lock_.reset();
    }
  }
  bool held() const { return fault == LockFault::kNone; }
  // The tool is no node: its ledger lines say node 0, and it never waited (it holds the lock).
  void Ledger(platform::Files& files, Transaction& tx, std::string_view line) {
    if (files.Probe(kLedgerFile) == platform::Presence::kReadable)
      StageLedgerLine(tx, line, 0, 0, Stamp(clock_));
  }
  LockFault fault = LockFault::kNone;
  std::string notice;

 private:
  platform::Clock& clock_;
  std::unique_ptr<platform::FileLock> lock_;
};

std::optional<StoredPlayers> ReadPlayers(platform::Files& files) {
  StoredPlayers p;
  // Only a file that is not there is none: one that cannot be read is no empty league.
  if (files.Probe(kPlayersFile) == platform::Presence::kMissing) return p;
  auto data = files.ReadAll(kPlayersFile);
  if (!data) return std::nullopt;
  p.exists = true;
  p.bytes = std::move(*data);
  p.repair = RepairPlayers(p.bytes, &p.placed);
  return p;
}

std::optional<StoredPot> ReadPot(platform::Files& files) {
  StoredPot p;
  // Only a file that is not there is none: one that cannot be read is no empty league.
  if (files.Probe(kPotFile) == platform::Presence::kMissing) return p;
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
  // Only a file that is not there is none: one that cannot be read is no empty league.
  if (files.Probe(kMonthFile) == platform::Presence::kMissing) return m;
  auto text = files.ReadAll(kMonthFile);
  if (!text) return std::nullopt;
  m.exists = true;
  m.text = std::move(*text);
  return m;
}

}  // namespace

bool MarkerDamaged(std::string_view marker, platform::Date today) {
  return !HoldsMonthStart(marker) ||
         MarkerTooFarAhead(StartLine(marker), today.month, today.day, today.year);
}

std::string DateText(platform::Date d) {
  return TwoDigits(d.month) + "-" + TwoDigits(d.day) + "-" + std::to_string(d.year);
}

namespace {

// A lock asked for again and again, for up to waitMs: busy when it stayed held all that time.
platform::LockResult Polled(platform::Clock& clock, int waitMs,
                            const std::function<platform::LockResult()>& attempt) {
  const int64_t start = clock.MonotonicMs();
  for (;;) {
    platform::LockResult r = attempt();
    if (r.lock || !r.busy || clock.MonotonicMs() - start >= waitMs) return r;
    clock.Sleep(10);
  }
}

}  // namespace

platform::LockResult LockLeague(platform::Files& files, platform::Clock& clock, int waitMs,
                                bool toRead) {
  LeagueLocks locks(files);
  // A node holds the lock for one read-modify-write, so it is soon had.
  return Polled(clock, waitMs, [&] { return toRead ? locks.TryRead() : locks.TryData(); });
}

bool HasLeague(platform::Files& files) {
  return files.Exists(kPlayersFile) || files.Exists(kPotFile) || files.Exists(kMonthFile);
}

std::optional<Standings> LeagueView::standings(std::string_view board) const {
  if (!players) return std::nullopt;
  std::optional<PotRecord> p;
  if (pot && pot->exists) p = pot->pot;
  return ComputeStandings(players->Records(), p, board, marker ? marker->text : "");
}

std::optional<Standings> CurrentStandings(platform::Files& files, std::string_view board) {
  LeagueView v;
  v.players = ReadPlayers(files);
  v.pot = ReadPot(files);
  v.marker = ReadMarker(files);
  return v.standings(board);
}

LeagueView ReadLeague(platform::Files& files, platform::Clock& clock, int waitMs) {
  LeagueView v;
  ToolHold hold(files, clock, waitMs, /*toRead=*/true);
  v.lock = hold.fault;
  v.notice = hold.notice;
  if (!hold.held()) return v;
  v.players = ReadPlayers(files);
  v.pot = ReadPot(files);
  v.marker = ReadMarker(files);
  return v;
}

RemoveResult RemovePlayer(platform::Files& files, platform::Clock& clock, std::string_view name,
                          int waitMs) {
  RemoveResult res;
  ToolHold hold(files, clock, waitMs);
  res.notice = hold.notice;
  if (!hold.held()) {
    res.kind = RemoveResult::kLocked;
    res.lock = hold.fault;
    return res;
  }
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
  int found = FindRecord(all, exact);
  std::vector<int> alike;
  for (std::size_t at = 0; !found && at + kPlayerRecordSize <= all.size();
       at += kPlayerRecordSize) {
    std::string stored(all.data() + at, exact.size());
    if (base::UpperAscii(base::Trim(stored)) == wanted)
      alike.push_back(static_cast<int>(at / kPlayerRecordSize) + 1);
  }
  if (!found && alike.size() > 1) {
    res.kind = RemoveResult::kAmbiguous;
    return res;
  }
  if (!found && alike.size() == 1) found = alike[0];
  if (!found) return res;
  const std::size_t at = static_cast<std::size_t>(RecordOffset(found));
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
  Transaction tx(files, "remove rec=" + std::to_string(found));
  hold.Ledger(files, tx,
              "remove rec=" + std::to_string(found) + " cash=" + ExactNumber(gone.cash) +
                  " name=" + Trimmed(res.removed));
  tx.Replace(kPlayersFile, all);
  if ((res.fault = tx.Commit())) {
    res.kind = RemoveResult::kWriteFailed;
    return res;
  }
  res.kind = RemoveResult::kRemoved;
  return res;
}

ResetResult ResetLeague(platform::Files& files, platform::Clock& clock, platform::Date today,
                        int waitMs) {
  ResetResult res;
  ToolHold hold(files, clock, waitMs);
  res.lock = hold.fault;
  res.notice = hold.notice;
  if (!hold.held()) return res;
  auto players = ReadPlayers(files);
  if (!players) {
    res.unreadable = true;
    return res;
  }
  res.players = players->bytes.size() / kPlayerRecordSize;
  // As the month's end does: the records' leader is last month's champion, then the new
  // league's files. Nobody plays in it yet; the first caller makes the first record. A league
  // nobody has played since its start has no leader: the champion it was started with stays.
  res.champion = LeaderLine(ComputeStandings(players->Records(), std::nullopt, "", ""));
  auto pot = ReadPot(files);
  const PotRecord old = pot && pot->exists ? pot->pot : PotRecord{};
  const PotRecord fresh = NewMonthPot(today.day, old.king_month);
  Transaction tx(files, "reset");
  if (res.champion.empty()) {
    res.championKept = true;
    res.champion = files.ReadAll(kMonthHighFile).value_or("");
  } else {
    tx.Replace(kMonthHighFile, res.champion);
  }
  hold.Ledger(files, tx, "reset players=" + std::to_string(res.players));
  hold.Ledger(files, tx,
              PotLine("newmonth", 0,
                      pot && pot->exists ? std::optional<double>(old.purse) : std::nullopt, fresh));
  StageNewLeague(tx, "", fresh, DateText(today));
  res.fault = tx.Commit();
  return res;
}

namespace {

// A mend: the lock, the file read as it stands, and the change when it needs one.
MendResult Mend(platform::Files& files, platform::Clock& clock, int waitMs,
                const std::function<bool(ToolHold&, Transaction&)>& stage) {
  MendResult res;
  ToolHold hold(files, clock, waitMs);
  res.lock = hold.fault;
  res.notice = hold.notice;
  if (!hold.held()) return res;
  Transaction tx(files, "repair");
  if (!stage(hold, tx)) return res;
  res.fault = tx.Commit();
  res.mended = !res.fault;
  return res;
}

}  // namespace

MendResult MendPlayersFile(platform::Files& files, platform::Clock& clock, int waitMs) {
  return Mend(files, clock, waitMs, [&](ToolHold& hold, Transaction& tx) {
    auto p = ReadPlayers(files);
    if (!p || !p->exists || !p->repair.Any()) return false;
    hold.Ledger(files, tx,
                "repair file=" + std::string(kPlayersFile) +
                    " records=" + std::to_string(p->bytes.size() / kPlayerRecordSize));
    tx.Replace(kPlayersFile, p->bytes);
    return true;
  });
}

MendResult MendPotFile(platform::Files& files, platform::Clock& clock, int waitMs) {
  return Mend(files, clock, waitMs, [&](ToolHold& hold, Transaction& tx) {
    auto p = ReadPot(files);
    if (!p || !p->Damaged()) return false;
    hold.Ledger(files, tx, PotLine("repair", 0, std::nullopt, p->pot));
    tx.Replace(kPotFile, EncodePot(p->pot));
    return true;
  });
}

MendResult MendMarker(platform::Files& files, platform::Clock& clock, platform::Date today,
                      int waitMs) {
  return Mend(files, clock, waitMs, [&](ToolHold& hold, Transaction& tx) {
    auto m = ReadMarker(files);
    if (!m || !m->exists || !MarkerDamaged(m->text, today)) return false;
    hold.Ledger(files, tx, "repair file=" + std::string(kMonthFile) + " start=" + DateText(today));
    tx.Replace(kMonthFile, DateText(today) + "\r\n");
    return true;
  });
}

std::optional<Standings> RebuildOutputs(platform::Files& files, platform::Clock& clock, int waitMs,
                                        const std::function<void(const std::string&)>& note,
                                        const Publishing& where, std::string_view board,
                                        const std::function<void(const std::string&)>& told) {
  // The same order as a session's end: the bulletins lock first, the data lock inside it for
  // the read only.
  LeagueLocks locks(files);
  const platform::LockResult bulletins =
      Polled(clock, waitMs, [&] { return locks.TryBulletins(); });
  if (!bulletins.lock) {
    note(bulletins.busy ? "the bulletins stayed locked (TALVO.LCK); the bulletins were kept"
                        : "cannot open or lock TALVO.LCK; the bulletins were kept");
    return std::nullopt;
  }
  std::optional<Standings> s;
  {
    ToolHold held(files, clock, waitMs);
    if (!held.notice.empty()) (held.held() && told ? told : note)(held.notice);
    if (!held.held()) {
      note(held.fault == LockFault::kBusy
               ? "the league stayed locked (TALVO.LCK); the bulletins were kept"
           : held.fault == LockFault::kStuck
               ? "the data files were left as they are; the bulletins were kept"
               : "cannot open or lock TALVO.LCK; the bulletins were kept");
      return std::nullopt;
    }
    // The standings a session's end draws, from the records as the next load mends them.
    s = CurrentStandings(files, board);
    if (!s) {
      note("cannot read PLAYERS.DAT; the bulletins were kept");
      return std::nullopt;
    }
  }
  PublishOutputs(files, *s, where, note);
  return s;
}

}  // namespace league
