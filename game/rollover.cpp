// The date values of the session and the monthly restart of the league.
#include <array>

#include "door/cp437.h"
#include "door/numbers.h"
#include "game/format.h"
#include "game/game.h"

namespace game {

using door::operator""_cp;

namespace {

std::string TwoDigits(int v) {
  std::string s = std::to_string(v < 0 ? 0 : v % 100);
  return s.size() < 2 ? "0" + s : s;
}

// True when a line reads as a "mm-dd-yyyy" date with a month of 1 to 12.
bool HoldsDate(std::string_view data) {
  for (const std::string& line : TextLines(data)) {
    if (line.size() < 10 || line[2] != '-' || line[5] != '-') continue;
    bool digits = true;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9}) digits = digits && line[i] >= '0' && line[i] <= '9';
    int month = (line[0] - '0') * 10 + (line[1] - '0');
    if (digits && month >= 1 && month <= 12) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

}  // namespace

void Game::SetDateValues() {
  auto& clock = *door.Platform().clock;
  platform::Date d = clock.Today();
  int h = 0, m = 0, s = 0, hu = 0;
  clock.ReadClock(h, m, s, hu);
  state.month_text = TwoDigits(d.month);
  state.day_text = std::to_string(d.day);
  state.year_text = std::to_string(d.year);
  state.month_number = d.month;
  state.day_number = d.day;
  state.year_number = d.year;
  state.hour_text = TwoDigits(h);
  state.minute_text = TwoDigits(m);
  state.month_name = d.month >= 1 && d.month <= 12 ? std::string(kMonthNames[d.month - 1]) : "";
}

std::string Game::TodayText() const {
  std::string day = state.day_text.size() < 2 ? "0" + state.day_text : state.day_text;
  return state.month_text + "-" + day + "-" + state.year_text;
}

int Game::TodayMonth() const { return door::Number16(state.month_text); }

int Game::TodayDay() const { return door::Number16(state.day_text); }

void Game::MonthRollover() {
  auto& files = *door.Platform().files;
  const std::string today = TodayText();
  const std::string& sysop = door.info.SysopName;

  // 1-2. Missing markers are made; a missing leader file restarts the month.
  bool highWasNew = false;
  if (!files.Exists(kHighFile)) {
    ReplaceFile(kHighFile, sysop + " - $ 1.00 <Grin!>\r\n");
    highWasNew = true;
  }
  if (!files.Exists(kMonthFile)) {
    ReplaceFile(kMonthFile, today + "\r\n");
    ReplaceFile(kHighFile, sysop + "$ 1.00 <Grin!>\r\n");
  }

  // 3. A month is over when its start date lies in another month or another year.
  auto started = files.ReadAll(kMonthFile);
  if (!started) door.Notice("Could not read " + std::string(kMonthFile));
  // A damaged marker must not wipe the league: it restarts the month's date, not the game.
  if (started && !highWasNew && !HoldsDate(*started)) {
    door.Notice(std::string(kMonthFile) + " was damaged: the month's start was set to today");
    ReplaceFile(kMonthFile, today + "\r\n");
    return;
  }
  bool due = false;
  for (const std::string& line : TextLines(started.value_or(""))) {
    std::string_view l = line;
    bool otherMonth = l.substr(0, 2) != state.month_text;
    bool otherYear = l.size() >= 10 && l.substr(6, 4) != state.year_text;
    if (!otherMonth && !otherYear && !highWasNew) continue;
    auto high = files.ReadAll(kHighFile);
    std::vector<std::string> highLines = TextLines(high.value_or(""));
    ReplaceFile(kMonthHighFile, highLines.empty() ? "" : highLines[0] + "\r\n");
    door.ClearScreen();
    door.PrintAt(8, 23, "Updating NEW MONTH PLAYER DATA Files!", 10, 0);
    due = true;
  }
  if (!due) return;

  // 4. Everybody starts again; the caller becomes the only player.
  ReloadPlayer();
  door.PrintAt(10, 30, "Killing OLD DATA Files!              ", 12, 0);
  door.PrintAt(12, 30, "Writing NEW DATA Files!              ", 10, 0);
  PlayerRecord fresh = player;
  fresh.pulls = 0;
  fresh.full_pulls = 0;
  fresh.reserved_a = 5;
  fresh.weight_tons = 5;
  fresh.reserved_b = 5;
  fresh.cash = 10000;
  fresh.motor_grade = 1;
  fresh.last_month = door::Sat16(state.month_number);
  fresh.last_day = door::Sat16(state.day_number);
  fresh.last_year = door::Sat16(state.year_number);
  fresh.runs_today = 0;
  fresh.next_motor_price = 13500;
  // Each file is replaced whole, so a failure leaves last month's files rather than none;
  // the month stays unmarked and the next load tries again.
  if (!ReplaceFile(kPlayersFile, EncodePlayer(fresh))) return;
  player = fresh;
  state.record_number = state.player_count = 1;

  PotRecord newPot;
  SetText(newPot.king_name, "No-One! -■- New Game!"_cp);
  newPot.purse = 10000;
  newPot.king_weight_tons = 5;
  newPot.king_motor_grade = 1;
  newPot.king_day = door::Sat16(TodayDay());
  newPot.king_month = pot.king_month;
  pot = newPot;
  bool potOk = ReplaceFile(kPotFile, EncodePot(pot));
  state.tire_tread = 100;
  state.nitro_units = 10;
  state.nitro_potential = 100;
  state.caller_is_king = 0;

  // Marked last, so an interrupted restart is done again at the next load.
  if (potOk) ReplaceFile(kMonthFile, today + "\r\n");
  door.PrintAt(14, 26, "Process Completed Successfully!      ", 15, 0);
  door.Pause(1000, false);
}

}  // namespace game
