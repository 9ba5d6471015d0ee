// Ending the program from anywhere: unwinds to main (or to a test) with the exit status.
#pragma once

namespace door {

struct ProgramEnd {
  int status = 0;
};

[[noreturn]] inline void EndProgram(int status) { throw ProgramEnd{status}; }

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitStartupRefused = 1;

}  // namespace door
