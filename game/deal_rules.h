// The rules of the stranger's deal: what hearing his offer costs, the story he tells and what it
// pays or takes. Nothing here draws or stores: the deal's screen (deal.cpp) does.
#pragma once

#include "platform/random.h"

namespace game {

inline constexpr int kDealStories = 5;

struct DealStory {
  int pick = 1;       // 1 to kDealStories
  bool loss = false;  // 2 and 4 take money, the others pay
  double cost = 0;    // hearing the offer: a seventh of the cash
  double amount = 0;  // the gain or the loss
};

// The story from the cash at the start, drawn before the caller decides to pay, as the
// stranger has it ready: one draw for the pick, and one for the amount of every story but 4,
// which takes everything the cost leaves.
DealStory TellDeal(double cash, platform::Random& rnd);

// The cash once the caller paid to hear it: the cost and the loss taken, or the gain added;
// never below 0.
double DealCash(double cash, const DealStory& story);

}  // namespace game
