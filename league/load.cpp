// The load: the players file's repairs, the caller found or added, the purse made and mended,
// and the month's start when due. Each is a change that lands whole.
#include <cstdlib>
#include <cstring>

#include "base/numbers.h"
#include "base/text.h"
#include "league/bulletins.h"
#include "league/log.h"
#include "league/session.h"

namespace league {

namespace {

constexpr std::string_view kAuthorKing = "The AUTHOR!  ;) ";
constexpr std::string_view kCannotPlay = "Sorry, the game cannot be played right now.";

using base::Trimmed;

}  // namespace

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
  Transaction tx(Files(), "repair " + std::string(kPlayersFile));
  ledger_.Line(tx, "repair file=" + std::string(kPlayersFile) +
                       " records=" + std::to_string(repaired.size() / kPlayerRecordSize));
  tx.Replace(kPlayersFile, repaired);
  // Records keep their places on disk until the file is replaced: what the session works on
  // must be what is there.
  if (Commit(tx) && !done.droppedRecords.empty()) return all;
  return repaired;
}

Loaded Session::Load(const std::function<void()>& redate) {
  Loaded out;
  {
    Hold hold(*this);
    LoadRecords(redate, out);
    if (!refusal_) {
      out.shown = StartMonth();
      out.newMonth = out.shown.rewritten;
    }
  }
  out.refusal = refusal_;
  if (refusal_) return out;
  // What a killed writer of the web pages left there (the data folder's, the door's start).
  if (!webFolder.empty())
    if (std::unique_ptr<platform::Files> web = Files().Folder(webFolder))
      web->RemoveStaleTemporaries();
  if (track_.claimed()) {
    TrackEntry e{node_, Stamp(clock_), name_};
    Hold hold(*this);
    track_.Join(Files(), std::move(e));
  }
  log_.Loaded(player_);
  return out;
}

void Session::LoadRecords(const std::function<void()>& redate, Loaded& out) {
  // A session whose date lies before the month the league is in (its clock read a moment
  // before another node's month start) takes the date again.
  if (auto started = Files().ReadAll(kMonthFile)) {
    const int year = std::atoi(dates_.year_text.c_str());
    if (MarkerAhead(StartLine(*started), TodayMonth(dates_), year) && redate) redate();
  }
  const std::string today = TodayText(dates_);

  // The player file, repaired to whole, sane records when damaged.
  std::string all;
  const bool made = !Files().Size(kPlayersFile);
  if (!made) {
    all = RepairPlayersFile();
    if (refusal_) return;
  }
  Transaction tx(Files(), "load " + LogName(name_));
  if (made) tx.WriteAt(kPlayersFile, 0, "");
  playerCount_ = static_cast<int>(all.size() / kPlayerRecordSize);
  // Last month's champion, should this load start a new month: the records as they stand,
  // before this session changes any.
  if (playerCount_ > 0)
    month_.Found(LeaderLine(ComputeStandings(WholeRecords(all), std::nullopt, "", "")));

  // An empty league starts its month today.
  if (playerCount_ <= 0) tx.Replace(kMonthFile, today + "\r\n");

  // The caller's record: the stored 23 bytes against the name cut and padded to 23.
  Name23 wanted;
  SetText(wanted, name_);
  const int found = FindRecord(all, wanted);
  recordNumber_ = found ? found : playerCount_ + 1;
  owner_ = wanted;

  // A returning caller's dates stand in for today's until the rollover.
  if (found) {
    player_ = DecodePlayer(std::string_view(all).substr(
        static_cast<std::size_t>(RecordOffset(found)), kPlayerRecordSize));
    ledger_.Line(tx, "load rec=" + std::to_string(found) + " stored=" + ExactNumber(player_.cash) +
                         " name=" + Trimmed(Text(player_.name)));
    recordPlaced_ = true;
    log_.Saved(player_);
    dates_.month_number = player_.last_month;
    dates_.day_number = player_.last_day;
    dates_.year_number = player_.last_year;
    SetText(player_.last_played, today);
  }

  // A new caller, or one who never ran, starts with fresh tires and full nitro.
  out.freshTractor = !found || player_.pulls == 0;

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
    ledger_.Line(tx, "load rec=" + std::to_string(recordNumber_) +
                         " stored=new name=" + Trimmed(Text(player_.name)));
  }
  if (!found || player_.pulls == 0) {
    player_.last_month = base::Sat16(dates_.month_number);
    player_.last_day = base::Sat16(dates_.day_number);
    player_.last_year = base::Sat16(dates_.year_number);
    SetText(player_.last_played, today);
  }

  // The purse, created with the placeholder king when missing.
  if (!tx.Exists(kPotFile)) {
    PotRecord fresh;
    SetText(fresh.king_name, kAuthorKing);
    fresh.king_day = base::Sat16(TodayDay(dates_));
    fresh.king_month = base::Sat16(TodayMonth(dates_));
    ledger_.Pot(tx, "create", 0, std::nullopt, fresh);
    tx.WriteAt(kPotFile, 0, EncodePot(fresh));
    pot_ = fresh;
  }
  auto potBytes = tx.ReadAt(kPotFile, 0, kPotRecordSize);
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

  // The placeholder king keeps no statistics; otherwise is the caller the king? A caller crowned
  // under the placeholder's name is a king like any other.
  if (NobodyIsKing(pot_) &&
      base::Trim(Text(pot_.king_name)).starts_with(base::TrimRight(kAuthorKing))) {
    SetText(pot_.king_name, kAuthorKing);
    pot_.king_pulls = pot_.king_full_pulls = pot_.king_reserved_a = 0;
    pot_.king_weight_tons = pot_.king_reserved_b = pot_.king_motor_grade = 0;
    pot_.king_cash = 0;
    out.callerIsKing = false;
  } else {
    out.callerIsKing = IsKing(pot_, player_.name);
  }

  // An empty purse starts at 10000. Never overwrite a purse that could not be read.
  if (pot_.purse <= 0) pot_.purse = 10000;
  if (potBytes) {
    if (!(pot_.purse == storedPurse)) ledger_.Pot(tx, "load", 0, storedPurse, pot_);
    tx.WriteAt(kPotFile, 0, EncodePot(pot_));
  }

  // The daily reset.
  if (player_.last_month != TodayMonth(dates_)) {
    player_.runs_today = 0;
  } else if (player_.last_day != TodayDay(dates_)) {
    player_.runs_today = 0;
    player_.pulls_left = 10;
  }

  // The sysop's donation, given until the caller has made a run on the new day.
  if (player_.last_day != TodayDay(dates_) && player_.cash < 10000) {
    player_.cash += 10000;
    out.donated = true;
  }

  StageRecord(tx, recordNumber_, player_);
  out.fault = Commit(tx);
  if (out.fault) {
    // A session whose load cannot be stored would be played for nothing: nothing of it stands.
    Refuse(std::string(found ? "The caller's record" : "The new caller's record") +
               " could not be stored: " + out.fault->file + " could not be written (" +
               out.fault->reason + "); the session was ended before play",
           std::string(kCannotSave), "data-files");
    return;
  }
  if (!found) ++playerCount_;
  MarkSaved(recordNumber_, player_);
}

RolloverShown Session::Rollover() {
  Hold hold(*this);
  if (!month_.Known()) {
    // Not found by a load: the records as they stand now.
    if (auto board = ReadStandings(""); board && !board->players.empty())
      month_.Found(LeaderLine(*board));
  }
  return StartMonth();
}

RolloverShown Session::StartMonth() {
  Hold hold(*this);
  Transaction tx(Files(), "month start");
  // The caller's record as stored now: the new month keeps his name and texts.
  PlayerRecord caller = player_;
  if (recordNumber_ >= 1) {
    auto bytes = tx.ReadAt(kPlayersFile, RecordOffset(recordNumber_), kPlayerRecordSize);
    if (bytes && bytes->size() == static_cast<std::size_t>(kPlayerRecordSize))
      caller = DecodePlayer(*bytes);
  }
  MonthStart::Staged staged = month_.Stage(tx, ledger_, dates_, sysop_, caller, pot_,
                                           [this](std::string l) { Note(std::move(l)); });
  RolloverShown shown = staged.shown;
  if (tx.Empty()) return shown;
  // Every file of the month's start, or none: a failure leaves last month whole, and the next
  // load starts it again from the same records. Nobody plays the old month meanwhile.
  if (auto fault = Commit(tx)) {
    shown.fault = fault;
    Refuse("The month's start could not be stored: " + fault->file + " could not be written (" +
               fault->reason + "); the session was ended before play",
           std::string(kCannotSave), "data-files");
    return shown;
  }
  if (!staged.player) return shown;
  month_.Started();
  player_ = *staged.player;
  // The record's dates are today's now, and the date values follow them as at every load.
  dates_.month_number = player_.last_month;
  dates_.day_number = player_.last_day;
  dates_.year_number = player_.last_year;
  recordNumber_ = playerCount_ = 1;
  MarkSaved(1, player_);
  recordPlaced_ = true;
  pot_ = *staged.pot;
  pendingPurse_.clear();  // last month's money is no money of the new purse
  shown.rewritten = true;
  return shown;
}

}  // namespace league
