// A caller's session with the league: the holds of the data lock, the caller's record and
// the purse, the load and its repairs, the month's start, the ledger and the session log.
#include "league/session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/cp437.h"
#include "base/numbers.h"
#include "base/text.h"
#include "league/bulletins.h"
#include "league/log.h"
#include "league/month.h"
#include "league/track.h"

namespace league {

using base::operator""_cp;

namespace {

constexpr std::string_view kAuthorKing = "The AUTHOR!  ;) ";
constexpr std::string_view kNewGameKing = "No-One! -■- New Game!"_cp;
constexpr std::string_view kCannotPlay = "Sorry, the game cannot be played right now.";

using base::Trimmed;

// True when a "mm-dd-yyyy" line names a month later than month/year: a league begun by a node
// whose clock has passed the month's end before ours.
bool MarkerAhead(std::string_view line, int month, int year) {
  if (line.size() < 10) return false;
  for (int i : {0, 1, 6, 7, 8, 9})
    if (line[i] < '0' || line[i] > '9') return false;
  const int m = (line[0] - '0') * 10 + (line[1] - '0');
  const int y = std::stoi(std::string(line.substr(6, 4)));
  return y > year || (y == year && m > month);
}

std::vector<PlayerRecord> Records(std::string_view all) {
  std::vector<PlayerRecord> players;
  for (std::size_t at = 0; at + kPlayerRecordSize <= all.size(); at += kPlayerRecordSize)
    players.push_back(DecodePlayer(all.substr(at, kPlayerRecordSize)));
  return players;
}

}  // namespace

std::string TodayText(const Dates& d) {
  std::string day = d.day_text.size() < 2 ? "0" + d.day_text : d.day_text;
  return d.month_text + "-" + day + "-" + d.year_text;
}

int TodayMonth(const Dates& d) { return base::Number16(d.month_text); }

int TodayDay(const Dates& d) { return base::Number16(d.day_text); }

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

// Holds the data lock while it lives; holds nest. Console notices wait for the end of the
// hold, so nothing of the session's own output can ever run under the lock.
class Session::Hold {
 public:
  explicit Hold(Session& s) : s_(s) {
    if (s_.holdDepth_++ > 0) return;
    const TrackEntry mine{s_.node_, s_.since_, s_.name_};
    platform::LockResult r =
        LeagueLocks(s_.Files()).Data(&s_.claim_, s_.onTrack_ ? &mine : nullptr);
    s_.lockWaitUs_ = r.waitedUs;
    s_.longestLockWaitUs_ = std::max(s_.longestLockWaitUs_, r.waitedUs);
    if (!r.lock) {
      --s_.holdDepth_;  // no hold to let go of: the destructor never runs
      s_.LockFailed(r);
    }
    s_.dataLock_ = std::move(r.lock);
    // Whether the sysop keeps the ledger is asked once a session, at its first hold. Only a
    // regular file is one: a FIFO there would hold the node up while it holds the lock.
    if (!s_.ledgerKnown_) {
      s_.ledgerKnown_ = true;
      const platform::Presence ledger = s_.Files().Probe(kLedgerFile);
      s_.ledger_ = ledger == platform::Presence::kReadable;
      if (ledger == platform::Presence::kUnreadable)
        s_.Note(std::string(kLedgerFile) +
                " is there but is no regular file this node can read (a FIFO, a device, a "
                "folder or no permission): no ledger is kept");
    }
  }
  ~Hold() {
    if (--s_.holdDepth_ > 0) return;
    s_.dataLock_.reset();
    std::vector<std::string> notices;
    notices.swap(s_.heldNotices_);
    for (const auto& n : notices)
      if (s_.notice) s_.notice(n);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  Session& s_;
};

Session::Session(platform::Files* const& files, platform::Clock& clock, PlayerRecord& player,
                 PotRecord& pot, int& recordNumber, int& playerCount)
    : files_(files),
      clock_(clock),
      player_(player),
      pot_(pot),
      recordNumber_(recordNumber),
      playerCount_(playerCount) {}

Session::~Session() {
  Files().SetNotice(nullptr);
  try {
    LeaveTrack();
  } catch (const LockLost&) {
    // Ending anyway: the line goes with the next node's change of the file.
  }
}

void Session::SetCaller(std::string_view name, int node, std::string_view sysop,
                        std::string_view board) {
  name_ = std::string(name);
  Files().SetNotice([this](const std::string& line) { Note(line); });
  node_ = node;
  sysop_ = std::string(sysop);
  board_ = std::string(board);
}

void Session::Note(std::string line) {
  if (holdDepth_ > 0)
    heldNotices_.push_back(std::move(line));
  else if (notice)
    notice(line);
}

void Session::LockFailed(const platform::LockResult& r) {
  lockLost_ = true;
  std::string why;
  if (!r.interrupted) why = LockFailure(r, loaded_);
  throw LockLost(r.interrupted, Refusal{std::move(why), std::string(kCannotPlay), "refused"});
}

void Session::Refuse(std::string why, std::string callerLine, std::string_view reason) {
  if (!refusal_) refusal_ = Refusal{std::move(why), std::move(callerLine), reason};
}

void Session::Ledger(std::string_view line) {
  if (!ledger_) return;
  // Written under the data lock and before the change it tells of, so the file's order is
  // the order of the changes, and a node killed in between leaves a line without its change.
  if (!Files().Append(kLedgerFile, LedgerLine(line, node_, lockWaitUs_, Stamp(clock_)))) {
    // A line missing breaks the replay from there on: said once, and no more are written.
    ledger_ = false;
    Note("Could not write " + std::string(kLedgerFile) + ": this session keeps no more of it");
  }
}

void Session::LedgerPot(std::string_view kind, double amount, std::optional<double> before,
                        const PotRecord& after) {
  Ledger("pot kind=" + std::string(kind) + " amount=" + ExactNumber(amount) +
         " before=" + (before ? ExactNumber(*before) : std::string("-")) +
         " after=" + ExactNumber(after.purse) + " king=" + LogName(Trimmed(Text(after.king_name))));
}

// ---- the records on disk ----

bool Session::WritePlayerAt(int recordNumber, const PlayerRecord& r) {
  int64_t offset = static_cast<int64_t>(recordNumber - 1) * kPlayerRecordSize;
  Hold hold(*this);
  Ledger("save rec=" + std::to_string(recordNumber) + " cash=" + ExactNumber(r.cash) +
         " name=" + LogName(Trimmed(Text(r.name))));
  if (recordNumber >= 1 && Files().WriteAt(kPlayersFile, offset, EncodePlayer(r))) {
    if (recordNumber == recordNumber_) {
      recordPlaced_ = true;
      savedCash_ = r.cash;
      savedRuns_ = r.runs_today;
    }
    return true;
  }
  Note("Could not write record " + std::to_string(recordNumber) + " of " +
       std::string(kPlayersFile));
  return false;
}

bool Session::WritePotRecord(const PotRecord& r) {
  Hold hold(*this);
  if (Files().WriteAt(kPotFile, 0, EncodePot(r))) return true;
  Note("Could not write " + std::string(kPotFile));
  return false;
}

bool Session::ReplaceFile(std::string_view name, std::string_view data) {
  if (Files().WriteAtomic(name, data)) return true;
  Note("Could not write " + std::string(name) + "; the old file was kept");
  return false;
}

std::optional<PotRecord> Session::StoredPot() {
  Hold hold(*this);
  auto bytes = Files().ReadAt(kPotFile, 0, kPotRecordSize);
  if (!bytes) {
    Note("Could not read " + std::string(kPotFile));
    return std::nullopt;
  }
  return DecodePot(*bytes);
}

bool Session::RecordIsMine() {
  if (!owner_) return true;  // no load placed a record: the record number is all there is
  if (recordNumber_ < 1) return false;
  int64_t offset = static_cast<int64_t>(recordNumber_ - 1) * kPlayerRecordSize;
  auto name = Files().ReadAt(kPlayersFile, offset, kNameWidth);
  if (!name) return true;  // a file that cannot be read is no sign that the record moved
  return name->size() == static_cast<std::size_t>(kNameWidth) &&
         std::memcmp(name->data(), owner_->data(), kNameWidth) == 0;
}

bool Session::PlaceRecord() {
  Hold hold(*this);
  if (RecordIsMine()) return false;
  auto data = Files().ReadAll(kPlayersFile);
  if (!data && Files().Exists(kPlayersFile)) return false;  // unreadable: write where it was
  const std::string all = data.value_or("");
  const int count = static_cast<int>(all.size() / kPlayerRecordSize);
  int found = 0;
  for (int n = 1; n <= count && !found; ++n)
    if (std::memcmp(all.data() + static_cast<std::size_t>(n - 1) * kPlayerRecordSize,
                    owner_->data(), kNameWidth) == 0)
      found = n;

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
  Ledger("rejoin rec=" + std::to_string(found ? found : count + 1) +
         " name=" + LogName(Trimmed(Text(player_.name))));
  if (found) {
    player_ = DecodePlayer(std::string_view(all).substr(
        static_cast<std::size_t>(found - 1) * kPlayerRecordSize, kPlayerRecordSize));
  } else {
    player_ = NewMonthPlayer(player_, player_.last_month, player_.last_day, player_.last_year);
  }
  recordNumber_ = found ? found : count + 1;
  playerCount_ = std::max(count, recordNumber_);
  pendingPurse_ = 0;
  if (auto stored = StoredPot()) pot_ = *stored;
  Note("A new league began on another node: " + Trimmed(Text(player_.name)) +
       " starts again in record " + std::to_string(recordNumber_));
  if (!found) WritePlayerAt(recordNumber_, player_);
  return true;
}

void Session::CommitPurse() {
  if (pendingPurse_ == 0) return;
  Hold hold(*this);
  auto stored = StoredPot();
  if (!stored) return;  // kept for the next save
  PotRecord fresh = *stored;
  const double before = fresh.purse;
  fresh.purse += pendingPurse_;
  LedgerPot("fee", pendingPurse_, before, fresh);
  if (WritePotRecord(fresh)) pendingPurse_ = 0;
  pot_ = fresh;
}

Stored Session::Save() {
  Hold hold(*this);
  const bool rejoined = PlaceRecord();
  WritePlayerAt(recordNumber_, player_);
  CommitPurse();
  return rejoined ? Stored::kRejoined : Stored::kStored;
}

void Session::SavePot() {
  Hold hold(*this);
  CommitPurse();
}

Stored Session::Reload() {
  Hold hold(*this);
  if (!RecordIsMine()) {
    // Gone under us (a new month): placed again. Never written: the buffer is all there is.
    return recordPlaced_ && PlaceRecord() ? Stored::kRejoined : Stored::kStored;
  }
  int64_t offset = static_cast<int64_t>(recordNumber_ - 1) * kPlayerRecordSize;
  auto bytes = Files().ReadAt(kPlayersFile, offset, kPlayerRecordSize);
  if (!bytes) {
    // Keep the buffer rather than play on with a zeroed tractor.
    Note("Could not read record " + std::to_string(recordNumber_) + " of " +
         std::string(kPlayersFile));
    return Stored::kStored;
  }
  player_ = DecodePlayer(*bytes);
  return Stored::kStored;
}

void Session::ReloadPot() {
  auto stored = StoredPot();
  if (!stored) return;
  pot_ = *stored;
  pot_.purse += pendingPurse_;
}

void Session::AddToPurse(double amount) {
  // Stored at once, one amount at a time, so the stored purse is the sum a lone node would
  // reach; kept for the next save when the disk refuses it.
  pot_.purse += amount;
  pendingPurse_ += amount;
  CommitPurse();
}

Stored Session::StoreRun(const PlayerRecord& after, double purseGain) {
  Hold hold(*this);
  // A run of the league that has ended is no run of the new one: nothing of it is stored.
  if (PlaceRecord()) return Stored::kRejoined;
  if (WritePlayerAt(recordNumber_, after)) {
    if (purseGain != 0) AddToPurse(purseGain);
  } else {
    // The record the fee came from is not on disk: the fee waits for it, and goes to the
    // purse with the next save that stores the record.
    pot_.purse += purseGain;
    pendingPurse_ += purseGain;
  }
  return Stored::kStored;
}

Stored Session::TakePurse(const platform::Date& today, double fee) {
  constexpr double kFullPullBonus = 5000;
  constexpr double kPurseRestart = 50000;
  Hold hold(*this);
  if (PlaceRecord()) return Stored::kRejoined;  // the run belonged to a league that has ended
  if (fee != 0) AddToPurse(fee);
  CommitPurse();
  if (auto stored = StoredPot()) {
    pot_ = *stored;
    pot_.purse += pendingPurse_;  // a fee the disk refused still belongs to the purse
  }

  const double won = pot_.purse;
  const double before = pot_.purse;
  player_.cash += won + kFullPullBonus;
  pot_.purse = kPurseRestart;
  player_.full_pulls = base::Sat16(static_cast<int64_t>(player_.full_pulls) + 1);
  CrownKing(pot_, player_);
  pot_.king_day = static_cast<int16_t>(today.day);
  pot_.king_month = static_cast<int16_t>(today.month);
  LedgerPot("win", won, before, pot_);
  if (WritePotRecord(pot_)) pendingPurse_ = 0;
  purseWon_ += won;
  player_.last_month = static_cast<int16_t>(today.month);
  player_.last_day = static_cast<int16_t>(today.day);
  player_.last_year = static_cast<int16_t>(today.year);
  // The winnings are stored with the purse they came from.
  WritePlayerAt(recordNumber_, player_);
  return Stored::kStored;
}

std::optional<std::string> Session::EndExpiredReign() {
  Hold hold(*this);
  CommitPurse();
  ReloadPot();
  // The caller's stored dates decide, not the clock: a reign ends at a later caller's title.
  // Against the king as stored now: another node may have ended this reign or crowned anew.
  const bool over = player_.last_month > pot_.king_month || pot_.king_day + 3 <= player_.last_day;
  if (!over) return std::nullopt;

  if (Trimmed(Text(pot_.king_name)) == kNewGameKing) SetText(pot_.king_name, "The AUTHOR! ;]");
  std::string king(Text(pot_.king_name));
  const double before = pot_.purse;
  SetText(pot_.king_name, "Gave Up His Title!");
  pot_.purse += 50000;
  pot_.king_pulls = 0;
  pot_.king_full_pulls = 0;
  pot_.king_reserved_a = 0;
  pot_.king_weight_tons = 0;
  pot_.king_reserved_b = 0;
  pot_.king_cash = 0;
  pot_.king_motor_grade = 0;
  pot_.king_day = 40;
  pot_.king_month = 40;
  LedgerPot("bonus", 50000, before, pot_);
  WritePotRecord(pot_);
  ReloadPot();
  return king;
}

void Session::StoreKingStats() {
  Hold hold(*this);
  CommitPurse();
  ReloadPot();
  if (pot_.king_name == player_.name) {
    CrownKing(pot_, player_);
    LedgerPot("king", 0, pot_.purse, pot_);
    WritePotRecord(pot_);
  }
}

// ---- the start ----

std::optional<Refusal> Session::CheckFolder() {
  if (Files().FolderWritable()) return std::nullopt;
  return Refusal{"The data folder cannot be written (read-only): the game was not started",
                 std::string(kCannotPlay), "data-files"};
}

std::optional<Refusal> Session::Claim() {
  if (claim_) return std::nullopt;
  Name23 wanted;
  SetText(wanted, name_);
  platform::LockResult claim = LeagueLocks(Files()).Claim(wanted);
  if (claim.lock) {
    claim_ = std::move(claim.lock);
    return std::nullopt;
  }
  // Without the claim, nothing keeps the same caller off a second node: no play.
  if (!claim.busy) LockFailed(claim);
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
  return std::nullopt;
}

void Session::JoinTrack() {
  since_ = Stamp(clock_);
  Hold hold(*this);
  onTrack_ = AddToTrack(Files(), TrackEntry{node_, since_, name_});
}

void Session::LeaveTrack() {
  if (!onTrack_ || lockLost_) return;
  onTrack_ = false;
  Hold hold(*this);
  RemoveFromTrack(Files(), TrackEntry{node_, since_, name_});
}

std::string Session::RepairPlayersFile() {
  auto data = Files().ReadAll(kPlayersFile);
  // Read as empty, it would start a new month over the league.
  if (!data) {
    Refuse("Could not read " + std::string(kPlayersFile) + ": every data file was left as it is",
           std::string(kCannotPlay), "data-files");
    return {};
  }
  std::string all = std::move(*data);
  std::string repaired = all;
  const PlayersRepair done = RepairPlayers(repaired, &all);
  if (!done.Any()) return all;
  std::vector<std::string> what;
  if (done.tornBytes)
    what.push_back("its torn last record (" + std::to_string(done.tornBytes) +
                   " bytes) was kept, padded with zero bytes");
  else if (done.strayBytes)
    what.push_back(std::to_string(done.strayBytes) + " stray bytes cut");
  if (!done.droppedRecords.empty())
    what.push_back(std::to_string(done.droppedRecords.size()) + " records without a name dropped");
  if (!done.mendedRecords.empty())
    what.push_back(std::to_string(done.mendedRecords.size()) + " records mended");
  std::string line = std::string(kPlayersFile) + " was damaged: " + what[0];
  for (std::size_t n = 1; n < what.size(); ++n) line += ", " + what[n];
  Note(line);
  Ledger("repair file=" + std::string(kPlayersFile) +
         " records=" + std::to_string(repaired.size() / kPlayerRecordSize));
  // Records keep their places on disk until the file is replaced: what the session works on
  // must be what is there.
  const bool dropped = !done.droppedRecords.empty();
  if (dropped && !ReplaceFile(kPlayersFile, repaired)) return all;
  if (!dropped) ReplaceFile(kPlayersFile, repaired);
  return repaired;
}

Loaded Session::Load(const Dates& dates, const std::function<Dates()>& redate) {
  Loaded out;
  out.dates = dates;
  {
    Hold hold(*this);
    LoadRecords(out.dates, redate, out);
    if (!refusal_) {
      out.shown = RolloverFiles(out.dates);
      out.newMonth = out.shown.rewritten;
    }
  }
  out.refusal = refusal_;
  if (refusal_) return out;
  if (claim_) JoinTrack();
  loaded_ = true;
  runsAtStart_ = player_.runs_today;
  cashAtStart_ = player_.cash;
  return out;
}

void Session::LoadRecords(Dates& dates, const std::function<Dates()>& redate, Loaded& out) {
  // A session whose date lies before the month the league is in (its clock read a moment
  // before another node's month start) takes the date again.
  if (auto started = Files().ReadAll(kMonthFile)) {
    const int year = std::atoi(dates.year_text.c_str());
    if (MarkerAhead(StartLine(*started), TodayMonth(dates), year) && redate) dates = redate();
  }
  const std::string today = TodayText(dates);

  // 1. The player file, repaired to whole, sane records when damaged.
  std::string all;
  if (!Files().Size(kPlayersFile)) {
    if (!Files().WriteAt(kPlayersFile, 0, ""))
      Note("Could not create " + std::string(kPlayersFile));
  } else {
    all = RepairPlayersFile();
    if (refusal_) return;
  }
  playerCount_ = static_cast<int>(all.size() / kPlayerRecordSize);
  // Last month's champion, should this load start a new month: the records as they stand,
  // before this session changes any.
  if (playerCount_ > 0)
    monthLeader_ = LeaderLine(ComputeStandings(Records(all), std::nullopt, "", ""));

  // 2. An empty league starts its month today.
  if (playerCount_ <= 0) ReplaceFile(kMonthFile, today + "\r\n");

  // 3. The caller's record: the stored 23 bytes against the name cut and padded to 23.
  Name23 wanted;
  SetText(wanted, name_);
  int found = 0;
  for (int n = 1; n <= playerCount_; ++n) {
    std::size_t at = static_cast<std::size_t>(n - 1) * kPlayerRecordSize;
    if (at + kNameWidth > all.size()) break;
    if (std::memcmp(all.data() + at, wanted.data(), kNameWidth) == 0) {
      found = n;
      break;
    }
  }
  recordNumber_ = found ? found : playerCount_ + 1;
  owner_ = wanted;

  // 4. A returning caller's dates stand in for today's until the rollover.
  if (found) {
    player_ = DecodePlayer(std::string_view(all).substr(
        static_cast<std::size_t>(found - 1) * kPlayerRecordSize, kPlayerRecordSize));
    Ledger("load rec=" + std::to_string(found) + " stored=" + ExactNumber(player_.cash) +
           " name=" + LogName(Trimmed(Text(player_.name))));
    recordPlaced_ = true;
    savedCash_ = player_.cash;
    savedRuns_ = player_.runs_today;
    dates.month_number = player_.last_month;
    dates.day_number = player_.last_day;
    dates.year_number = player_.last_year;
    SetText(player_.last_played, today);
  }

  // 5. A new caller, or one who never ran, starts with fresh tires and full nitro.
  out.freshTractor = !found || player_.pulls == 0;

  // 6. A new caller's record.
  if (!found) {
    player_ = PlayerRecord{};
    SetText(player_.name, name_);
    player_.spare_text.fill('\0');
    player_.reserved_a = 5;
    player_.weight_tons = 5;
    player_.reserved_b = 5;
    player_.cash = 10000;
    player_.motor_grade = 1;
    player_.pulls_left = 10;
    player_.next_motor_price = 13500;
    Ledger("load rec=" + std::to_string(recordNumber_) +
           " stored=new name=" + LogName(Trimmed(Text(player_.name))));
  }
  if (!found || player_.pulls == 0) {
    player_.last_month = base::Sat16(dates.month_number);
    player_.last_day = base::Sat16(dates.day_number);
    player_.last_year = base::Sat16(dates.year_number);
    SetText(player_.last_played, today);
  }
  if (!found) {
    // A session that could not store its first record would be played for nothing.
    if (!WritePlayerAt(recordNumber_, player_)) {
      Refuse("The new caller's record could not be stored in " + std::string(kPlayersFile) +
                 ": the session was ended before play",
             "Sorry, the game cannot save your tractor right now.", "data-files");
      return;
    }
    ++playerCount_;
  }

  // 7.
  WritePlayerAt(recordNumber_, player_);

  // 8-9. The purse, created with the placeholder king when missing.
  if (!Files().Exists(kPotFile)) {
    PotRecord fresh;
    SetText(fresh.king_name, kAuthorKing);
    fresh.king_day = base::Sat16(TodayDay(dates));
    fresh.king_month = base::Sat16(TodayMonth(dates));
    LedgerPot("create", 0, std::nullopt, fresh);
    WritePotRecord(fresh);
    pot_ = fresh;
  }
  auto potBytes = Files().ReadAt(kPotFile, 0, kPotRecordSize);
  double storedPurse = pot_.purse;
  if (potBytes) {
    pot_ = DecodePot(*potBytes);
    storedPurse = pot_.purse;
    // A short or impossible purse record is mended here and written whole below.
    if (MendPot(pot_) || potBytes->size() < static_cast<std::size_t>(kPotRecordSize))
      Note(std::string(kPotFile) + " was damaged: its record was mended");
  } else {
    Note("Could not read " + std::string(kPotFile));
  }

  // 10. The placeholder king keeps no statistics; otherwise is the caller the king?
  if (base::Trim(Text(pot_.king_name)).starts_with(base::TrimRight(kAuthorKing))) {
    SetText(pot_.king_name, kAuthorKing);
    pot_.king_pulls = pot_.king_full_pulls = pot_.king_reserved_a = 0;
    pot_.king_weight_tons = pot_.king_reserved_b = pot_.king_motor_grade = 0;
    pot_.king_cash = 0;
    out.callerIsKing = false;
  } else {
    out.callerIsKing = pot_.king_name == player_.name;
  }

  // 11-12.
  if (pot_.purse <= 0) pot_.purse = 10000;
  if (potBytes) {  // never overwrite a purse we could not read
    if (!(pot_.purse == storedPurse)) LedgerPot("load", 0, storedPurse, pot_);
    WritePotRecord(pot_);
    ReloadPot();
  }

  // 13. The daily reset.
  if (player_.last_month != TodayMonth(dates)) {
    player_.runs_today = 0;
  } else if (player_.last_day != TodayDay(dates)) {
    player_.runs_today = 0;
    player_.pulls_left = 10;
  }

  // 14. The sysop's donation, given until the caller has made a run on the new day.
  if (player_.last_day != TodayDay(dates) && player_.cash < 10000) {
    player_.cash += 10000;
    out.donated = true;
  }

  // 15.
  WritePlayerAt(recordNumber_, player_);
}

RolloverShown Session::Rollover(Dates& dates) {
  Hold hold(*this);
  if (!monthLeader_) {
    // Not found by a load: the records as they stand now.
    if (auto board = ReadBoard(); board && !board->empty())
      monthLeader_ = LeaderLine(ComputeStandings(*board, std::nullopt, "", ""));
  }
  return RolloverFiles(dates);
}

RolloverShown Session::RolloverFiles(Dates& dates) {
  Hold hold(*this);
  RolloverShown shown;
  const std::string today = TodayText(dates);
  const int year = std::atoi(dates.year_text.c_str());
  const std::string placeholder = sysop_ + " - $ 1.00 <Grin!>\r\n";

  // 1-2. Missing markers are made; a missing leader file restarts the month.
  bool highWasNew = false;
  if (!Files().Exists(kHighFile)) {
    ReplaceFile(kHighFile, placeholder);
    highWasNew = true;
  }
  if (!Files().Exists(kMonthFile)) {
    ReplaceFile(kMonthFile, today + "\r\n");
    ReplaceFile(kHighFile, sysop_ + "$ 1.00 <Grin!>\r\n");
  }

  // 3. A month is over when its start date lies in an earlier month or another year. A start
  // in a later month is a league another node began at the turn of the month: ours is the
  // older clock, and the new month must not be wiped again.
  auto started = Files().ReadAll(kMonthFile);
  if (!started) {
    // Unread, it tells nothing about the month: the league stays as it is.
    Note("Could not read " + std::string(kMonthFile) + ": the month was not checked");
    return shown;
  }
  const std::string start = StartLine(*started);
  // A damaged marker must not wipe the league: it restarts the month's date, not the game.
  if (!highWasNew && !HoldsDate(start)) {
    Note(std::string(kMonthFile) + " was damaged: the month's start was set to today");
    ReplaceFile(kMonthFile, today + "\r\n");
    return shown;
  }
  {
    std::string_view l = start;
    bool otherMonth = l.substr(0, 2) != dates.month_text;
    bool otherYear = l.size() >= 10 && l.substr(6, 4) != dates.year_text;
    const bool over = !MarkerAhead(l, TodayMonth(dates), year) && (otherMonth || otherYear);
    // An empty marker starts nothing: there is no date in it to be over.
    if (!started->empty() && (highWasNew || over)) {
      // The champion is the records' leader; a league without records has the sysop's
      // placeholder, as its first leader file says.
      ReplaceFile(kMonthHighFile, monthLeader_ ? *monthLeader_ : placeholder);
      ++shown.updating;
      shown.due = true;
    }
  }
  if (!shown.due) return shown;

  // 4. Everybody starts again; the caller becomes the only player.
  Reload();
  PlayerRecord fresh =
      NewMonthPlayer(player_, dates.month_number, dates.day_number, dates.year_number);
  PotRecord newPot = NewMonthPot(TodayDay(dates), pot_.king_month);
  const std::string name = LogName(Trimmed(Text(player_.name)));
  Ledger("rollover name=" + name);
  Ledger("save rec=1 cash=" + ExactNumber(fresh.cash) + " name=" + name);
  LedgerPot("newmonth", 0, pot_.purse, newPot);
  // Each file is replaced whole, so a failure leaves last month's files rather than none;
  // the month stays unmarked and the next load tries again.
  const NewLeagueFailure failure = StartNewLeague(Files(), EncodePlayer(fresh), newPot, today);
  if (failure == NewLeagueFailure::kPlayers) {
    Note("Could not write " + std::string(kPlayersFile) + "; the old file was kept");
    return shown;
  }
  if (failure == NewLeagueFailure::kPot)
    Note("Could not write " + std::string(kPotFile) + "; the old file was kept");
  if (failure == NewLeagueFailure::kMonth)
    Note("Could not write " + std::string(kMonthFile) + "; the old file was kept");
  monthLeader_.reset();
  player_ = fresh;
  recordNumber_ = playerCount_ = 1;
  recordPlaced_ = true;
  savedCash_ = player_.cash;
  savedRuns_ = player_.runs_today;
  pot_ = newPot;
  shown.rewritten = true;
  return shown;
}

// ---- reads and the end ----

std::optional<std::vector<PlayerRecord>> Session::ReadBoard() {
  Hold hold(*this);
  auto data = Files().ReadAll(kPlayersFile);
  if (!data) {
    if (!Files().Exists(kPlayersFile)) return std::vector<PlayerRecord>{};
    Note("Could not read " + std::string(kPlayersFile) + "; the bulletins were kept");
    return std::nullopt;
  }
  return BoardRecords(*data);
}

std::optional<Standings> Session::ReadStandings(std::string_view board) {
  std::optional<std::vector<PlayerRecord>> players;
  std::optional<PotRecord> pot;
  std::string marker;
  {
    Hold hold(*this);
    players = ReadBoard();
    if (players) {
      if (auto bytes = Files().ReadAt(kPotFile, 0, kPotRecordSize)) pot = DecodePot(*bytes);
      marker = Files().ReadAll(kMonthFile).value_or("");
    }
  }
  if (!players) return std::nullopt;
  return ComputeStandings(std::move(*players), pot, board, marker);
}

std::optional<Standings> Session::PublishStandings(std::string_view board) {
  // The files from the newest records, one node at a time, so the last board written is
  // never older than one written before it. No one waits for a caller while this is held.
  platform::LockResult bulletins = LeagueLocks(Files()).Bulletins();
  if (!bulletins.lock) LockFailed(bulletins);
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
  if (!lockLost_) {
    try {
      if (loaded_ && !published_) PublishStandings(board_);
      LeaveTrack();
    } catch (const LockLost& lost) {
      Note(lost.interrupted ? "The hang-up ended the wait for " + std::string(kLockFile) +
                                  ": the bulletins were left as they were"
                            : lost.refusal.why);
    }
  }
  SessionLogLine l;
  l.date = clock_.Today();
  int hundredths = 0;
  clock_.ReadClock(l.hours, l.minutes, l.seconds, hundredths);
  l.node = node_;
  l.name = name_;
  l.end = end;
  l.why = why;
  l.nameField = nameField;
  if (loaded_) {
    l.runsAtStart = runsAtStart_;
    l.runsAtEnd = savedRuns_;
    l.cashAtStart = cashAtStart_;
    l.cashAtEnd = savedCash_;
    l.purseWon = purseWon_;
  }
  // One write of the whole line on a file opened for appending: lines of nodes that end at
  // the same moment never mix.
  if (!Files().Append(kLogFile, FormatLogLine(l))) Note("Could not write " + std::string(kLogFile));
}

}  // namespace league
