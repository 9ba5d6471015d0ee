// Finding out whether the caller's terminal speaks UTF-8: a character one column wide in
// UTF-8 and two in any 8-bit charset, then a cursor-position request; the column the terminal
// reports tells which. The cells written are blanked again at once.
#include <cctype>
#include <string>
#include <string_view>

#include "door/door.h"

namespace door {

namespace {

constexpr int64_t kProbeWaitMs = 1000;
constexpr size_t kProbeReadCap = 4096;  // what a caller may type meanwhile is kept up to this
// From column 1: U+00E9 as UTF-8, then "where is the cursor?".
constexpr std::string_view kProbe = "\r\xC3\xA9\x1b[6n";
constexpr std::string_view kErase = "\r  \r";

// A cursor-position report ESC [ row ; col R in bytes: where it starts, its length, the column.
bool FindReport(std::string_view bytes, size_t& at, size_t& length, int& col) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    size_t j = i + 2;
    auto number = [&](int& value) {
      const size_t start = j;
      value = 0;
      while (j < bytes.size() && j - start < 4 && bytes[j] >= '0' && bytes[j] <= '9')
        value = value * 10 + (bytes[j++] - '0');
      return j > start;
    };
    int row = 0, column = 0;
    if (!number(row) || j >= bytes.size() || bytes[j] != ';') continue;
    ++j;
    if (!number(column) || j >= bytes.size() || bytes[j] != 'R') continue;
    at = i;
    length = j + 1 - i;
    col = column;
    return true;
  }
  return false;
}

}  // namespace

void Door::ProbeCharset() {
  line_->SerialSendString(kProbe);
  std::string got;
  int col = 0;
  const int64_t until = NowMs() + kProbeWaitMs;
  for (;;) {
    while (got.size() < kProbeReadCap && line_->SerialCharsWaiting() > 0)
      got += static_cast<char>(line_->SerialReadChar());
    size_t at = 0, length = 0;
    if (FindReport(got, at, length, col)) {
      got.erase(at, length);
      break;
    }
    if (NowMs() >= until || line_->SerialCarrierLost() || platform_.system->HangupRequested())
      break;
    WaitForEvent(until, false);
  }
  line_->SerialSendString(kErase);
  // The caller's cursor is back in column 1 of whatever row it was on.
  cursorUnknown_ = true;
  // Keys typed meanwhile are the caller's first keys.
  lineAhead_ += got;
  // Without an answer, a telnet client's terminal type that names UTF-8 is believed.
  std::string type = line_->Terminal().type;
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool typeSaysUtf8 =
      type.find("UTF-8") != std::string::npos || type.find("UTF8") != std::string::npos;
  if (col == 2 || (col == 0 && typeSaysUtf8)) {
    settings.Utf8 = true;
    line_->SetUtf8(true);
  }
}

}  // namespace door
