// Finding out whether the caller's terminal speaks UTF-8: a character one column wide in
// UTF-8 and two in any 8-bit charset, then a cursor-position request; the column the terminal
// reports tells which (the caller's side reads the answer). The cells written are blanked
// again at once.
#include <string>
#include <string_view>

#include "door/door.h"

namespace door {

namespace {

constexpr int64_t kProbeWaitMs = 1000;
// From column 1: U+00E9 as UTF-8, then "where is the cursor?".
constexpr std::string_view kProbe = "\r\xC3\xA9\x1b[6n";
constexpr std::string_view kErase = "\r  \r";

}  // namespace

void Door::ProbeCharset() {
  line_->SerialSendString(kProbe);
  caller_.AskCharset();
  const int64_t until = NowMs() + kProbeWaitMs;
  for (;;) {
    std::string got;
    for (size_t room = caller_.AnswerRoom(); got.size() < room && line_->SerialCharsWaiting() > 0;)
      got += static_cast<char>(line_->SerialReadChar());
    caller_.Feed(got);
    // Keys typed meanwhile are kept for the game; past the cap no answer can be found.
    if (!caller_.AwaitingAnswer()) break;
    if (NowMs() >= until || line_->SerialCarrierLost() || platform_.system->HangupRequested())
      break;
    WaitForEvent(until, false);
  }
  line_->SerialSendString(kErase);
  // The caller's cursor is back in column 1 of whatever row it was on.
  output_.CursorLost();
  // Without an answer, a telnet client's terminal type that names UTF-8 is believed.
  if (caller_.EndCharsetQuestion(line_->Terminal().type)) {
    settings.Utf8 = true;
    line_->SetUtf8(true);
  }
}

}  // namespace door
