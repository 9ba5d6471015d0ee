// The parts store: motor grades, tires, weight plates and nitro.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

#include "base/numbers.h"
#include "game/format.h"
#include "game/game.h"
#include "game/store_rules.h"

namespace game {

namespace {

constexpr int kPauseMs = 1000;

// Each name is 19 characters long, trailing blanks included, so that after an upgrade the new one
// covers the old: "(Computerized)" needs its blanks to wipe the end of "(Home Made Motor)". A
// grade outside 1 to 5 gives an empty string and wipes nothing.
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

// The set-up panel and the offers, drawn afresh every round of the store.
void ShowShelf(door::Door& door, const league::PlayerRecord& player, const GameState& state,
               const league::Dates& dates) {
  const int grade = player.motor_grade;
  door.PrintAt(4, 17, "-=-=-=-=-=-=|C*|M Your Tractor Set-Up|C *|c=-=-=-=-=-=-=-", 3, 0);
  door.PrintAt(6, 15,
               "Current Torque Level Pulling Motor -|R" + base::PlainNum(grade) + "|C" +
                   std::string(GradeName(grade)),
               14, 0);
  // A tread of 1 or less counts as bald. The blanks after the percent sign in the other branch
  // wipe the longer "NO TREADS" text once new tires are on.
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

  const std::string date = state.month_name + " " + dates.day_text + ", " + dates.year_text;
  // Measured without the colour codes, since a code such as |C takes two characters in the string
  // but no column on screen. The fixed parts are 30 and 16 characters; with a date of 11 the line
  // is 57 long and starts at column 40 - 28 = 12. The printed line and these two literals must
  // change together.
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
  // The blanks clear what an earlier choice left on row 21; PitStop then puts the input field at
  // column 15, just past the prompt.
  door.PrintAt(21, 7, "Choose:" + Blanks(52), 7, 0);
  if (state.plates_sold_out)
    door.PrintAt(15, 7,
                 "|W{|R3|W}|w 1 Ton. Weight Plates      |G$|R Out of Stock! |w (1) w/suspension)",
                 7, 0);
  else
    door.PrintAt(15, 7,
                 "|W{|R3|W}|w 1 Ton. Weight Plates      |G$|R " + TrimMoney(state.plate_price) +
                     ".00 |w (1) w/suspension)",
                 7, 0);
  // EndRun leaves nitro_units as they are, so pulling does not bring the fluid back into stock.
  if (state.nitro_units == kNitroStock)
    door.PrintAt(16, 7, "|W{|R4|W}|w NITRAX-NITRO Fluid        |G$|R Out of Stock!             ", 7,
                 0);
  else
    door.PrintAt(16, 7,
                 "|W{|R4|W}|w NITRAX-NITRO Fluid        |G$|R " + TrimMoney(state.nitro_price) +
                     ".00 |w per Service.",
                 7, 0);
  door.PrintAt(17, 7, "|W{|YQ|W}|w Quit back to Competition!" + Blanks(34), 7, 0);
}

// The bill for plates bought, and the caller's Enter to close it.
void ShowPlateBill(door::Door& door, const PlateSale& sale, double platePrice) {
  const std::string n = base::PlainNum(sale.plates);
  const std::string price = TrimMoney(platePrice);
  const std::string cost = TrimMoney(sale.cost);
  // Each case wipes just the rows it used. For kAll and kTooMany that includes row 19, where
  // BuyPlates has put a remark before the call; kFewer has none, so it leaves row 19 alone.
  switch (sale.kind) {
    case PlateCase::kAll:
      door.PrintAt(20, 7, " Final Cost  :|Y " + n + "|G @ $" + price + ".00|Y =|G $" + cost + ".00",
                   10, 0);
      door.WaitEnter("", 0, 0, 23, 78);
      door.PrintAt(19, 7, Blanks(67), 0, 0);
      door.PrintAt(20, 7, Blanks(66), 0, 0);
      break;
    case PlateCase::kTooMany:
      door.PrintAt(20, 8, "Final Cost  :|Y " + n + "|G @ $" + price + ".00|Y =|G $" + cost + ".00",
                   10, 0);
      door.PrintAt(21, 35, "Hit Enter! ", 11, 0);
      door.WaitEnter("", 0, 0, 23, 78);
      door.PrintAt(19, 7, Blanks(60), 0, 0);
      door.PrintAt(20, 7, Blanks(59), 0, 0);
      door.PrintAt(21, 35, Blanks(11), 11, 0);
      break;
    case PlateCase::kFewer:
      door.PrintAt(20, 8, "Final Cost:|R " + n + " @|G $" + price + ".00 =|G $" + cost + ".00", 10,
                   0);
      door.PrintAt(21, 35, "Hit Enter! ", 11, 0);
      door.WaitEnter("", 0, 0, 23, 78);
      door.PrintAt(20, 8, Blanks(55), 0, 0);
      door.PrintAt(21, 35, Blanks(11), 0, 0);
      break;
  }
}

}  // namespace

void Game::PitStop() {
  // The caller's record as the league session holds it; purchases change it through the session.
  const league::PlayerRecord& player = league_.Player();
  // A negative count would hand out extra runs: StartRun adds 1 and takes the result from 10, so
  // -3 would become -2 and leave 12 pulls. Raised to 1 here, the next counted run makes it 2 and
  // leaves 8.
  if (player.runs_today < 0) league_.Change([](league::PlayerRecord& p) { p.runs_today = 1; });
  door.DrawBox(2, 5, 22, 75, " Pit Stop ", " Parts Store ", 1, 9, 15, 0, 14);

  const bool author = IsAuthor();
  // Each round repaints the shelf first, so the Buy methods need only clear their own messages and
  // can leave new prices, stock and cash to the next ShowShelf. An answer that matches nothing
  // just starts another round; only Q leaves.
  for (;;) {
    ShowShelf(door, player, state, league_.DateValues());
    door.Locate(21, 15);
    // The built-in names type unseen.
    const std::string choice = UpperAscii(door.InputField(1, author ? 0 : 10, 0, "", "", "Y"));

    if (choice == "1") {
      BuyMotor();
    } else if (choice == "2") {
      BuyTires();
    } else if (choice == "3") {
      BuyPlates();
    } else if (choice == "4") {
      BuyNitro();
    }

    if (author && choice == "+") AuthorsKey();
    if (choice == "Q") break;
  }

  door.Locate(1, 1);
  std::string background = "VELM3.ANS";
  door.ShowAnsi(background);
}

// SellMotor hands back an outcome and a finished record; the session's record changes only in the
// kSold branch. That branch replaces the whole record, so a change made between SellMotor and
// Change would be lost. Unlike tires and nitro, a motor sale leaves the session state as it was.
void Game::BuyMotor() {
  const league::PlayerRecord& player = league_.Player();
  const Purchase buy = SellMotor(player, state);
  switch (buy.sale) {
    case Sale::kNoMore:
      door.PrintAt(20, 7, "You got the TOP PULLING MOTOR that we make already! ", 12, 0);
      MessagePause(door);
      door.PrintAt(20, 7, Blanks(59), 0, 0);
      break;
    case Sale::kSold:
      league_.Change([&](league::PlayerRecord& p) { p = buy.record; });
      SavePlayer();  // paid: stored at once
      // player refers to the session's record, so after Change it reads the new grade and cash.
      door.PrintAt(6, 15,
                   "Current Torque Level Pulling Motor -|R" + base::PlainNum(player.motor_grade) +
                       "|c" + std::string(GradeName(player.motor_grade)),
                   14, 0);
      door.PrintAt(22, 30, CashLine(player.cash), 12, 0);
      break;
    case Sale::kShort:
      door.PrintAt(22, 30, CashLine(player.cash), 12, 0);
      door.PrintAt(20, 7, "Not enough greenbacks Jack! ", 12, 0);
      MessagePause(door);
      door.PrintAt(20, 7, Blanks(59), 0, 0);
      break;
  }
}

// Any result but kSold is answered as too little cash; tires have no sold-out message.
void Game::BuyTires() {
  const Purchase buy = SellTires(league_.Player(), state);
  if (buy.sale != Sale::kSold) {
    door.PrintAt(20, 7, "Not enough moolah... Gramps!              ", 3, 0);
    MessagePause(door);
    door.PrintAt(20, 7, Blanks(60), 0, 0);
    return;
  }
  league_.Change([&](league::PlayerRecord& p) { p = buy.record; });
  // The cash is in the record and the tread in the state, so both halves of the sale must be taken
  // over. This also has to come before TiresLine below, which prints the price as the sale leaves
  // it.
  state = buy.state;
  SavePlayer();
  door.PrintAt(14, 7, TiresLine(state.tire_price), 7, 0);
  door.PrintAt(19, 7, "Good Tread on these bad boys!", 10, 0);
  // EndRun takes 10 points of tread a run and a day has 10 runs, so a tread of 100 would be down
  // to 0 after a full day.
  door.PrintAt(20, 7, "But usually only last for one (1) day of Competition!       ", 10, 0);
  MessagePause(door);
  door.PrintAt(19, 7, Blanks(60), 0, 0);
  door.PrintAt(20, 7, Blanks(60), 0, 0);
}

// Running out of stock waits for Enter, while too little cash gets a timed message. A sale prints
// nothing here: the shelf drawn next shows the new potential and cash.
void Game::BuyNitro() {
  const Purchase buy = SellNitro(league_.Player(), state);
  switch (buy.sale) {
    case Sale::kNoMore:
      door.PrintAt(21, 7, Blanks(60), 0, 0);
      door.PrintAt(20, 7, "       No More NITRO!  -  NITRAX IMPORTERS ON STRIKE!       ", 12, 0);
      door.PrintAt(21, 35, "Hit Enter! ", 11, 0);
      door.WaitEnter("", 0, 0, 23, 78);
      door.PrintAt(20, 7, Blanks(60), 0, 0);
      door.PrintAt(21, 35, Blanks(11), 0, 0);
      break;
    case Sale::kSold:
      league_.Change([&](league::PlayerRecord& p) { p = buy.record; });
      state = buy.state;
      SavePlayer();
      break;
    case Sale::kShort:
      door.PrintAt(20, 7, "Not enough Cash... Dirt Merchant!!!!  ", 12, 0);
      MessagePause(door);
      door.PrintAt(20, 7, Blanks(38), 12, 0);
      break;
  }
}

// Buying plates goes in three steps: OfferPlates sets the limit for this turn, the caller types a
// number, and SellPlates turns number and limit into a sale. Leaving at any step before Change
// costs nothing.
void Game::BuyPlates() {
  door.PrintAt(21, 7, Blanks(60), 0, 0);
  const PlateOffer offer = OfferPlates(league_.Player().cash, state);
  if (offer.sold_out) {
    // Kept in the session state, so the next ShowShelf lists the plates as out of stock.
    state.plates_sold_out = true;
    door.PrintAt(18, 7, "               W A R N I N G  -  O V E R L O A D !!!", 12, 0);
    MessagePause(door);
    door.PrintAt(18, 7, Blanks(60), 0, 0);
    return;
  }
  if (offer.max <= 0) {
    door.PrintAt(20, 7, "Yo... Dude!  No Greens...No Beans... Know what I means? ", 12, 0);
    MessagePause(door);
    door.PrintAt(20, 7, Blanks(63), 0, 0);
    return;
  }

  door.PrintAt(20, 7,
               " Maximum Plates allowable to purchased this turn =|R" + base::PlainNum(offer.max),
               15, 0);
  door.PrintAt(21, 7, " How Many? ", 7, 0);
  const std::string entry = door.InputField(2, 10, 0, "", "", "Y");
  door.PrintAt(20, 7, Blanks(60), 0, 0);
  door.PrintAt(21, 7, Blanks(60), 0, 0);

  const std::optional<PlateSale> sale =
      SellPlates(base::Number32(entry), offer.max, league_.Player(), state);
  if (!sale) return;
  // The remark on row 19 stays up while the bill is read; ShowPlateBill clears it after Enter.
  if (sale->kind == PlateCase::kAll)
    door.PrintAt(19, 7, " Thanx fer the bis... bro!", 12, 0);
  else if (sale->kind == PlateCase::kTooMany)
    door.PrintAt(19, 8, "Insufficient Funds!!!! - Reducing your amount of Plates! ", 12, 0);
  league_.Change([&](league::PlayerRecord& p) { p = sale->record; });
  state = sale->state;
  SavePlayer();  // paid: stored before the bill is shown

  ShowPlateBill(door, *sale, state.plate_price);
}

}  // namespace game
