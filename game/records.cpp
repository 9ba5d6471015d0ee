// The player and purse records, and loading the caller's record at start-up.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/numbers.h"
#include "base/text.h"
#include "game/format.h"
#include "game/game.h"

namespace game {

namespace {

// Little-endian field writers and readers at fixed offsets.
void PutInt16(std::string& out, std::size_t at, int16_t v) {
  auto u = static_cast<uint16_t>(v);
  out[at] = static_cast<char>(u & 0xFF);
  out[at + 1] = static_cast<char>(u >> 8);
}

void PutDouble(std::string& out, std::size_t at, double v) {
  auto u = std::bit_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

template <std::size_t N>
void PutText(std::string& out, std::size_t at, const std::array<char, N>& field) {
  std::memcpy(out.data() + at, field.data(), N);
}

uint8_t ByteAt(std::string_view in, std::size_t at) {
  return at < in.size() ? static_cast<uint8_t>(in[at]) : 0;
}

int16_t GetInt16(std::string_view in, std::size_t at) {
  return static_cast<int16_t>(ByteAt(in, at) | (ByteAt(in, at + 1) << 8));
}

double GetDouble(std::string_view in, std::size_t at) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(ByteAt(in, at + i)) << (8 * i);
  return std::bit_cast<double>(u);
}

template <std::size_t N>
void GetText(std::string_view in, std::size_t at, std::array<char, N>& field) {
  for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<char>(ByteAt(in, at + i));
}

constexpr std::string_view kAuthorKing = "The AUTHOR!  ;) ";

// Control bytes of a stored text become '?', as they do in a name from the drop file.
template <std::size_t N>
bool ShowControlBytes(std::array<char, N>& field) {
  const std::string shown = base::Printable(Text(field));
  if (std::string_view(shown) == Text(field)) return false;
  SetText(field, shown);
  return true;
}

}  // namespace

std::string EncodePlayer(const PlayerRecord& r) {
  std::string out(kPlayerRecordSize, '\0');
  PutText(out, 0, r.name);
  PutText(out, 23, r.spare_text);
  PutInt16(out, 46, r.pulls);
  PutInt16(out, 48, r.full_pulls);
  PutInt16(out, 50, r.reserved_a);
  PutInt16(out, 52, r.weight_tons);
  PutInt16(out, 54, r.reserved_b);
  PutDouble(out, 56, r.cash);
  PutInt16(out, 64, r.motor_grade);
  PutText(out, 66, r.last_played);
  PutInt16(out, 76, r.last_month);
  PutInt16(out, 78, r.last_day);
  PutInt16(out, 80, r.last_year);
  PutInt16(out, 82, r.runs_today);
  PutInt16(out, 84, r.pulls_left);
  PutDouble(out, 86, r.next_motor_price);
  return out;
}

PlayerRecord DecodePlayer(std::string_view in) {
  PlayerRecord r;
  GetText(in, 0, r.name);
  GetText(in, 23, r.spare_text);
  r.pulls = GetInt16(in, 46);
  r.full_pulls = GetInt16(in, 48);
  r.reserved_a = GetInt16(in, 50);
  r.weight_tons = GetInt16(in, 52);
  r.reserved_b = GetInt16(in, 54);
  r.cash = GetDouble(in, 56);
  r.motor_grade = GetInt16(in, 64);
  GetText(in, 66, r.last_played);
  r.last_month = GetInt16(in, 76);
  r.last_day = GetInt16(in, 78);
  r.last_year = GetInt16(in, 80);
  r.runs_today = GetInt16(in, 82);
  r.pulls_left = GetInt16(in, 84);
  r.next_motor_price = GetDouble(in, 86);
  return r;
}

std::string EncodePot(const PotRecord& r) {
  std::string out(kPotRecordSize, '\0');
  PutText(out, 0, r.king_name);
  PutDouble(out, 23, r.purse);
  PutInt16(out, 31, r.king_pulls);
  PutInt16(out, 33, r.king_full_pulls);
  PutInt16(out, 35, r.king_reserved_a);
  PutInt16(out, 37, r.king_weight_tons);
  PutInt16(out, 39, r.king_reserved_b);
  PutDouble(out, 41, r.king_cash);
  PutInt16(out, 49, r.king_motor_grade);
  PutInt16(out, 51, r.king_day);
  PutInt16(out, 53, r.king_month);
  return out;
}

PotRecord DecodePot(std::string_view in) {
  PotRecord r;
  GetText(in, 0, r.king_name);
  r.purse = GetDouble(in, 23);
  r.king_pulls = GetInt16(in, 31);
  r.king_full_pulls = GetInt16(in, 33);
  r.king_reserved_a = GetInt16(in, 35);
  r.king_weight_tons = GetInt16(in, 37);
  r.king_reserved_b = GetInt16(in, 39);
  r.king_cash = GetDouble(in, 41);
  r.king_motor_grade = GetInt16(in, 49);
  r.king_day = GetInt16(in, 51);
  r.king_month = GetInt16(in, 53);
  return r;
}

bool MendPlayer(PlayerRecord& r) {
  // Damage is only what no step of the game can write. Negative cash (a deal's loss, the towing
  // crew's tip) and runs left that disagree with today's runs (a new month resets only the
  // runs) are the game's own states, left as they are.
  bool changed = false;
  auto clamp = [&changed](int16_t& v, int lo, int hi) {
    if (v >= lo && v <= hi) return;
    v = static_cast<int16_t>(v < lo ? lo : hi);
    changed = true;
  };
  auto reset = [&changed](double& v, bool bad, double to) {
    if (!bad) return;
    v = to;
    changed = true;
  };
  // Texts the bulletins show, stored before names were cleaned or damaged, must not type for
  // other callers.
  changed |= ShowControlBytes(r.name);
  changed |= ShowControlBytes(r.last_played);
  reset(r.cash, !std::isfinite(r.cash), 0);
  reset(r.next_motor_price, !std::isfinite(r.next_motor_price) || r.next_motor_price <= 0, 13500);
  clamp(r.pulls, 0, INT16_MAX);
  clamp(r.full_pulls, 0, r.pulls);
  clamp(r.motor_grade, 1, 5);
  if (r.weight_tons < 1) r.weight_tons = 5, changed = true;
  clamp(r.runs_today, 0, 11);  // 11: the refused run after the tenth still counts
  // 10 - runs_today after any day's runs, 10 after a new day; nothing else.
  if (r.pulls_left < -1 || r.pulls_left > 10) {
    r.pulls_left = static_cast<int16_t>(10 - r.runs_today);
    changed = true;
  }
  clamp(r.last_month, 1, 12);
  clamp(r.last_day, 1, 31);
  return changed;
}

bool MendPot(PotRecord& r) {
  bool changed = ShowControlBytes(r.king_name);
  if (!std::isfinite(r.purse)) r.purse = 10000, changed = true;  // 0 or less: the load resets it
  if (!std::isfinite(r.king_cash)) r.king_cash = 0, changed = true;
  return changed;
}

// ---- holding the data lock ----

Game::DataHold::DataHold(Game& g) : g_(g) {
  if (g_.holdDepth_++ > 0) return;
  platform::LockResult r = g_.locks_.Data();
  g_.lockWaitUs_ = r.waitedUs;
  g_.longestLockWaitUs_ = std::max(g_.longestLockWaitUs_, r.waitedUs);
  g_.dataLock_ = std::move(r.lock);
  if (!g_.dataLock_ && !g_.lockWarned_) {
    g_.lockWarned_ = true;
    g_.Note("Could not lock " + std::string(kLockFile) +
            ": this node plays without keeping the others off the data files");
  }
}

Game::DataHold::~DataHold() {
  if (--g_.holdDepth_ > 0) return;
  g_.dataLock_.reset();
  std::vector<std::string> notices;
  notices.swap(g_.heldNotices_);
  for (const auto& n : notices) g_.door.Notice(n);
}

void Game::Note(std::string line) {
  if (holdDepth_ > 0)
    heldNotices_.push_back(std::move(line));
  else
    door.Notice(line);
}

void Game::Ledger(std::string_view line) {
  if (!ledger_) return;
  // Written under the data lock and before the change it tells of, so the file's order is
  // the order of the changes, and a node killed in between leaves a line without its change.
  std::string out;
  auto space = line.find(' ');
  out.append(line.substr(0, space));
  out += " node=" + std::to_string(door.info.NodeNumber) + " wait=" + std::to_string(lockWaitUs_);
  if (space != std::string_view::npos) out.append(line.substr(space));
  out += "\r\n";
  door.Platform().files->Append(kLedgerFile, out);
}

// ---- the records on disk ----

bool Game::WritePlayerAt(int recordNumber, const PlayerRecord& r) {
  int64_t offset = static_cast<int64_t>(recordNumber - 1) * kPlayerRecordSize;
  DataHold hold(*this);
  Ledger("save rec=" + std::to_string(recordNumber) + " cash=" + ExactNumber(r.cash) +
         " name=" + LogName(TrimRight(Text(r.name))));
  if (recordNumber >= 1 && door.Platform().files->WriteAt(kPlayersFile, offset, EncodePlayer(r))) {
    if (recordNumber == state.record_number) {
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

bool Game::WritePotRecord(const PotRecord& r) {
  DataHold hold(*this);
  if (door.Platform().files->WriteAt(kPotFile, 0, EncodePot(r))) return true;
  Note("Could not write " + std::string(kPotFile));
  return false;
}

void Game::LedgerPot(std::string_view kind, double amount, std::optional<double> before,
                     const PotRecord& after) {
  Ledger("pot kind=" + std::string(kind) + " amount=" + ExactNumber(amount) + " before=" +
         (before ? ExactNumber(*before) : std::string("-")) + " after=" + ExactNumber(after.purse) +
         " king=" + LogName(TrimRight(Text(after.king_name))));
}

bool Game::ReplaceFile(std::string_view name, std::string_view data) {
  if (door.Platform().files->WriteAtomic(name, data)) return true;
  Note("Could not write " + std::string(name) + "; the old file was kept");
  return false;
}

std::optional<PotRecord> Game::StoredPot() {
  DataHold hold(*this);
  auto bytes = door.Platform().files->ReadAt(kPotFile, 0, kPotRecordSize);
  if (!bytes) {
    Note("Could not read " + std::string(kPotFile));
    return std::nullopt;
  }
  return DecodePot(*bytes);
}

bool Game::RecordIsMine() {
  if (!owner_) return true;  // no load placed a record: record_number is all there is
  if (state.record_number < 1) return false;
  int64_t offset = static_cast<int64_t>(state.record_number - 1) * kPlayerRecordSize;
  auto name = door.Platform().files->ReadAt(kPlayersFile, offset, kNameWidth);
  if (!name) return true;  // a file that cannot be read is no sign that the record moved
  return name->size() == static_cast<std::size_t>(kNameWidth) &&
         std::memcmp(name->data(), owner_->data(), kNameWidth) == 0;
}

bool Game::PlaceRecord() {
  DataHold hold(*this);
  if (RecordIsMine()) return false;
  auto& files = *door.Platform().files;
  auto data = files.ReadAll(kPlayersFile);
  if (!data && files.Exists(kPlayersFile)) return false;  // unreadable: write where it was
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
    state.record_number = found ? found : count + 1;
    state.player_count = std::max(count, state.record_number);
    return false;
  }

  // The record stood here and another name stands here now: a new month began on another node
  // (or the league was reset). What this session had not saved belongs to the old league and
  // is dropped; the caller starts again as the new month starts its first caller.
  Ledger("rejoin rec=" + std::to_string(found ? found : count + 1) +
         " name=" + LogName(TrimRight(Text(player.name))));
  if (found) {
    player = DecodePlayer(std::string_view(all).substr(
        static_cast<std::size_t>(found - 1) * kPlayerRecordSize, kPlayerRecordSize));
  } else {
    player = NewMonthPlayer(player, player.last_month, player.last_day, player.last_year);
  }
  state.record_number = found ? found : count + 1;
  state.player_count = std::max(count, state.record_number);
  state.tire_tread = 100;
  state.nitro_units = 10;
  state.nitro_potential = 100;
  state.caller_is_king = 0;
  pendingPurse_ = 0;
  if (auto stored = StoredPot()) pot = *stored;
  Note("A new league began on another node: " + std::string(TrimRight(Text(player.name))) +
       " starts again in record " + std::to_string(state.record_number));
  if (!found) WritePlayerAt(state.record_number, player);
  return true;
}

void Game::CommitPurse() {
  if (pendingPurse_ == 0) return;
  DataHold hold(*this);
  auto stored = StoredPot();
  if (!stored) return;  // kept for the next save
  PotRecord fresh = *stored;
  const double before = fresh.purse;
  fresh.purse += pendingPurse_;
  LedgerPot("fee", pendingPurse_, before, fresh);
  if (WritePotRecord(fresh)) pendingPurse_ = 0;
  pot = fresh;
}

void Game::SavePlayer() {
  DataHold hold(*this);
  PlaceRecord();
  WritePlayerAt(state.record_number, player);
  CommitPurse();
}

void Game::SavePot() {
  DataHold hold(*this);
  CommitPurse();
}

bool Game::ReloadPlayer() {
  DataHold hold(*this);
  if (!RecordIsMine()) {
    // Gone under us (a new month): placed again. Never written: the buffer is all there is.
    return recordPlaced_ && PlaceRecord();
  }
  int64_t offset = static_cast<int64_t>(state.record_number - 1) * kPlayerRecordSize;
  auto bytes = door.Platform().files->ReadAt(kPlayersFile, offset, kPlayerRecordSize);
  if (!bytes) {
    // Keep the buffer rather than play on with a zeroed tractor.
    Note("Could not read record " + std::to_string(state.record_number) + " of " +
         std::string(kPlayersFile));
    return false;
  }
  player = DecodePlayer(*bytes);
  return false;
}

void Game::ReloadPot() {
  auto stored = StoredPot();
  if (!stored) return;
  pot = *stored;
  pot.purse += pendingPurse_;
}

void Game::AddToPurse(double amount) {
  // Stored at once, one amount at a time, so the stored purse is the sum a lone node would
  // reach; kept for the next save when the disk refuses it.
  pot.purse += amount;
  pendingPurse_ += amount;
  CommitPurse();
}

bool Game::TakePurse(const platform::Date& today) {
  constexpr double kFullPullBonus = 5000;
  constexpr double kPurseRestart = 50000;
  DataHold hold(*this);
  if (PlaceRecord()) return false;  // the run belonged to a league that has ended
  CommitPurse();
  if (auto stored = StoredPot()) {
    pot = *stored;
    pot.purse += pendingPurse_;  // a fee the disk refused still belongs to the purse
  }

  const double won = pot.purse;
  const double before = pot.purse;
  player.cash += won + kFullPullBonus;
  pot.purse = kPurseRestart;
  player.full_pulls = base::Sat16(static_cast<int64_t>(player.full_pulls) + 1);
  CopyKingStats();
  pot.king_day = static_cast<int16_t>(today.day);
  pot.king_month = static_cast<int16_t>(today.month);
  LedgerPot("win", won, before, pot);
  if (WritePotRecord(pot)) pendingPurse_ = 0;
  purseWon_ += won;
  player.last_month = static_cast<int16_t>(today.month);
  player.last_day = static_cast<int16_t>(today.day);
  player.last_year = static_cast<int16_t>(today.year);
  state.caller_is_king = 1;
  // The winnings are stored with the purse they came from.
  WritePlayerAt(state.record_number, player);
  return true;
}

void Game::ClaimRecord() {
  if (claim_) return;
  Name23 wanted;
  SetText(wanted, door.info.UserName);
  platform::LockResult claim = locks_.Claim(wanted);
  if (claim.lock) {
    claim_ = std::move(claim.lock);
    return;
  }
  if (!claim.busy) {
    Note("Could not lock " + std::string(kLockFile) +
         ": the same caller is not kept off a second node");
    return;
  }
  // The same caller on another node: nothing here is read or written.
  door.Notice(LogName(door.info.UserName) + " is already playing on another node");
  door.ClearScreen();
  door.PrintAt(10, 18, "You are already on the track on another node!", 12, 0);
  door.PrintAt(12, 12, "Finish that session first, then come back and try again.", 15, 0);
  door.Pause(3000, false);
  door.DoorEnd();
  door::EndProgram(door::EndReason::Normal);
}

void Game::RefuseSession(const std::string& why, std::string_view callerLine) {
  door.Notice(why);
  door.ClearScreen();
  door.PrintAt(10, 41 - static_cast<int>(callerLine.size()) / 2, callerLine, 12, 0);
  door.PrintAt(12, 22, "Please come back and try again later!", 15, 0);
  door.Pause(3000, false);
  door.DoorEnd();
  door::EndProgram(door::EndReason::Normal);
}

void Game::CheckDataFolder() {
  if (door.Platform().files->FolderWritable()) return;
  RefuseSession("The data folder cannot be written (read-only): the game was not started",
                "Sorry, the game cannot be played right now.");
}

void Game::CheckDataFiles() {
  {
    DataHold hold(*this);
    for (std::string_view name : {kPlayersFile, kPotFile, kMonthFile, kHighFile, kMonthHighFile}) {
      if (door.Platform().files->Probe(name) != platform::Presence::kUnreadable) continue;
      Refuse(std::string(name) +
                 " cannot be read (no permission, a dangling link or not a file): "
                 "every data file was left as it is",
             "Sorry, the game cannot be played right now.");
      break;
    }
  }
  if (refusal_) RefuseSession(refusal_->why, refusal_->callerLine);
}

void Game::Refuse(std::string why, std::string callerLine) {
  if (!refusal_) refusal_ = Refusal{std::move(why), std::move(callerLine)};
}

PlayersRepair RepairPlayers(std::string& all, std::string* placed) {
  PlayersRepair done;
  // As the file has always been counted: a tail of half a record or more is a record, padded
  // with zero bytes and checked like the others; a shorter one is cut.
  const std::size_t tail = all.size() % kPlayerRecordSize;
  if (tail >= kPlayerRecordSize / 2) {
    done.tornBytes = tail;
    all.append(kPlayerRecordSize - tail, '\0');
  } else {
    done.strayBytes = tail;
    all.resize(all.size() - tail);
  }
  if (placed) *placed = all;
  // Records without a name are no players: the holes of a sparse or zeroed file, which would
  // otherwise be mended into nameless tractors and kept for good.
  auto nameless = [](std::string_view rec) {
    return rec.substr(0, kNameWidth).find_first_not_of(std::string_view(" \0", 2)) ==
           std::string_view::npos;
  };
  std::string repaired;
  for (std::size_t at = 0; at < all.size(); at += kPlayerRecordSize) {
    const int number = static_cast<int>(at / kPlayerRecordSize) + 1;
    std::string_view rec = std::string_view(all).substr(at, kPlayerRecordSize);
    if (nameless(rec)) {
      done.droppedRecords.push_back(number);
      continue;
    }
    PlayerRecord r = DecodePlayer(rec);
    if (MendPlayer(r)) {
      done.mendedRecords.push_back(number);
      repaired += EncodePlayer(r);
    } else {
      repaired += rec;
    }
  }
  all = std::move(repaired);
  return done;
}

std::string Game::RepairPlayersFile() {
  auto& files = *door.Platform().files;
  auto data = files.ReadAll(kPlayersFile);
  // Read as empty, it would start a new month over the league.
  if (!data) {
    Refuse("Could not read " + std::string(kPlayersFile) + ": every data file was left as it is",
           "Sorry, the game cannot be played right now.");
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
  // Records keep their places on disk until the file is replaced: what the session works on
  // must be what is there.
  const bool dropped = !done.droppedRecords.empty();
  if (dropped && !ReplaceFile(kPlayersFile, repaired)) return all;
  if (!dropped) ReplaceFile(kPlayersFile, repaired);
  return repaired;
}

void Game::LoadPlayer() {
  CheckDataFolder();
  ClaimRecord();
  CheckDataFiles();
  RolloverShown shown;
  {
    DataHold hold(*this);
    LoadRecords();
    if (!refusal_) shown = RolloverFiles();
  }
  // Refused only now: nothing is shown to the caller while the data lock is held.
  if (refusal_) RefuseSession(refusal_->why, refusal_->callerLine);
  ShowRollover(shown);
  loaded_ = true;
  runsAtStart_ = player.runs_today;
  cashAtStart_ = player.cash;
}

void Game::LoadRecords() {
  auto& files = *door.Platform().files;
  ledger_ = files.Exists(kLedgerFile);
  RefreshDatesForLeague();
  const std::string today = TodayText();

  // 1. The player file, repaired to whole, sane records when damaged.
  std::string all;
  if (!files.Size(kPlayersFile)) {
    if (!files.WriteAt(kPlayersFile, 0, "")) Note("Could not create " + std::string(kPlayersFile));
  } else {
    all = RepairPlayersFile();
    if (refusal_) return;
  }
  state.player_count = static_cast<int>(all.size() / kPlayerRecordSize);

  // 2. An empty league starts its month today.
  if (state.player_count <= 0) ReplaceFile(kMonthFile, today + "\r\n");

  // 3. The caller's record: the stored 23 bytes against the name cut and padded to 23.
  Name23 wanted;
  SetText(wanted, door.info.UserName);
  int found = 0;
  for (int n = 1; n <= state.player_count; ++n) {
    std::size_t at = static_cast<std::size_t>(n - 1) * kPlayerRecordSize;
    if (at + kNameWidth > all.size()) break;
    if (std::memcmp(all.data() + at, wanted.data(), kNameWidth) == 0) {
      found = n;
      break;
    }
  }
  state.record_number = found ? found : state.player_count + 1;
  owner_ = wanted;

  // 4. A returning caller's dates stand in for today's until the rollover.
  if (found) {
    player = DecodePlayer(std::string_view(all).substr(
        static_cast<std::size_t>(found - 1) * kPlayerRecordSize, kPlayerRecordSize));
    Ledger("load rec=" + std::to_string(found) + " stored=" + ExactNumber(player.cash) +
           " name=" + LogName(TrimRight(Text(player.name))));
    recordPlaced_ = true;
    savedCash_ = player.cash;
    savedRuns_ = player.runs_today;
    state.month_number = player.last_month;
    state.day_number = player.last_day;
    state.year_number = player.last_year;
    SetText(player.last_played, today);
  }

  // 5. A new caller, or one who never ran, starts with fresh tires and full nitro.
  if (!found || player.pulls == 0) {
    state.tire_tread = 100;
    state.nitro_units = 10;
    state.nitro_potential = 100;
  }

  // 6. A new caller's record.
  if (!found) {
    player = PlayerRecord{};
    SetText(player.name, door.info.UserName);
    player.spare_text.fill('\0');
    player.reserved_a = 5;
    player.weight_tons = 5;
    player.reserved_b = 5;
    player.cash = 10000;
    player.motor_grade = 1;
    player.pulls_left = 10;
    player.next_motor_price = 13500;
    Ledger("load rec=" + std::to_string(state.record_number) +
           " stored=new name=" + LogName(TrimRight(Text(player.name))));
  }
  if (!found || player.pulls == 0) {
    player.last_month = base::Sat16(state.month_number);
    player.last_day = base::Sat16(state.day_number);
    player.last_year = base::Sat16(state.year_number);
    SetText(player.last_played, today);
  }
  if (!found) {
    // A session that could not store its first record would be played for nothing.
    if (!WritePlayerAt(state.record_number, player)) {
      Refuse("The new caller's record could not be stored in " + std::string(kPlayersFile) +
                 ": the session was ended before play",
             "Sorry, the game cannot save your tractor right now.");
      return;
    }
    ++state.player_count;
  }

  // 7.
  WritePlayerAt(state.record_number, player);

  // 8-9. The purse, created with the placeholder king when missing.
  if (!files.Exists(kPotFile)) {
    PotRecord fresh;
    SetText(fresh.king_name, kAuthorKing);
    fresh.king_day = base::Sat16(TodayDay());
    fresh.king_month = base::Sat16(TodayMonth());
    LedgerPot("create", 0, std::nullopt, fresh);
    WritePotRecord(fresh);
    pot = fresh;
  }
  auto potBytes = files.ReadAt(kPotFile, 0, kPotRecordSize);
  double storedPurse = pot.purse;
  if (potBytes) {
    pot = DecodePot(*potBytes);
    storedPurse = pot.purse;
    // A short or impossible purse record is mended here and written whole below.
    if (MendPot(pot) || potBytes->size() < static_cast<std::size_t>(kPotRecordSize))
      Note(std::string(kPotFile) + " was damaged: its record was mended");
  } else {
    Note("Could not read " + std::string(kPotFile));
  }

  // 10. The placeholder king keeps no statistics; otherwise is the caller the king?
  if (Trim(Text(pot.king_name)).starts_with(TrimRight(kAuthorKing))) {
    SetText(pot.king_name, kAuthorKing);
    pot.king_pulls = pot.king_full_pulls = pot.king_reserved_a = 0;
    pot.king_weight_tons = pot.king_reserved_b = pot.king_motor_grade = 0;
    pot.king_cash = 0;
    state.caller_is_king = 0;
  } else {
    state.caller_is_king = pot.king_name == player.name ? 1 : 0;
  }

  // 11-12.
  if (pot.purse <= 0) pot.purse = 10000;
  if (potBytes) {  // never overwrite a purse we could not read
    if (!(pot.purse == storedPurse)) LedgerPot("load", 0, storedPurse, pot);
    WritePotRecord(pot);
    ReloadPot();
  }

  // 13. The daily reset.
  if (player.last_month != TodayMonth()) {
    player.runs_today = 0;
  } else if (player.last_day != TodayDay()) {
    player.runs_today = 0;
    player.pulls_left = 10;
  }

  // 14. The sysop's donation, given until the caller has made a run on the new day.
  if (player.last_day != TodayDay() && player.cash < 10000) {
    player.cash += 10000;
    state.donation_amount = 10000;
    state.donation_pending = 1;
    state.donation_text = " " + door.info.SysopName + " felt sorry and DONATED to you";
    state.tire_tread = 70;
    state.nitro_units = 7;
    state.nitro_potential = 70;
  }

  // 15.
  WritePlayerAt(state.record_number, player);
}

}  // namespace game
