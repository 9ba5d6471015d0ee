// The parts store: motor grades, tires, weight plates and nitro.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

#include "base/numbers.h"
#include "game/format.h"
#include "game/game.h"

namespace game {

namespace {

constexpr int kTopGrade = 5;
constexpr int kPlateLimit = 10;
constexpr int kNitroStock = 10;
constexpr int kPauseMs = 1000;

std::string_view GradeName(int grade) {
  switch (grade) {
    case 1:
      return " (Home Made Motor) ";
    case 2:
      return " (Computerized)    ";
    case 3:
      return " (Standard Thrust) ";
    case 4:
      return " (Industrialized)  ";
    case 5:
      return " (Precision Plus+) ";
    default:
      return "";
  }
}

// A message the caller reads for a second. What he typed before it is dropped, so a flood of
// keys cannot queue minutes of these.
void MessagePause(door::Door& door) {
  door.DropTypeAhead();
  door.Pause(kPauseMs);
}

std::string CashLine(double cash) { return " Available Cash:|G $ " + TrimMoney(cash) + ".00 "; }

std::string TiresLine(double price) {
  return "|W{|R2|W}|w 2 Super Snob Knobby Tires |G$|R " + TrimMoney(price) + ".00 |w (2 rear)";
}

}  // namespace

void Game::PitStop() {
  // The caller's record as the league session holds it; purchases change it through the session.
  const league::PlayerRecord& player = league_.Player();
  if (player.runs_today < 0) league_.Change([](league::PlayerRecord& p) { p.runs_today = 1; });
  door.DrawBox(2, 5, 22, 75, " Pit Stop ", " Parts Store ", 1, 9, 15, 0, 14);

  const bool author = IsAuthor();
  for (;;) {
    const int grade = player.motor_grade;

    door.PrintAt(4, 17, "-=-=-=-=-=-=|C*|M Your Tractor Set-Up|C *|c=-=-=-=-=-=-=-", 3, 0);
    door.PrintAt(6, 15,
                 "Current Torque Level Pulling Motor -|R" + base::PlainNum(grade) + "|C" +
                     std::string(GradeName(grade)),
                 14, 0);
    if (state.tire_tread <= 1)
      door.PrintAt(7, 15, "Current Rear Tire Status           -|R NO TREADS at all! ", 14, 0);
    else
      door.PrintAt(7, 15,
                   "Current Rear Tire Status           -|R " + base::TrimNum(state.tire_tread) +
                       "|c  %           ",
                   14, 0);
    door.PrintAt(
        8, 15,
        "Current Nitro/Nitrax Potential     -|R " + base::TrimNum(state.nitro_potential) + "|c  %",
        14, 0);
    door.PrintAt(
        9, 15,
        "Current Tractor Weight             -|R " + base::TrimNum(player.weight_tons) + "|c Tons.",
        14, 0);

    const league::Dates& dates = league_.DateValues();
    const std::string date = state.month_name + " " + dates.day_text + ", " + dates.year_text;
    const int dateLength =
        static_cast<int>(std::string_view("-=-=-=-=-=-=* On Sale Today - ").size() + date.size() +
                         std::string_view(" *=-=-=-=-=-=-=-").size());
    door.PrintAt(11, 40 - dateLength / 2,
                 "-=-=-=-=-=-=|C* On Sale Today - |M" + date + "|C *|c=-=-=-=-=-=-=-", 3, 0);

    if (grade >= kTopGrade) {
      door.PrintAt(13, 7, "|W{|R1|W}|w Higher Grade Pull'n Motor |G$|R N/A until sometime in '94 !",
                   7, 0);
      door.PrintAt(19, 7, Blanks(59), 0, 0);
    } else {
      door.PrintAt(13, 7,
                   "|W{|R1|W}|w Higher Grade Pull'n Motor |G$|R " +
                       TrimMoney(player.next_motor_price) + ".00|c" +
                       std::string(GradeName(grade + 1)),
                   7, 0);
      door.PrintAt(19, 7, Blanks(63), 0, 0);
    }
    door.PrintAt(22, 30, CashLine(player.cash), 12, 0);
    door.PrintAt(14, 7, TiresLine(state.tire_price), 7, 0);
    door.PrintAt(21, 7, "Choose:" + Blanks(52), 7, 0);
    if (plates_sold_out == 1)
      door.PrintAt(15, 7,
                   "|W{|R3|W}|w 1 Ton. Weight Plates      |G$|R Out of Stock! |w (1) w/suspension)",
                   7, 0);
    else
      door.PrintAt(15, 7,
                   "|W{|R3|W}|w 1 Ton. Weight Plates      |G$|R " + TrimMoney(state.plate_price) +
                       ".00 |w (1) w/suspension)",
                   7, 0);
    if (state.nitro_units == kNitroStock)
      door.PrintAt(16, 7, "|W{|R4|W}|w NITRAX-NITRO Fluid        |G$|R Out of Stock!             ",
                   7, 0);
    else
      door.PrintAt(16, 7,
                   "|W{|R4|W}|w NITRAX-NITRO Fluid        |G$|R " + TrimMoney(state.nitro_price) +
                       ".00 |w per Service.",
                   7, 0);
    door.PrintAt(17, 7, "|W{|YQ|W}|w Quit back to Competition!" + Blanks(34), 7, 0);

    door.Locate(21, 15);
    // The built-in names type unseen.
    const std::string choice = UpperAscii(door.InputField(1, author ? 0 : 10, 0, "", "", "Y"));

    if (choice == "1") {
      if (player.cash - player.next_motor_price > 0 && grade >= kTopGrade) {
        door.PrintAt(20, 7, "You got the TOP PULLING MOTOR that we make already! ", 12, 0);
        MessagePause(door);
        door.PrintAt(20, 7, Blanks(59), 0, 0);
      } else if (player.cash - player.next_motor_price > 0) {
        const double price = player.next_motor_price;
        league_.Change([&](league::PlayerRecord& p) {
          p.next_motor_price = p.cash * 2 + state.cash_sixth;
          p.cash -= price;
          p.motor_grade = base::Sat16(static_cast<int64_t>(p.motor_grade) + 1);
        });
        SavePlayer();  // paid: stored at once
        door.PrintAt(6, 15,
                     "Current Torque Level Pulling Motor -|R" + base::PlainNum(player.motor_grade) +
                         "|c" + std::string(GradeName(player.motor_grade)),
                     14, 0);
        door.PrintAt(22, 30, CashLine(player.cash), 12, 0);
      } else {
        door.PrintAt(22, 30, CashLine(player.cash), 12, 0);
        door.PrintAt(20, 7, "Not enough greenbacks Jack! ", 12, 0);
        MessagePause(door);
        door.PrintAt(20, 7, Blanks(59), 0, 0);
      }
    } else if (choice == "2") {
      if (player.cash >= state.tire_price) {
        league_.Change([&](league::PlayerRecord& p) { p.cash -= state.tire_price; });
        state.tire_price *= 2;
        state.tire_grip = 10;
        state.tire_tread = 100;
        SavePlayer();
        door.PrintAt(14, 7, TiresLine(state.tire_price), 7, 0);
        door.PrintAt(19, 7, "Good Tread on these bad boys!", 10, 0);
        door.PrintAt(20, 7, "But usually only last for one (1) day of Competition!       ", 10, 0);
        MessagePause(door);
        door.PrintAt(19, 7, Blanks(60), 0, 0);
        door.PrintAt(20, 7, Blanks(60), 0, 0);
      } else {
        door.PrintAt(20, 7, "Not enough moolah... Gramps!              ", 3, 0);
        MessagePause(door);
        door.PrintAt(20, 7, Blanks(60), 0, 0);
      }
    } else if (choice == "3") {
      BuyPlates();
    } else if (choice == "4") {
      if (state.nitro_units == kNitroStock) {
        door.PrintAt(21, 7, Blanks(60), 0, 0);
        door.PrintAt(20, 7, "       No More NITRO!  -  NITRAX IMPORTERS ON STRIKE!       ", 12, 0);
        door.PrintAt(21, 35, "Hit Enter! ", 11, 0);
        door.WaitEnter("", 0, 0, 23, 78);
        door.PrintAt(20, 7, Blanks(60), 0, 0);
        door.PrintAt(21, 35, Blanks(11), 0, 0);
      } else if (player.cash >= state.nitro_price) {
        league_.Change([&](league::PlayerRecord& p) { p.cash -= state.nitro_price; });
        state.nitro_price = state.nitro_price * 2 + state.cash_sixth;
        ++state.nitro_units;
        state.nitro_potential = 10 * state.nitro_units;
        SavePlayer();
      } else {
        door.PrintAt(20, 7, "Not enough Cash... Dirt Merchant!!!!  ", 12, 0);
        MessagePause(door);
        door.PrintAt(20, 7, Blanks(38), 12, 0);
      }
    }

    if (author && choice == "+") AuthorsKey();
    if (choice == "Q") break;
  }

  door.Locate(1, 1);
  std::string background = "VELM3.ANS";
  door.ShowAnsi(background);
}

void Game::BuyPlates() {
  const league::PlayerRecord& player = league_.Player();
  door.PrintAt(21, 7, Blanks(60), 0, 0);
  if (plates_bought >= kPlateLimit) plates_sold_out = 1;
  if (plates_sold_out == 1) {
    door.PrintAt(18, 7, "               W A R N I N G  -  O V E R L O A D !!!", 12, 0);
    MessagePause(door);
    door.PrintAt(18, 7, Blanks(60), 0, 0);
    return;
  }

  // Compared in floating point, so a price of 0 or a huge quotient never overflows.
  const double affordable = state.plate_price > 0 ? player.cash / state.plate_price : 0;
  int32_t max = 0;
  if (affordable >= kPlateLimit) {
    max = kPlateLimit;
  } else {
    max = affordable > 0 ? static_cast<int32_t>(affordable) : 0;
    if (max <= 0) {
      door.PrintAt(20, 7, "Yo... Dude!  No Greens...No Beans... Know what I means? ", 12, 0);
      MessagePause(door);
      door.PrintAt(20, 7, Blanks(63), 0, 0);
      return;
    }
  }

  door.PrintAt(20, 7, " Maximum Plates allowable to purchased this turn =|R" + base::PlainNum(max),
               15, 0);
  door.PrintAt(21, 7, " How Many? ", 7, 0);
  const std::string entry = door.InputField(2, 10, 0, "", "", "Y");
  door.PrintAt(20, 7, Blanks(60), 0, 0);
  door.PrintAt(21, 7, Blanks(60), 0, 0);

  int32_t n = base::Number32(entry);
  if (n < 0) return;

  enum class Case { kAll, kTooMany, kFewer };
  Case kind = n == max ? Case::kAll : n > max ? Case::kTooMany : Case::kFewer;
  double cost = 0;
  switch (kind) {
    case Case::kAll:
      door.PrintAt(19, 7, " Thanx fer the bis... bro!", 12, 0);
      cost = static_cast<double>(n) * static_cast<double>(base::WholeDollars(state.plate_price));
      break;
    case Case::kTooMany:
      n = max;
      door.PrintAt(19, 8, "Insufficient Funds!!!! - Reducing your amount of Plates! ", 12, 0);
      cost = n * state.plate_price;
      break;
    case Case::kFewer:
      cost = n * state.plate_price;
      break;
  }

  plates_bought += n;
  if (plates_bought >= kPlateLimit) plates_sold_out = 1;
  league_.Change([&](league::PlayerRecord& p) {
    p.weight_tons = base::Sat16(static_cast<int64_t>(p.weight_tons) + n);
    p.cash -= cost;
  });
  SavePlayer();  // paid: stored before the bill is shown

  const std::string price = TrimMoney(state.plate_price);
  switch (kind) {
    case Case::kAll:
      door.PrintAt(20, 7,
                   " Final Cost  :|Y " + base::PlainNum(n) + "|G @ $" + price + ".00|Y =|G $" +
                       TrimMoney(cost) + ".00",
                   10, 0);
      door.WaitEnter("", 0, 0, 23, 78);
      door.PrintAt(19, 7, Blanks(67), 0, 0);
      door.PrintAt(20, 7, Blanks(66), 0, 0);
      break;
    case Case::kTooMany:
      door.PrintAt(20, 8,
                   "Final Cost  :|Y " + base::PlainNum(n) + "|G @ $" + price + ".00|Y =|G $" +
                       TrimMoney(cost) + ".00",
                   10, 0);
      door.PrintAt(21, 35, "Hit Enter! ", 11, 0);
      door.WaitEnter("", 0, 0, 23, 78);
      door.PrintAt(19, 7, Blanks(60), 0, 0);
      door.PrintAt(20, 7, Blanks(59), 0, 0);
      door.PrintAt(21, 35, Blanks(11), 11, 0);
      break;
    case Case::kFewer:
      door.PrintAt(20, 8,
                   "Final Cost:|R " + base::PlainNum(n) + " @|G $" + price + ".00 =|G $" +
                       TrimMoney(cost) + ".00",
                   10, 0);
      door.PrintAt(21, 35, "Hit Enter! ", 11, 0);
      door.WaitEnter("", 0, 0, 23, 78);
      door.PrintAt(20, 8, Blanks(55), 0, 0);
      door.PrintAt(21, 35, Blanks(11), 0, 0);
      break;
  }
}

}  // namespace game
