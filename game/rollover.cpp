// The date values of the session and what the month's start shows.
#include <string>

#include "base/dates.h"
#include "game/format.h"
#include "game/game.h"

namespace game {

using base::TwoDigits;

// Takes the date once, so the texts and numbers given to the league agree; the day text has no
// leading zero, so day 5 gives "5".
void Game::SetDateValues() {
  auto& clock = *door.Platform().clock;
  platform::Date d = clock.Today();
  int h = 0, m = 0, s = 0, hu = 0;
  clock.ReadClock(h, m, s, hu);
  league::Dates dates;
  dates.month_text = TwoDigits(d.month);
  dates.day_text = std::to_string(d.day);
  dates.year_text = std::to_string(d.year);
  dates.month_number = d.month;
  dates.day_number = d.day;
  dates.year_number = d.year;
  league_.SetDates(dates);
  state.hour_text = TwoDigits(h);
  state.minute_text = TwoDigits(m);
  state.month_name = std::string(base::MonthName(d.month));
}

void Game::MonthRollover() {
  IntroduceCaller();
  const league::RolloverShown shown = league_.Rollover();
  // The session is reset only when the rollover reports a rewrite, and before anything is drawn.
  if (shown.rewritten) FreshStart();
  ShowRollover(shown);
}

void Game::ShowRollover(const league::RolloverShown& shown) {
  // Each pass clears the screen first, so a count of 2 still leaves one message; 0 leaves the
  // screen uncleared.
  for (int i = 0; i < shown.updating; ++i) {
    door.ClearScreen();
    door.PrintAt(8, 23, "Updating NEW MONTH PLAYER DATA Files!", 10, 0);
  }
  if (!shown.due) return;
  door.PrintAt(10, 30, "Killing OLD DATA Files!              ", 12, 0);
  door.PrintAt(12, 30, "Writing NEW DATA Files!              ", 10, 0);
  // Due but not rewritten: the two lines above stay, without the success line or the one-second
  // pause.
  if (!shown.rewritten) return;
  door.PrintAt(14, 26, "Process Completed Successfully!      ", 15, 0);
  door.Pause(1000, false);
}

}  // namespace game
