// The player and purse records, and loading the caller's record at start-up.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "door/numbers.h"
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
  reset(r.cash, !std::isfinite(r.cash) || r.cash < 0, 0);
  reset(r.next_motor_price, !std::isfinite(r.next_motor_price) || r.next_motor_price <= 0, 13500);
  clamp(r.pulls, 0, INT16_MAX);
  clamp(r.full_pulls, 0, r.pulls);
  clamp(r.motor_grade, 1, 5);
  if (r.weight_tons < 1) r.weight_tons = 5, changed = true;
  clamp(r.runs_today, 0, 11);  // 11: the refused run after the tenth still counts
  clamp(r.pulls_left, 10 - r.runs_today, 10 - r.runs_today);
  clamp(r.last_month, 1, 12);
  clamp(r.last_day, 1, 31);
  return changed;
}

bool MendPot(PotRecord& r) {
  bool changed = false;
  if (!std::isfinite(r.purse)) r.purse = 10000, changed = true;  // 0 or less: the load resets it
  if (!std::isfinite(r.king_cash)) r.king_cash = 0, changed = true;
  return changed;
}

bool Game::WritePlayerAt(int recordNumber, const PlayerRecord& r) {
  int64_t offset = static_cast<int64_t>(recordNumber - 1) * kPlayerRecordSize;
  if (recordNumber >= 1 && door.Platform().files->WriteAt(kPlayersFile, offset, EncodePlayer(r)))
    return true;
  door.Notice("Could not write record " + std::to_string(recordNumber) + " of " +
              std::string(kPlayersFile));
  return false;
}

bool Game::WritePotRecord(const PotRecord& r) {
  if (door.Platform().files->WriteAt(kPotFile, 0, EncodePot(r))) return true;
  door.Notice("Could not write " + std::string(kPotFile));
  return false;
}

bool Game::ReplaceFile(std::string_view name, std::string_view data) {
  if (door.Platform().files->WriteAtomic(name, data)) return true;
  door.Notice("Could not write " + std::string(name) + "; the old file was kept");
  return false;
}

void Game::SavePlayer() { WritePlayerAt(state.record_number, player); }

void Game::SavePot() { WritePotRecord(pot); }

void Game::ReloadPlayer() {
  int64_t offset = static_cast<int64_t>(state.record_number - 1) * kPlayerRecordSize;
  auto bytes = state.record_number >= 1
                   ? door.Platform().files->ReadAt(kPlayersFile, offset, kPlayerRecordSize)
                   : std::nullopt;
  if (!bytes) {
    // Keep the buffer rather than play on with a zeroed tractor.
    door.Notice("Could not read record " + std::to_string(state.record_number) + " of " +
                std::string(kPlayersFile));
    return;
  }
  player = DecodePlayer(*bytes);
}

void Game::ReloadPot() {
  auto bytes = door.Platform().files->ReadAt(kPotFile, 0, kPotRecordSize);
  if (!bytes) {
    door.Notice("Could not read " + std::string(kPotFile));
    return;
  }
  pot = DecodePot(*bytes);
}

void Game::LockData() {
  if (dataLock_) return;
  auto& files = *door.Platform().files;
  dataLock_ = files.Lock(kLockFile, 0);
  if (dataLock_) return;
  door.PrintAt(12, 15, "The track is in use on another node, one moment please...", 14, 0);
  constexpr int kPollMs = 250, kWaitMs = 10000;
  for (int waited = 0; waited < kWaitMs && !dataLock_; waited += kPollMs) {
    door.Pause(kPollMs, false);  // a caller who hangs up while waiting is let go at once
    dataLock_ = files.Lock(kLockFile, 0);
  }
  if (dataLock_) return;
  door.Notice("The data files are locked by another node (" + std::string(kLockFile) + ")");
  door.ClearScreen();
  door.PrintAt(10, 18, "Sorry, the track is busy on another node right now.", 12, 0);
  door.PrintAt(12, 22, "Please come back and try again later!", 15, 0);
  door.Pause(3000, false);
  door.DoorEnd();
  door::EndProgram(door::EndReason::Normal);
}

std::string Game::RepairPlayersFile() {
  auto& files = *door.Platform().files;
  auto data = files.ReadAll(kPlayersFile);
  if (!data) {
    door.Notice("Could not read " + std::string(kPlayersFile));
    return {};
  }
  std::string all = std::move(*data);
  const std::size_t stray = all.size() % kPlayerRecordSize;
  all.resize(all.size() - stray);
  int mended = 0;
  for (std::size_t at = 0; at < all.size(); at += kPlayerRecordSize) {
    PlayerRecord r = DecodePlayer(std::string_view(all).substr(at, kPlayerRecordSize));
    if (!MendPlayer(r)) continue;
    all.replace(at, kPlayerRecordSize, EncodePlayer(r));
    ++mended;
  }
  if (stray == 0 && mended == 0) return all;
  std::string what = std::string(kPlayersFile) + " was damaged: ";
  if (stray) what += std::to_string(stray) + " stray bytes cut";
  if (stray && mended) what += ", ";
  if (mended) what += std::to_string(mended) + " records mended";
  door.Notice(what);
  ReplaceFile(kPlayersFile, all);
  return all;
}

void Game::LoadPlayer() {
  LockData();
  auto& files = *door.Platform().files;
  const std::string today = TodayText();

  // 1. The player file, repaired to whole, sane records when damaged.
  std::string all;
  if (!files.Size(kPlayersFile)) {
    if (!files.WriteAt(kPlayersFile, 0, ""))
      door.Notice("Could not create " + std::string(kPlayersFile));
  } else {
    all = RepairPlayersFile();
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

  // 4. A returning caller's dates stand in for today's until the rollover.
  if (found) {
    player = DecodePlayer(std::string_view(all).substr(
        static_cast<std::size_t>(found - 1) * kPlayerRecordSize, kPlayerRecordSize));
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
  }
  if (!found || player.pulls == 0) {
    player.last_month = door::Sat16(state.month_number);
    player.last_day = door::Sat16(state.day_number);
    player.last_year = door::Sat16(state.year_number);
    SetText(player.last_played, today);
  }
  if (!found) {
    WritePlayerAt(state.record_number, player);
    ++state.player_count;
  }

  // 7.
  WritePlayerAt(state.record_number, player);

  // 8-9. The purse, created with the placeholder king when missing.
  if (!files.Exists(kPotFile)) {
    PotRecord fresh;
    SetText(fresh.king_name, kAuthorKing);
    fresh.king_day = door::Sat16(TodayDay());
    fresh.king_month = door::Sat16(TodayMonth());
    WritePotRecord(fresh);
    pot = fresh;
  }
  auto potBytes = files.ReadAt(kPotFile, 0, kPotRecordSize);
  if (potBytes) {
    pot = DecodePot(*potBytes);
    // A short or impossible purse record is mended here and written whole below.
    if (MendPot(pot) || potBytes->size() < static_cast<std::size_t>(kPotRecordSize))
      door.Notice(std::string(kPotFile) + " was damaged: its record was mended");
  } else {
    door.Notice("Could not read " + std::string(kPotFile));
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
    SavePot();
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

  // 15-16.
  SavePlayer();
  MonthRollover();
}

}  // namespace game
