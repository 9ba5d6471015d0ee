// The stranger in the pit area and his investment.
#include <cctype>
#include <string>

#include "base/numbers.h"
#include "game/deal_rules.h"
#include "game/format.h"
#include "game/game.h"

namespace game {

namespace {

// PlainMoney brings whole dollars with a leading blank, so 10000 reads " 10000.00" and needs no
// space after a label; the cents are fixed text.
std::string Money(double m) { return PlainMoney(m) + ".00"; }

// Enter alone counts as yes.
bool AskYes(door::Door& door) {
  // The field takes one key, with Y as its default answer.
  std::string a = door.InputField(1, 12, 0, "", "", "Y");
  // Bytes above 127 can be negative as char, which toupper does not accept, hence the cast. Keys
  // other than Y, y and Enter mean no.
  return a.empty() || std::toupper(static_cast<unsigned char>(a[0])) == 'Y';
}

// The two lines of each story, 1 to 5; the amount follows the second.
struct StoryLines {
  const char* first;
  const char* second;
};

// Indexed by pick - 1, so the order must follow the switch in TellDeal: the second and fourth
// entries tell of losses, the rest of gains.
constexpr StoryLines kStories[kDealStories] = {
    {"  You invested with the stranger and found out that it WASN'T a Hoax as",
     "             you thought it might be!  It paid you"},
    {" You invested with the stranger and found out that it WAS a Hoax as you",
     "             thought it might be!  It COST you"},
    {"  Days go by and you tend to think that you were taken by this stranger",
     "  then suddenly a check is in the mail!  That GAMBLE PAID OFF"},
    {"  You watch America's Most Wanted and see this person is amongst the 10 ",
     "             MOST WANTED in your state!  You LOST"},
    {"  The Person that you met was Horace Bankwell and the deal he offered you  ",
     "              PAYS off!  This deal was worth"},
};

}  // namespace

// Two questions guard the deal: whether to listen, then whether to pay. A no to either leaves the
// cash alone, and both ways end in the save and the background picture at the bottom.
void Game::StrangersDeal() {
  platform::Random& rnd = *door.Platform().random;
  // The caller's record as the league session holds it; the deal changes it through the session.
  const league::PlayerRecord& player = league_.Player();
  // A copy, because player refers to the live record and the summary still needs the balance from
  // before the deal.
  const double start = player.cash;

  door.ClearScreen();
  door.DrawBox(5, 5, 10, 75, " HZB Corporate HDQTRS ", " International ", 1, 7, 8, 0, 10);
  door.PrintAt(7, 7, "..a man walks up to you in the pit area and says...'I would like to", 7, 0);
  door.PrintAt(8, 10, "proposition you with a DEAL?'      ...Do you go for it?  (|WY|w/n)", 7, 0);
  door.Locate(8, 73);
  if (AskYes(door)) {
    door.DrawBox(5, 5, 10, 75, " SPARKLIN' Diamonds ", " Investors Inc. ", 1, 4, 12, 0, 14);
    // Drawn here because the second question already quotes its cost; a no there simply drops the
    // story.
    const DealStory story = TellDeal(start, rnd);
    const StoryLines& lines = kStories[story.pick - 1];
    // Story 4 takes the cost and all that is left: 700 loses 100 and then 600, which leaves
    // nothing. The other stories print an empty line.
    const std::string closing =
        story.pick == 4 ? "Gotta watch who ya DEAL with!  Yer BRoKe!  See ya tomorrow!" : "";

    door.PrintAt(7, 12,
                 "It will cost you|G" + Money(story.cost) + "|w to see what it is that he has ", 7,
                 0);
    door.PrintAt(8, 12, "to Offer?   Do you pay? (|WY|w/n) ", 7, 0);
    door.PrintAt(11, 5, Blanks(74), 0, 0);
    door.Locate(8, 42);
    if (AskYes(door)) {
      door.DrawBox(5, 2, 10, 78, " SPARKLIN' Diamonds ", " Incorporated ", 1, 9, 15, 0, 13);
      // Stored before the summary: a hang-up at its key must not lose the deal or leave debt.
      league_.Change([&](league::PlayerRecord& p) { p.cash = DealCash(p.cash, story); });
      const int colour = story.loss ? 12 : 15;
      door.PrintAt(7, 4, lines.first, colour, 0);
      door.PrintAt(8, 4, std::string(lines.second) + Money(story.amount) + "!", colour, 0);
      SavePlayer();

      door.PrintAt(12, 4, "Starting Balance :" + Money(start), 10, 0);
      if (story.loss) {
        door.PrintAt(13, 4, "Cost of Investing:|R" + Money(story.cost), 15, 0);
        door.PrintAt(14, 4, "Investment Loss  :" + Money(story.amount), 12, 0);
      } else {
        door.PrintAt(13, 4, "Cost of Investing:|R" + Money(story.cost), 10, 0);
        door.PrintAt(14, 4, "Investment Gain  :|W" + Money(story.amount), 10, 0);
      }
      // Read from the record after the change, not worked out from the lines above: 700 less a
      // cost of 100 and a loss of 650 shows 0, not -50.
      door.PrintAt(16, 4, "Cash Remaining   :" + Money(player.cash), 10, 0);
      door.PrintAt(20, 10, closing, 14, 0);
      door.Locate(15, 1);
      // Only holds the summary until the caller answers; the key itself is ignored.
      door.InputField(1, 0, 0, "", "", "Y");
    }
  }

  SavePlayer();
  door.Locate(1, 1);
  std::string background = "VELM3.ANS";
  door.ShowAnsi(background);
}

}  // namespace game
