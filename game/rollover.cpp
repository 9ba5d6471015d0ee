// The date values of the session and the monthly restart of the league.
#include <array>
#include <cstdlib>
#include <string>

#include "base/cp437.h"
#include "base/numbers.h"
#include "game/format.h"
#include "game/game.h"

namespace game {

using base::operator""_cp;

namespace {

std::string TwoDigits(int v) {
  std::string s = std::to_string(v < 0 ? 0 : v % 100);
  return s.size() < 2 ? "0" + s : s;
}

// The month's start date: the marker's first line without blanks or line ends around it. A
// line after it (an editor's empty last line) is no second start date.
std::string StartLine(std::string_view data) {
  std::string_view line = data.substr(0, data.find('\n'));
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return std::string(line);
}

// True when the line reads as a "mm-dd-yyyy" date with a month of 1 to 12.
bool HoldsDate(std::string_view line) {
  if (line.size() < 10 || line[2] != '-' || line[5] != '-') return false;
  bool digits = true;
  for (int i : {0, 1, 3, 4, 6, 7, 8, 9}) digits = digits && line[i] >= '0' && line[i] <= '9';
  int month = (line[0] - '0') * 10 + (line[1] - '0');
  return digits && month >= 1 && month <= 12;
}

}  // namespace

bool HoldsMonthStart(std::string_view data) { return HoldsDate(StartLine(data)); }

namespace {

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

int Game::TodayMonth() const { return base::Number16(state.month_text); }

int Game::TodayDay() const { return base::Number16(state.day_text); }

namespace {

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

}  // namespace

void Game::RefreshDatesForLeague() {
  auto started = door.Platform().files->ReadAll(kMonthFile);
  if (!started) return;
  const int year = std::atoi(state.year_text.c_str());
  if (MarkerAhead(StartLine(*started), TodayMonth(), year)) SetDateValues();
}

void Game::MonthRollover() {
  RolloverShown shown;
  {
    DataHold hold(*this);
    shown = RolloverFiles();
  }
  ShowRollover(shown);
}

void Game::ShowRollover(const RolloverShown& shown) {
  for (int i = 0; i < shown.updating; ++i) {
    door.ClearScreen();
    door.PrintAt(8, 23, "Updating NEW MONTH PLAYER DATA Files!", 10, 0);
  }
  if (!shown.due) return;
  door.PrintAt(10, 30, "Killing OLD DATA Files!              ", 12, 0);
  door.PrintAt(12, 30, "Writing NEW DATA Files!              ", 10, 0);
  if (!shown.rewritten) return;
  door.PrintAt(14, 26, "Process Completed Successfully!      ", 15, 0);
  door.Pause(1000, false);
}

Game::RolloverShown Game::RolloverFiles() {
  DataHold hold(*this);
  RolloverShown shown;
  auto& files = *door.Platform().files;
  const std::string today = TodayText();
  const std::string& sysop = door.info.SysopName;
  const int year = std::atoi(state.year_text.c_str());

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

  // 3. A month is over when its start date lies in an earlier month or another year. A start
  // in a later month is a league another node began at the turn of the month: ours is the
  // older clock, and the new month must not be wiped again.
  auto started = files.ReadAll(kMonthFile);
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
    bool otherMonth = l.substr(0, 2) != state.month_text;
    bool otherYear = l.size() >= 10 && l.substr(6, 4) != state.year_text;
    const bool over = !MarkerAhead(l, TodayMonth(), year) && (otherMonth || otherYear);
    // An empty marker starts nothing: there is no date in it to be over.
    if (!started->empty() && (highWasNew || over)) {
      auto high = files.ReadAll(kHighFile);
      std::vector<std::string> highLines = TextLines(high.value_or(""));
      ReplaceFile(kMonthHighFile, highLines.empty() ? "" : highLines[0] + "\r\n");
      ++shown.updating;
      shown.due = true;
    }
  }
  if (!shown.due) return shown;

  // 4. Everybody starts again; the caller becomes the only player.
  ReloadPlayer();
  PlayerRecord fresh =
      NewMonthPlayer(player, state.month_number, state.day_number, state.year_number);
  PotRecord newPot = NewMonthPot(TodayDay(), pot.king_month);
  const std::string name = LogName(TrimRight(Text(player.name)));
  Ledger("rollover name=" + name);
  Ledger("save rec=1 cash=" + ExactNumber(fresh.cash) + " name=" + name);
  LedgerPot("newmonth", 0, pot.purse, newPot);
  // Each file is replaced whole, so a failure leaves last month's files rather than none;
  // the month stays unmarked and the next load tries again.
  const NewLeagueFailure failure = StartNewLeague(files, EncodePlayer(fresh), newPot, today);
  if (failure == NewLeagueFailure::kPlayers) {
    Note("Could not write " + std::string(kPlayersFile) + "; the old file was kept");
    return shown;
  }
  if (failure == NewLeagueFailure::kPot)
    Note("Could not write " + std::string(kPotFile) + "; the old file was kept");
  if (failure == NewLeagueFailure::kMonth)
    Note("Could not write " + std::string(kMonthFile) + "; the old file was kept");
  player = fresh;
  state.record_number = state.player_count = 1;
  recordPlaced_ = true;
  savedCash_ = player.cash;
  savedRuns_ = player.runs_today;
  pot = newPot;
  state.tire_tread = 100;
  state.nitro_units = 10;
  state.nitro_potential = 100;
  state.caller_is_king = 0;
  shown.rewritten = true;
  return shown;
}

}  // namespace game
