// TALVO.LOG and TALVO.LDG lines.
#include "league/log.h"

#include <cstdio>

namespace league {

// Builds the text of log and ledger lines; nothing here writes a file. FormatLogLine makes a whole
// session line, while LedgerLine slips node, wait and time into a line its caller composed.
// ExactNumber prints 17 significant digits, enough to read the same double back, and LogName keeps
// control bytes from breaking a line in two.
std::string ExactNumber(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string LogName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    auto b = static_cast<uint8_t>(c);
    // C1 too: bytes an 8-bit terminal acts on, as it acts on the C0 controls.
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) c = '?';
  }
  return out;
}

std::string FormatLogLine(const SessionLogLine& l) {
  auto cents = [](double v) {
    // Any double, however large: the text is as long as it needs to be.
    int n = std::snprintf(nullptr, 0, "%.2f", v);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, "%.2f", v);
    return out;
  };
  char when[64];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", l.date.year % 10000,
                l.date.month % 100, l.date.day % 100, l.hours % 100, l.minutes % 100,
                l.seconds % 100);
  std::string line = when;
  line += " node=" + std::to_string(l.node);
  line += " end=" + std::string(l.end);
  line += " runs=" + std::to_string(l.runsAtStart) + "/" + std::to_string(l.runsAtEnd);
  line += " cash=" + cents(l.cashAtStart) + "/" + cents(l.cashAtEnd);
  line += " won=" + cents(l.purseWon);
  if (!l.why.empty()) line += " why=\"" + std::string(l.why) + "\"";
  if (!l.nameField.empty()) line += " name-field=\"" + std::string(l.nameField) + "\"";
  line += " name=" + std::string(l.name);
  return LogName(line) + "\r\n";
}

std::optional<LoggedNameField> NameFieldOf(std::string_view line) {
  // The name comes last and may hold anything: only what stands before it is looked at.
  const size_t name = line.find(" name=");
  if (name == std::string_view::npos || line.size() < 19) return std::nullopt;
  const std::string_view head = line.substr(0, name);
  constexpr std::string_view kNode = " node=", kField = " name-field=\"";
  const size_t node = head.find(kNode);
  const size_t field = head.rfind(kField);
  if (node == std::string_view::npos || field == std::string_view::npos) return std::nullopt;
  LoggedNameField out;
  for (size_t k = node + kNode.size(); k < head.size() && head[k] >= '0' && head[k] <= '9'; ++k)
    out.node = out.node * 10 + (head[k] - '0');
  const size_t start = field + kField.size();
  const size_t end = head.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  out.when = std::string(line.substr(0, 19));
  out.field = std::string(head.substr(start, end - start));
  return out;
}

std::string Stamp(platform::Clock& clock) {
  const platform::Date d = clock.Today();
  int h = 0, m = 0, s = 0, hu = 0;
  clock.ReadClock(h, m, s, hu);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year % 10000, d.month % 100,
                d.day % 100, h % 100, m % 100, s % 100);
  return buf;
}

std::string LedgerLine(std::string_view line, int node, int64_t waitUs, std::string_view at) {
  std::string out;
  auto space = line.find(' ');
  out.append(line.substr(0, space));
  out += " node=" + std::to_string(node) + " wait=" + std::to_string(waitUs) + " at=";
  out.append(at);
  if (space != std::string_view::npos) out.append(line.substr(space));
  // Whatever a line names (a caller, a file), none of its bytes acts on a terminal.
  return LogName(out) + "\r\n";
}

}  // namespace league
