// Random bytes and pauses through the caller's key decoder: every byte comes out as at most
// one key, and once a sequence's wait is over nothing is held.
#include <cstdint>
#include <cstdlib>

#include "door/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  door::KeyDecoder d;
  int64_t now = 0;
  size_t fed = 0, keys = 0;
  auto drain = [&] {
    while (d.Ready()) {
      const door::CallerKey k = d.Take();
      const std::string text = door::CallerKeyText(k);
      if (text.size() > 1) std::abort();
      ++keys;
    }
  };
  for (size_t i = 0; i < size; ++i) {
    // 0xFE and the byte after it: a pause of that many tens of milliseconds.
    if (data[i] == 0xFE && i + 1 < size) {
      now += int64_t{data[++i]} * 10;
      d.Tick(now);
    } else {
      d.Feed(data[i], now);
      ++fed;
    }
    drain();
  }
  d.Tick(now + door::KeyDecoder::kEscWaitMs);
  drain();
  if (d.Holding() || keys > fed) std::abort();
  return 0;
}
