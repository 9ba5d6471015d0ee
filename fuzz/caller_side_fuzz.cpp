// Random bytes, pauses and charset questions through the caller's side: every key is at most
// one byte, no more keys come out than bytes went in, a question waiting has looked at every
// byte, and once the line is dry past every wait nothing is held.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/caller_side.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  door::CallerSide side;
  int64_t now = 0;
  size_t fed = 0, keys = 0;
  auto check = [&](const std::string& key) {
    if (key.size() > 1) std::abort();
    if (!key.empty()) ++keys;
  };
  auto takeAll = [&](bool dry) {
    bool pressed = false;
    for (;;) {
      const std::string key = dry ? side.TakeKeyLineDry(now, pressed) : side.TakeKey(now, pressed);
      if (key.empty()) break;
      check(key);
    }
  };
  bool asking = false;
  std::string run;
  auto flush = [&] {
    if (run.empty()) return;
    // A question reads no more than its room, as the door does.
    const std::string_view bytes =
        asking ? std::string_view(run).substr(0, side.AnswerRoom()) : std::string_view(run);
    side.Feed(bytes);
    fed += bytes.size();
    run.clear();
    if (asking && side.AwaitingAnswer() && side.Unread()) std::abort();
    if (!asking) takeAll(false);
  };
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == 0xFE && i + 1 < size) {  // a pause of that many tens of milliseconds
      flush();
      now += int64_t{data[++i]} * 10;
      if (!asking) takeAll(true);
    } else if (b == 0xFD) {  // the charset question asked, or ended
      flush();
      if (asking) {
        side.EndCharsetQuestion(i % 2 ? "xterm-utf-8" : "");
        takeAll(false);
      } else {
        side.AskCharset();
      }
      asking = !asking;
    } else {
      run += static_cast<char>(b);
    }
  }
  flush();
  if (asking) side.EndCharsetQuestion("");
  takeAll(true);  // what the question held is decoded now, so its ESC waits from now
  now += door::KeyDecoder::kEscWaitMs;
  takeAll(true);
  if (side.HasInput() || side.Deadline() != door::CallerSide::kNever || keys > fed) std::abort();
  return 0;
}
