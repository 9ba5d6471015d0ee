// Pipe colour codes: "|" and a letter selects a foreground; the rest is sent as it stands.
#include <string_view>

#include "door/door.h"

namespace door {

namespace {

// The foreground of a code letter, or -1. Case matters, and there is no code for black.
int CodeColour(char letter) {
  constexpr std::string_view kLetters = "bgcrmywLBGCRMYW";
  const auto at = kLetters.find(letter);
  return at == std::string_view::npos ? -1 : static_cast<int>(at) + 1;
}

}  // namespace

void Door::SendPipeText(std::string_view text) {
  std::string_view rest = text;
  for (;;) {
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos) {
      SendText(rest);
      return;
    }
    // The piece before the bar goes out even when empty, keeping the order of calls.
    SendText(rest.substr(0, bar));
    const int fg = bar + 1 < rest.size() ? CodeColour(rest[bar + 1]) : -1;
    if (fg >= 0) {
      // The background stays the renderer's, blink bit included.
      SetColor(fg, LocalAttr() / 16);
      rest.remove_prefix(bar + 2);
    } else {
      // Not a code: the bar is plain, and the next character is looked at again.
      SendText("|");
      rest.remove_prefix(bar + 1);
    }
  }
}

}  // namespace door
