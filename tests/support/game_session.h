// The real binary in a scratch folder that holds the shipped art besides the drop file and the
// configuration file, with a wait that shows the caller's screen when the text never comes.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "support/session_runner.h"

namespace fakes {

class GameSession : public SessionRunner {
 public:
  static constexpr int kWait = 8000;  // generous for the sanitizer build

  GameSession() {
    for (const char* name : kShippedArt) WriteFile(name, ShippedArt(name));
  }
  ::testing::AssertionResult See(std::string_view text, int ms = kWait) {
    if (WaitFor(text, ms)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "never showed \"" << text << "\"; screen:\n"
                                         << screen().Dump() << "\nstderr: " << errors();
  }
};

}  // namespace fakes
