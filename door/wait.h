// The moments the door's one wait wakes up for, besides a key or a hang-up.
//
// GetKey blocks in a single wait on the caller's line, the sysop's keyboard and the hang-up
// signals until the nearest of these (at most a second ahead). They are gathered from the
// parts before each wait; whichever part gives a moment must have it acted on in GetKey once
// it is due (moved on or gone): a moment left in the past makes every wait return at once.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace door {

enum class Deadline : uint8_t {
  Minute,       // the next minute to charge
  Silence,      // the moment the silence reaches the inactivity limit
  EscKey,       // a caller's ESC waiting to be told from the start of a key's sequence
  WarningDown,  // a warning on the caller's screen has been up long enough
  IdleWarning,  // ten seconds before silence ends the session
  kCount
};

class Deadlines {
 public:
  static constexpr int64_t kNever = INT64_MAX;

  void Set(Deadline which, int64_t atMs) { at_[Index(which)] = atMs; }
  void Clear(Deadline which) { at_[Index(which)] = kNever; }
  int64_t At(Deadline which) const { return at_[Index(which)]; }
  bool Due(Deadline which, int64_t nowMs) const { return At(which) <= nowMs; }
  int64_t Nearest() const { return *std::min_element(at_.begin(), at_.end()); }

 private:
  static constexpr size_t Index(Deadline d) { return static_cast<size_t>(d); }
  std::array<int64_t, static_cast<size_t>(Deadline::kCount)> at_ = [] {
    std::array<int64_t, static_cast<size_t>(Deadline::kCount)> a{};
    a.fill(kNever);
    return a;
  }();
};

}  // namespace door
