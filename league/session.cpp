// A caller's session with the league: the holds of the data lock, the caller's record and the
// purse as changes that land whole, the reads and the session's end.
#include "league/session.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/cp437.h"
#include "base/money.h"
#include "base/numbers.h"
#include "base/text.h"
#include "league/admin.h"
#include "league/bulletins.h"
#include "league/log.h"

namespace league {

using base::operator""_cp;

namespace {

constexpr std::string_view kCannotPlay = "Sorry, the game cannot be played right now.";

using base::Trimmed;

// The console's line for a change the disk refused.
std::string NotStoredNotice(const NotStored& f, const std::vector<std::string>& names) {
  std::string files;
  int count = 0;
  for (const std::string& n : names) {
    if (n == kLedgerFile) continue;
    files += (count++ ? ", " : "") + n;
  }
  std::string line = "Could not write " + f.file + " (" + f.reason + ")";
  if (count > 0) line += "; " + files + (count == 1 ? " was" : " were") + " kept as before";
  return line;
}

}  // namespace

void CrownKing(PotRecord& pot, const PlayerRecord& player) {
  pot.king_name = player.name;
  pot.king_pulls = player.pulls;
  pot.king_full_pulls = player.full_pulls;
  pot.king_reserved_a = player.reserved_a;
  pot.king_weight_tons = player.weight_tons;
  pot.king_reserved_b = player.reserved_b;
  pot.king_cash = player.cash;
  pot.king_motor_grade = player.motor_grade;
}

// ---- holding the data lock ----

// Holds the data lock while it lives; holds nest. A change another holder left cut short is
// put back before anything is read. Console notices wait for the end of the hold, so nothing of
// the session's own output can ever run under the lock.
Session::Hold::Hold(Session& s) : s_(s) {
  if (s_.holdDepth_++ > 0) return;
  platform::LockResult r =
      LeagueLocks(s_.Files()).Data(s_.track_.claim(), s_.track_.entry(), s_.WaitLimit());
  s_.ledger_.waitUs = r.waitedUs;
  s_.longestLockWaitUs_ = std::max(s_.longestLockWaitUs_, r.waitedUs);
  if (!r.lock) {
    --s_.holdDepth_;  // no hold to let go of: the destructor never runs
    s_.LockFailed(r);
  }
  s_.dataLock_ = std::move(r.lock);
  if (auto n = s_.ledger_.Ask(s_.Files())) s_.Note(*n);
  const Recovery rec = RecoverData(s_.Files(), s_.clock_, s_.node_);
  if (rec.found) s_.Note(RecoveryNotice(rec));
  if (rec.failed) {
    // The files are a mix of before and after a change: nothing is read or written.
    --s_.holdDepth_;
    s_.dataLock_.reset();
    s_.lockLost_ = true;
    Refusal why{RecoveryNotice(rec) + ": " + std::string(WhatWasLeft(s_.log_.loaded())),
                std::string(kCannotPlay), "refused"};
    s_.heldNotices_.clear();
    throw LockLost(false, std::move(why));
  }
}

Session::Hold::~Hold() {
  if (--s_.holdDepth_ > 0) return;
  s_.dataLock_.reset();
  std::vector<std::string> notices;
  notices.swap(s_.heldNotices_);
  for (const auto& n : notices)
    if (s_.notice) s_.notice(n);
}

Session::Session(platform::Files* const& files, platform::Clock& clock)
    : files_(files), clock_(clock), ledger_(clock) {}

Session::~Session() {
  Files().SetNotice(nullptr);
  try {
    if (track_.onTrack() && !lockLost_) {
      Hold hold(*this);
      track_.Leave(Files());
    }
  } catch (const LockLost&) {
    // Ending anyway: the line goes with the next node's change of the file.
  }
}

void Session::SetCaller(std::string_view name, int node, std::string_view sysop,
                        std::string_view board) {
  name_ = std::string(name);
  Files().SetNotice([this](const std::string& line) { Note(line); });
  node_ = node;
  ledger_.node = node;
  sysop_ = std::string(sysop);
  board_ = std::string(board);
}

void Session::Take(const PlayerRecord& player, int recordNumber, const PotRecord& pot) {
  player_ = player;
  pot_ = pot;
  recordNumber_ = recordNumber;
  playerCount_ = std::max(playerCount_, recordNumber);
}

void Session::Note(std::string line) {
  if (holdDepth_ > 0)
    heldNotices_.push_back(std::move(line));
  else if (notice)
    notice(line);
}

platform::GiveUp Session::WaitLimit() {
  if (!waitUntil) return {};
  const int64_t until = waitUntil();
  return [this, until] { return clock_.MonotonicMs() >= until; };
}

void Session::LockFailed(const platform::LockResult& r, std::string_view which) {
  lockLost_ = true;
  std::string why;
  if (!r.interrupted) why = LockFailure(r, log_.loaded(), which);
  throw LockLost(r.interrupted, Refusal{std::move(why), std::string(kCannotPlay), "refused"},
                 r.timedOut);
}

void Session::Refuse(std::string why, std::string callerLine, std::string_view reason) {
  if (!refusal_) refusal_ = Refusal{std::move(why), std::move(callerLine), reason};
}

std::optional<NotStored> Session::Commit(Transaction& tx) {
  std::optional<NotStored> failed = tx.Commit();
  if (failed && failed->file == kLedgerFile && ledger_.on()) {
    // A line missing breaks the replay from there on: said once, and no more are written.
    ledger_.Stop();
    Note("Could not write " + std::string(kLedgerFile) + ": this session keeps no more of it");
    tx.Drop(kLedgerFile);
    failed = tx.Commit();
  }
  if (failed) Note(NotStoredNotice(*failed, tx.Names()));
  return failed;
}

// ---- the records on disk ----

void Session::StageRecord(Transaction& tx, int recordNumber, const PlayerRecord& record) {
  if (recordNumber < 1) return;
  PlayerRecord r = record;
  // Cash past every number is never stored: the next load would take it for damage.
  if (!std::isfinite(r.cash)) r.cash = base::CappedMoney(r.cash);
  ledger_.Line(tx, "save rec=" + std::to_string(recordNumber) + " cash=" + ExactNumber(r.cash) +
                       " name=" + Trimmed(Text(r.name)));
  tx.WriteAt(kPlayersFile, RecordOffset(recordNumber), EncodePlayer(r));
}

void Session::MarkSaved(int recordNumber, const PlayerRecord& r) {
  if (recordNumber != recordNumber_ || recordNumber < 1) return;
  recordPlaced_ = true;
  log_.Saved(r);
}

std::optional<PotRecord> Session::StoredPot(Transaction& tx) {
  auto bytes = tx.ReadAt(kPotFile, 0, kPotRecordSize);
  if (!bytes) {
    Note("Could not read " + std::string(kPotFile));
    return std::nullopt;
  }
  return DecodePot(*bytes);
}

PotRecord Session::WithPending(PotRecord pot) const {
  for (double amount : pendingPurse_) pot.purse += amount;
  return pot;
}

void Session::StagePending(Transaction& tx, PotRecord& fresh, std::vector<double> amounts) {
  // One amount after the other, as the game always added them: the sum of two fees added at
  // once is not always the purse that adding each gives.
  for (double amount : amounts) {
    const double before = fresh.purse;
    // A purse past every number is never stored (the next load would mend it to 10000, every
    // fee in it lost): such an amount is left out.
    if (!std::isfinite(before + amount)) {
      Note("A fee of " + ExactNumber(amount) + " would take " + std::string(kPotFile) +
           "'s purse past every amount: it was left out");
      continue;
    }
    fresh.purse += amount;
    ledger_.Pot(tx, "fee", amount, before, fresh);
  }
}

bool Session::RecordIsMine(Transaction& tx) {
  if (!owner_) return true;  // no load placed a record: the record number is all there is
  if (recordNumber_ < 1) return false;
  auto name = tx.ReadAt(kPlayersFile, RecordOffset(recordNumber_), kNameWidth);
  if (!name) return true;  // a file that cannot be read is no sign that the record moved
  return name->size() == static_cast<std::size_t>(kNameWidth) &&
         std::memcmp(name->data(), owner_->data(), kNameWidth) == 0;
}

bool Session::PlaceRecord(Transaction& tx) {
  if (RecordIsMine(tx)) return false;
  auto data = tx.ReadAll(kPlayersFile);
  if (!data && tx.Exists(kPlayersFile)) return false;  // unreadable: write where it was
  const std::string all = data.value_or("");
  const int count = static_cast<int>(all.size() / kPlayerRecordSize);
  const int found = FindRecord(all, *owner_);

  if (!recordPlaced_) {
    // Never written (the disk refused the new record): it goes where the file ends now, so
    // it can never land on a caller who arrived since.
    recordNumber_ = found ? found : count + 1;
    playerCount_ = std::max(count, recordNumber_);
    return false;
  }

  // The record stood here and another name stands here now: a new month began on another node
  // (or the league was reset). What this session had not saved belongs to the old league and
  // is dropped; the caller starts again as the new month starts its first caller.
  ledger_.Line(tx, "rejoin rec=" + std::to_string(found ? found : count + 1) +
                       " name=" + Trimmed(Text(player_.name)));
  if (found) {
    player_ = DecodePlayer(std::string_view(all).substr(
        static_cast<std::size_t>(RecordOffset(found)), kPlayerRecordSize));
  } else {
    // The new month's record, dated today by the clock (the session's date values may be of the
    // month that ended), as the month's start dates its first caller's.
    const platform::Date today = clock_.Today();
    player_ = NewMonthPlayer(player_, today.month, today.day, today.year);
    dates_.month_number = today.month;
    dates_.day_number = today.day;
    dates_.year_number = today.year;
  }
  recordNumber_ = found ? found : count + 1;
  playerCount_ = std::max(count, recordNumber_);
  pendingPurse_.clear();
  if (auto stored = StoredPot(tx)) pot_ = *stored;
  Note("A new league began on another node: " + Trimmed(Text(player_.name)) +
       " starts again in record " + std::to_string(recordNumber_));
  if (!found) {
    StageRecord(tx, recordNumber_, player_);
    // Stored with the rejoin, or placed again at the next save.
    recordPlaced_ = false;
  }
  return true;
}

Stored Session::StoreRejoin(Transaction& tx) {
  auto fault = Commit(tx);
  if (!fault) MarkSaved(recordNumber_, player_);
  return Stored{Stored::kRejoined, fault};
}

namespace {

Stored Outcome(Stored::Kind kind, std::optional<NotStored> fault) {
  if (fault && kind == Stored::kStored) kind = Stored::kNotStored;
  return Stored{kind, std::move(fault)};
}

}  // namespace

Stored Session::Save() {
  Hold hold(*this);
  Transaction tx(Files(), "save rec=" + std::to_string(recordNumber_));
  if (PlaceRecord(tx)) return StoreRejoin(tx);
  // Stored as it is already (a pass of the menu that changed nothing): nothing to write, and
  // no flush of the disk for it.
  if (pendingPurse_.empty() && recordNumber_ >= 1 &&
      tx.ReadAt(kPlayersFile, RecordOffset(recordNumber_), kPlayerRecordSize) ==
          EncodePlayer(player_)) {
    MarkSaved(recordNumber_, player_);
    return Stored{};
  }
  StageRecord(tx, recordNumber_, player_);
  std::optional<PotRecord> fresh;
  if (!pendingPurse_.empty() && (fresh = StoredPot(tx))) {
    StagePending(tx, *fresh, pendingPurse_);
    tx.WriteAt(kPotFile, 0, EncodePot(*fresh));
  }
  auto fault = Commit(tx);
  if (fresh) pot_ = *fresh;
  if (fault) return Outcome(Stored::kStored, fault);
  MarkSaved(recordNumber_, player_);
  if (fresh) pendingPurse_.clear();
  return Stored{};
}

std::optional<NotStored> Session::SavePot() {
  Hold hold(*this);
  if (pendingPurse_.empty()) return std::nullopt;
  Transaction tx(Files(), "purse");
  std::optional<PotRecord> fresh = StoredPot(tx);
  if (!fresh) return std::nullopt;  // kept for the next save
  StagePending(tx, *fresh, pendingPurse_);
  tx.WriteAt(kPotFile, 0, EncodePot(*fresh));
  auto fault = Commit(tx);
  if (!fault) pendingPurse_.clear();
  pot_ = *fresh;  // the money the disk refused is in it either way
  return fault;
}

std::optional<NotStored> Session::AddToPurse(double amount) {
  // Stored at once, one amount at a time, so the stored purse is the sum a lone node would
  // reach; kept for the next save when the disk refuses it.
  pot_.purse += amount;
  if (amount != 0) pendingPurse_.push_back(amount);
  return SavePot();
}

Stored Session::Reload() {
  Hold hold(*this);
  Transaction tx(Files(), "rejoin");
  if (!RecordIsMine(tx)) {
    // Gone under us (a new month): placed again. Never written: the buffer is all there is.
    if (!recordPlaced_ || !PlaceRecord(tx)) return Stored{};
    return StoreRejoin(tx);
  }
  auto bytes = Files().ReadAt(kPlayersFile, RecordOffset(recordNumber_), kPlayerRecordSize);
  if (!bytes) {
    // Keep the buffer rather than play on with a zeroed tractor.
    Note("Could not read record " + std::to_string(recordNumber_) + " of " +
         std::string(kPlayersFile));
    return Stored{};
  }
  player_ = DecodePlayer(*bytes);
  return Stored{};
}

void Session::ReloadPot() {
  Hold hold(*this);
  auto bytes = Files().ReadAt(kPotFile, 0, kPotRecordSize);
  if (!bytes) {
    Note("Could not read " + std::string(kPotFile));
    return;
  }
  pot_ = WithPending(DecodePot(*bytes));
}

Stored Session::StoreRun(const PlayerRecord& after, const std::vector<double>& purseGains) {
  Hold hold(*this);
  Transaction tx(Files(), "run rec=" + std::to_string(recordNumber_));
  // A run of the league that has ended is no run of the new one: nothing of it is stored.
  if (PlaceRecord(tx)) return StoreRejoin(tx);
  StageRecord(tx, recordNumber_, after);
  std::vector<double> amounts = pendingPurse_;
  for (double g : purseGains)
    if (g != 0) amounts.push_back(g);
  std::optional<PotRecord> fresh;
  if (!amounts.empty() && (fresh = StoredPot(tx))) {
    StagePending(tx, *fresh, amounts);
    tx.WriteAt(kPotFile, 0, EncodePot(*fresh));
  }
  auto fault = Commit(tx);
  if (fault || !fresh) {
    // The record the fees came from is not on disk, or the purse could not be read: the fees
    // wait, and go to the purse with the next save that stores them.
    for (double g : purseGains)
      if (g != 0) {
        pot_.purse += g;
        pendingPurse_.push_back(g);
      }
  } else {
    pendingPurse_.clear();
    pot_ = *fresh;
  }
  if (fault) return Outcome(Stored::kStored, fault);
  MarkSaved(recordNumber_, after);
  return Stored{};
}

Stored Session::TakePurse(const platform::Date& today, double fee) {
  constexpr double kFullPullBonus = 5000;
  constexpr double kPurseRestart = 50000;
  Hold hold(*this);
  Transaction tx(Files(), "full pull rec=" + std::to_string(recordNumber_));
  // The run belonged to a league that has ended.
  if (PlaceRecord(tx)) return StoreRejoin(tx);
  std::vector<double> amounts = pendingPurse_;
  if (fee != 0) amounts.push_back(fee);
  PotRecord fresh;
  if (std::optional<PotRecord> stored = StoredPot(tx)) {
    fresh = *stored;
    StagePending(tx, fresh, amounts);
  } else {
    fresh = pot_;
    fresh.purse += fee;
  }

  const double won = fresh.purse;
  PlayerRecord p = player_;
  p.cash += won + kFullPullBonus;
  fresh.purse = kPurseRestart;
  p.full_pulls = base::Sat16(static_cast<int64_t>(p.full_pulls) + 1);
  CrownKing(fresh, p);
  fresh.king_day = static_cast<int16_t>(today.day);
  fresh.king_month = static_cast<int16_t>(today.month);
  ledger_.Pot(tx, "win", won, won, fresh);
  tx.WriteAt(kPotFile, 0, EncodePot(fresh));
  p.last_month = static_cast<int16_t>(today.month);
  p.last_day = static_cast<int16_t>(today.day);
  p.last_year = static_cast<int16_t>(today.year);
  // The winnings are stored with the purse they came from.
  StageRecord(tx, recordNumber_, p);
  if (auto fault = Commit(tx)) {
    // Nothing won: the fee waits for the next save.
    pot_.purse += fee;
    if (fee != 0) pendingPurse_.push_back(fee);
    return Outcome(Stored::kStored, fault);
  }
  player_ = p;
  pot_ = fresh;
  pendingPurse_.clear();
  log_.Won(won);
  MarkSaved(recordNumber_, p);
  return Stored{};
}

ReignEnd Session::EndExpiredReign() {
  constexpr std::string_view kNewGameKing = "No-One! -■- New Game!"_cp;
  Hold hold(*this);
  Transaction tx(Files(), "end of a reign");
  PotRecord fresh = pot_;
  const bool read = [&] {
    std::optional<PotRecord> stored = StoredPot(tx);
    if (stored) {
      fresh = *stored;
      StagePending(tx, fresh, pendingPurse_);
    }
    return stored.has_value();
  }();
  // The caller's stored dates decide, not the clock: a reign ends at a later caller's title.
  // Against the king as stored now: another node may have ended this reign or crowned anew.
  const bool over = player_.last_month > fresh.king_month || fresh.king_day + 3 <= player_.last_day;
  ReignEnd out;
  if (over) {
    if (NobodyIsKing(fresh) && Trimmed(Text(fresh.king_name)) == kNewGameKing)
      SetText(fresh.king_name, "The AUTHOR! ;]");
    out.departed = std::string(Text(fresh.king_name));
    const double before = fresh.purse;
    SetText(fresh.king_name, "Gave Up His Title!");
    fresh.purse += 50000;
    fresh.king_pulls = 0;
    fresh.king_full_pulls = 0;
    fresh.king_reserved_a = 0;
    fresh.king_weight_tons = 0;
    fresh.king_reserved_b = 0;
    fresh.king_cash = 0;
    fresh.king_motor_grade = 0;
    fresh.king_day = 40;
    fresh.king_month = 40;
    ledger_.Pot(tx, "bonus", 50000, before, fresh);
  }
  if (over || (read && !pendingPurse_.empty())) tx.WriteAt(kPotFile, 0, EncodePot(fresh));
  if (auto fault = Commit(tx)) {
    out.fault = fault;
    out.departed.reset();
    return out;
  }
  if (read) {
    pendingPurse_.clear();
    pot_ = fresh;
  }
  return out;
}

std::optional<NotStored> Session::StoreKingStats() {
  Hold hold(*this);
  Transaction tx(Files(), "king");
  std::optional<PotRecord> fresh = StoredPot(tx);
  if (!fresh) return std::nullopt;
  StagePending(tx, *fresh, pendingPurse_);
  const bool king = IsKing(*fresh, player_.name);
  if (king) {
    CrownKing(*fresh, player_);
    ledger_.Pot(tx, "king", 0, fresh->purse, *fresh);
  }
  if (king || !pendingPurse_.empty()) tx.WriteAt(kPotFile, 0, EncodePot(*fresh));
  auto fault = Commit(tx);
  if (!fault) pendingPurse_.clear();
  pot_ = *fresh;
  return fault;
}

// ---- the start ----

std::optional<Refusal> Session::CheckFolder() {
  if (Files().FolderWritable()) return std::nullopt;
  return Refusal{"The data folder cannot be written (read-only): the game was not started",
                 std::string(kCannotPlay), "data-files"};
}

std::optional<Refusal> Session::Claim() {
  if (track_.claimed()) return std::nullopt;
  Name23 wanted;
  SetText(wanted, name_);
  const platform::LockResult claim = track_.Claim(Files(), wanted, WaitLimit());
  if (track_.claimed()) return std::nullopt;
  // Without the claim, nothing keeps the same caller off a second node: no play.
  if (!claim.busy) LockFailed(claim, "the lock on the callers' claims");
  // The same caller on another node: nothing here is read or written.
  return Refusal{LogName(name_) + " is already playing on another node", "", "same-caller"};
}

std::optional<Refusal> Session::CheckFiles() {
  Hold hold(*this);
  for (std::string_view name : {kPlayersFile, kPotFile, kMonthFile, kHighFile, kMonthHighFile}) {
    if (Files().Probe(name) != platform::Presence::kUnreadable) continue;
    return Refusal{std::string(name) +
                       " cannot be read (no permission, a dangling link or not a file): "
                       "every data file was left as it is",
                   std::string(kCannotPlay), "data-files"};
  }
  // The files every change writes into or adds to (the others are replaced, which the folder's
  // check covers), and the ledger where the sysop keeps one: a change none of them can take
  // would be played and lost.
  for (std::string_view name : {kPlayersFile, kPotFile, kLedgerFile}) {
    if (Files().Probe(name) != platform::Presence::kReadable || Files().Writable(name)) continue;
    return Refusal{std::string(name) + " cannot be written by this node (" + Files().LastFault() +
                       "): every data file was left as it is",
                   std::string(kCannotSave), "data-files"};
  }
  return std::nullopt;
}

// ---- reads and the end ----

std::optional<Standings> Session::ReadStandings(std::string_view board) {
  Hold hold(*this);
  std::optional<Standings> s = CurrentStandings(Files(), board);
  if (!s) Note("Could not read " + std::string(kPlayersFile) + "; the bulletins were kept");
  return s;
}

std::optional<Standings> Session::PublishStandings(std::string_view board) {
  // The files from the newest records, one node at a time, so the last board written is
  // never older than one written before it. No one waits for a caller while this is held.
  platform::LockResult bulletins = LeagueLocks(Files()).Bulletins(WaitLimit());
  if (!bulletins.lock) LockFailed(bulletins, "the bulletins lock");
  std::optional<Standings> s = ReadStandings(board);
  if (!s) return std::nullopt;
  Publishing where;
  where.webFolder = webFolder;
  where.now = clock_.UtcSeconds();
  PublishOutputs(Files(), *s, where, [this](const std::string& l) { Note(l); });
  published_ = true;
  return s;
}

std::optional<std::string> Session::LastChampion() {
  Files().Append(kMonthHighFile, "");  // so that the file exists, empty in the first month
  return Files().ReadAll(kMonthHighFile);
}

void Session::Ended(std::string_view end, std::string_view why) {
  if (log_.written()) return;
  if (!lockLost_) {
    try {
      if (log_.loaded() && !published_) PublishStandings(board_);
      if (track_.onTrack()) {
        Hold hold(*this);
        track_.Leave(Files());
      }
    } catch (const LockLost& lost) {
      Note(lost.interrupted ? "The hang-up ended the wait for " + std::string(kLockFile) +
                                  ": the bulletins were left as they were"
                            : lost.refusal.why);
    }
  }
  if (!log_.Write(Files(), clock_, node_, name_, end, why, nameField))
    Note("Could not write " + std::string(kLogFile));
}

}  // namespace league
