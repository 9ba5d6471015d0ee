// The league's two logs: TALVO.LOG (one line per session, for the sysop) and TALVO.LDG (every
// change of the shared data, kept when the sysop creates the file: an audit trail).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace league {

inline constexpr std::string_view kLogFile = "TALVO.LOG";
inline constexpr std::string_view kLedgerFile = "TALVO.LDG";

struct SessionLogLine {
  platform::Date date;
  int hours = 0, minutes = 0, seconds = 0;
  int node = 0;
  std::string_view name;  // as the BBS gave it
  // How the session ended: quit, judges, king, hang-up, time, ...; or why it was sent back
  // before play: same-caller, locked-out, no-ansi, blank-name, data-files.
  std::string_view end;
  int runsAtStart = 0, runsAtEnd = 0;
  double cashAtStart = 0, cashAtEnd = 0;
  double purseWon = 0;
  std::string_view why;  // why the session was refused, when the end's word does not tell
  // The drop file's field the name came from ("DOOR.SYS line 36, the handle"); empty in a
  // local session.
  std::string_view nameField;
};
// The whole line, CR LF included. Control bytes (C0, DEL and C1: 0x80-0x9F) are shown as '?',
// so no name can break a line or act on the sysop's terminal.
std::string FormatLogLine(const SessionLogLine& l);
// The node and the name field of a TALVO.LOG line; nullopt for a line without both.
struct LoggedNameField {
  int node = 0;
  std::string when;   // "2027-01-02 05:41:00"
  std::string field;  // as FormatLogLine wrote it
};
std::optional<LoggedNameField> NameFieldOf(std::string_view line);
// A double as the ledger writes it: read back, it is the same double.
std::string ExactNumber(double v);
// A name as the log and the ledger write it: control bytes, C1 ones included, as '?'.
std::string LogName(std::string_view name);
// The clock's date and time as the ledger writes them: "2026-12-22T23:59:58".
std::string Stamp(platform::Clock& clock);
// One ledger line, CR LF included: "what node=N wait=us at=STAMP key=value ... name=NAME".
// `line` is "what key=value ..."; its control bytes are shown as LogName shows them.
std::string LedgerLine(std::string_view line, int node, int64_t waitUs, std::string_view at);

}  // namespace league
