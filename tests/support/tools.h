// Outside tools the tests use (tmux, binkd, libfaketime, python3, chromium), and what a test
// does when one is missing: the test command installs them all and sets TALVO_REQUIRE_TOOLS, so
// there a missing tool fails the test with a line naming it; on a developer's machine without
// it the test is skipped.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace fakes {

// A CI that says so (CI=true).
inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// True where every tool must be there: TALVO_REQUIRE_TOOLS set to anything but "" or "0", or a
// CI.
inline bool ToolsRequired() {
  const char* want = std::getenv("TALVO_REQUIRE_TOOLS");
  return (want != nullptr && *want != '\0' && std::string_view(want) != "0") || InCi();
}

// The line a missing tool fails or skips with.
inline std::string MissingTool(std::string_view what) {
  std::string line = std::string(what) + " is missing";
  if (ToolsRequired()) line += " (this run requires every tool: scripts/deps.sh installs it)";
  return line;
}

// A tool the test needs: path is where it was found, empty when it was not.
#define REQUIRE_TOOL(path, what)                                          \
  do {                                                                    \
    if (std::string_view(path).empty()) {                                 \
      if (::fakes::ToolsRequired()) FAIL() << ::fakes::MissingTool(what); \
      GTEST_SKIP() << ::fakes::MissingTool(what);                         \
    }                                                                     \
  } while (0)

// The first of the paths that is an executable file; empty when none is.
inline std::string Found(std::initializer_list<const char*> paths) {
  for (const char* p : paths)
    if (access(p, X_OK) == 0) return p;
  return {};
}

// The first of the paths that exists; empty when none does.
inline std::string FoundFile(std::initializer_list<const char*> paths) {
  for (const char* p : paths)
    if (std::filesystem::exists(p)) return p;
  return {};
}

// Where Debian installs them.
inline std::string TmuxProgram() { return Found({"/usr/bin/tmux"}); }
// libfaketime, preloaded directly (not through the faketime wrapper, whose semaphores a
// killed run leaves behind to trip a later process of the same pid).
inline std::string FakeTimeLibrary() {
  return FoundFile({"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                    "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                    "/usr/lib/faketime/libfaketime.so.1"});
}

}  // namespace fakes
