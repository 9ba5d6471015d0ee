// The national top ten in the closing sequence, on a board in a league across boards, and the
// fresh standings the session leaves for the mail.
#include <algorithm>

#include "base/cp437.h"
#include "base/numbers.h"
#include "base/text.h"
#include "game/format.h"
#include "game/game.h"
#include "league/admin.h"
#include "league/web.h"
#include "national/bulletins.h"
#include "national/config.h"
#include "national/node.h"

namespace game {

namespace {

using base::operator""_cp;

// A name or board from another board: control bytes as '?', cut or padded to width.
std::string Field(std::string_view text, std::size_t width) {
  // The text is cut before it is cleaned, and resize then sets the exact width whatever length
  // comes back. "Bob" at width 23 gets 20 blanks, so the columns of the board stay aligned.
  std::string s = base::Printable(text.substr(0, std::min(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

}  // namespace

bool Game::ShowNational() {
  auto& files = *door.Platform().files;
  // A board in no league shows nothing and sends nothing.
  if (!files.FindNoCase(national::kConfigFile)) return false;
  const int64_t now = door.Platform().clock->UtcSeconds();
  national::ParsedConfig parsed = national::LoadConfig(files);
  if (parsed.config) {
    std::optional<league::Standings> own = league_.ReadStandings(door.info.BbsName);
    if (own) {
      std::unique_ptr<national::Transport> transport =
          national::MakeTransport(parsed.config->transport, files);
      national::Board board{files, *parsed.config, transport.get(), now};
      if (std::string why = national::SessionEnd(board, *own); !why.empty())
        door.Notice("National standings not sent: " + why);
    }
  } else {
    for (const std::string& p : parsed.problems) door.Notice(p);
  }

  const std::optional<national::NationalBody> held = national::HeldNational(files);
  // The national pages follow the board's own, which this session's end has just written.
  if (held && !league_.webFolder.empty()) {
    const league::WebWrite web =
        league::WriteNationalPages(files, league_.webFolder, held->standings, now);
    if (!web.ok) door.Notice("Could not write the national web pages: " + web.failure);
  }
  door.ClearScreen();
  door.PrintAt(1, 11,
               "Yo... |R" + std::string(TrimRight(league::Text(league_.Player().name))) +
                   "|w  the NATIONALS stand like this!",
               7, 0);
  door.DrawBox(3, 5, 16, 75, "", " Hit [ENTER] ", 1, 7, 8, 0, 14);
  const std::string heading = " * NATIONAL TOP 10 TRACTOR PULLERS * ";
  door.PrintAt(3, 40 - static_cast<int>(heading.size()) / 2,
               " * |YNATIONAL TOP|R 10|Y TRACTOR PULLERS|C * ", 11, 0);
  const std::vector<league::NationalRow> none;
  const auto& rows = held ? held->standings.players : none;
  const int listed = std::min<int>(10, static_cast<int>(rows.size()));
  for (int r = 1; r <= listed; ++r) {
    const league::NationalRow& p = rows[static_cast<std::size_t>(r - 1)];
    const int row = r + 4;
    door.PrintAt(row, r <= 9 ? 8 : 7, base::PlainNum(r) + "|b).", 7, 0);
    door.PrintRawAt(row, 13, Field(p.name, 23), 15, 0);
    door.PrintRawAt(row, 37, Field(p.board_name, 20), 11, 0);
    std::string money = "$" + TrimMoney(p.cash) + ".00";
    if (money.size() < 16) money.insert(0, 16 - money.size(), ' ');
    door.PrintRawAt(row, 58, money, 10, 0);
  }
  if (listed == 0) door.PrintAt(9, 23, "No national standings have come yet.", 7, 0);

  // The caller's own place, as the coordinator last ranked the league.
  if (held) {
    const std::string name(TrimRight(league::Text(league_.Player().name)));
    const auto& places = held->standings.places;
    auto it = std::find_if(places.begin(), places.end(),
                           [&](const league::NationalPlace& p) { return p.name == name; });
    if (it != places.end())
      door.PrintAt(18, 8,
                   "|WYour national place: |Y" + base::TrimNum(it->place) + "|W of " +
                       base::TrimNum(held->standings.total_players),
                   15, 0);
    else
      door.PrintAt(18, 8, "|wYou are not in the national standings yet: the next mail brings you.",
                   7, 0);
    // Within the 80 columns whatever the age, and "as of" only under standings that came.
    const int64_t made = held->standings.made;
    const std::string month = national::MonthText(held->standings.year, held->standings.month);
    if (now - made > 86400)
      door.PrintAt(19, 8,
                   "|RNational standings last heard " + national::UtcText(made) + " (" +
                       national::Age(now - made) + " ago).",
                   12, 0);
    else if (listed > 0)
      door.PrintAt(19, 8,
                   "|w" + month + (held->standings.settled ? ", final" : "") + ": as of " +
                       national::UtcText(made) + ".",
                   7, 0);
  } else {
    door.PrintAt(19, 8, "|RThe national standings have never been heard here yet.", 12, 0);
  }
  door.WaitEnter("", 0, 0, 23, 78);
  return true;
}

}  // namespace game
