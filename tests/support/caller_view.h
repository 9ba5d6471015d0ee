// What the caller saw, read back from the bytes a door sent through an independent terminal.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "support/vterm_screen.h"

namespace fakes {

// The caller's screen after the bytes.
inline std::unique_ptr<VtermScreen> ScreenOf(std::string_view bytes) {
  auto s = std::make_unique<VtermScreen>();
  s->Feed(bytes);
  return s;
}

// The caller's screen just before the first clear that follows text.
inline std::unique_ptr<VtermScreen> ScreenAt(std::string_view sent, std::string_view text) {
  size_t at = sent.find(text);
  EXPECT_NE(at, std::string_view::npos) << "never sent: " << text;
  return ScreenOf(sent.substr(0, sent.find("\x1b[2J", at == std::string_view::npos ? 0 : at)));
}

}  // namespace fakes
