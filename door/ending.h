// Ending the program from anywhere: unwinds to main (or to a test) with the exit status and
// the reason, so the game can log how a session ended and the BBS can tell from the status.
#pragma once

namespace door {

// How a session ended. The door ends it for the line, the clocks and the sysop's keys; the
// game ends every other session (quit, the judges, the king, refusals) with Normal.
enum class EndReason {
  Normal,       // the game closed the session
  Refused,      // start-up refused (bad command line, configuration or drop file)
  CarrierLost,  // hang-up, lost carrier or a stop signal
  TimeUp,       // the caller's minutes ran out
  Inactivity,   // no key for the inactivity limit
  SysopExit,    // F7
  SysopHangup,  // F9
};

// Exit statuses, for a BBS that acts on how the door ended. Every end the caller chose (and
// the sysop's F7, which sends the caller back to the BBS) is 0; so is a session the game turned
// away (lockout, no ANSI, the same caller on another node, data files it cannot use), since the door ran as it should.
inline constexpr int kExitOk = 0;
inline constexpr int kExitStartupRefused = 1;
inline constexpr int kExitCarrierLost = 2;
inline constexpr int kExitTimeUp = 3;
inline constexpr int kExitInactivity = 4;
inline constexpr int kExitSysopHangup = 5;

// The status the BBS sees for each reason: the one place that maps them.
constexpr int ExitStatusFor(EndReason reason) {
  switch (reason) {
    case EndReason::Refused:
      return kExitStartupRefused;
    case EndReason::CarrierLost:
      return kExitCarrierLost;
    case EndReason::TimeUp:
      return kExitTimeUp;
    case EndReason::Inactivity:
      return kExitInactivity;
    case EndReason::SysopHangup:
      return kExitSysopHangup;
    case EndReason::Normal:
    case EndReason::SysopExit:
      return kExitOk;
  }
  return kExitOk;
}

struct ProgramEnd {
  int status = 0;
  EndReason reason = EndReason::Normal;
};

[[noreturn]] inline void EndProgram(EndReason reason) {
  throw ProgramEnd{ExitStatusFor(reason), reason};
}

}  // namespace door
