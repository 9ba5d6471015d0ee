#include "game/format.h"

#include "base/numbers.h"

namespace game {

std::string PlainMoney(double money) { return base::PlainNum(base::WholeDollars(money)); }

std::string TrimMoney(double money) { return base::TrimNum(base::WholeDollars(money)); }

std::string BulletinMoney(double money) {
  constexpr std::size_t kWidth = 19;
  int64_t whole = base::WholeDollars(money);
  // Negate through unsigned so the lowest value cannot overflow.
  uint64_t magnitude = whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
  std::string digits = std::to_string(magnitude);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  std::string text = (whole < 0 ? "-$" : "$") + grouped;
  if (text.size() > kWidth) return "%" + text;
  return Blanks(static_cast<int>(kWidth - text.size())) + text;
}

std::string Blanks(int n) { return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : ""; }

}  // namespace game
