/*
 * Draws the stranger's story and its sums from the cash, then works out the cash that remains once
 * the caller has paid.
 */
#include "game/deal_rules.h"

#include <algorithm>
#include <cmath>

namespace game {

DealStory TellDeal(double cash, platform::Random& rnd) {
  DealStory story;
  story.cost = cash / 7;
  // A draw of 0.5 gives floor(2.5) + 1, story 3; the clamp keeps the pick within the table.
  story.pick =
      std::clamp(static_cast<int>(std::floor(rnd.Rnd() * kDealStories)) + 1, 1, kDealStories);
  switch (story.pick) {
    case 1:
      story.amount = std::floor(rnd.Rnd() * cash) + 1;
      break;
    case 2:
      story.loss = true;
      story.amount = std::floor(rnd.Rnd() * cash) + 1;
      break;
    case 3:
      story.amount = std::floor(rnd.Rnd() * 75000) + 1;
      break;
    case 4:
      story.loss = true;
      story.amount = cash - story.cost;
      break;
    default:
      story.amount = std::floor(rnd.Rnd() * 200000) + 1;
      break;
  }
  return story;
}

double DealCash(double cash, const DealStory& story) {
  const double after =
      story.loss ? cash - story.cost - story.amount : cash - story.cost + story.amount;
  // Story 2 can overdraw: 700 less a cost of 100 and a loss of 700 is -100, returned as 0.
  return after <= 0 ? 0 : after;
}

}  // namespace game
