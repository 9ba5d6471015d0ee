// The start-up options: the command line's words and the configuration file.
#include "door/options.h"

#include <optional>

#include "base/board_config.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/version.h"
#include "door/dropfile.h"

namespace door {
using base::Number16;
using base::Number32;
using base::TrimNum;
using base::UpperAscii;
namespace {

bool Contains(std::string_view word, std::string_view part) {
  return word.find(part) != std::string_view::npos;
}

// An option word: '-' and a letter, or one of the old one-letter forms with '/' and at most a
// number after it (/N2, /P1, /F), so a path is never taken for an option.
bool IsOption(std::string_view upper) {
  if (upper.size() < 2) return false;
  if (upper[0] == '-') return upper[1] >= 'A' && upper[1] <= 'Z';
  if (upper[0] != '/' || std::string_view("NPIFH").find(upper[1]) == std::string_view::npos) {
    return false;
  }
  return upper.find_first_not_of("0123456789.", 2) == std::string_view::npos;
}

// A yes/no setting value: 1, 0, or -1 when it is neither.
int YesNo(std::string_view value) {
  std::string v = UpperAscii(value);
  if (v == "YES" || v == "ON" || v == "TRUE" || v == "1") return 1;
  if (v == "NO" || v == "OFF" || v == "FALSE" || v == "0") return 0;
  return -1;
}

void ReadSettings(const base::BoardConfig& file, StartOptions& o) {
  DoorSettings& settings = o.Settings;
  auto warn = [&](std::string_view line) {
    o.Warnings.push_back(o.ConfigName + ": setting ignored: " + std::string(line));
  };
  // The settings the sysop's tool reads too, by the file's own rule.
  settings.AuthorNames = file.AuthorNames();
  settings.WebFolder = file.WebFolder();
  for (const base::BoardConfig::Setting& s : file.settings) {
    const std::string& name = s.name;
    const std::string_view value = s.value;
    const std::string_view line = s.line;
    if (name == "AUTHORNAMES" || name == "WEBFOLDER") {
      // taken above
    } else if (name == "SERIALDEVICE") {
      settings.SerialDevice = std::string(value);
    } else if (name == "SERIALSPEED") {
      const std::string v(value);
      const bool digits =
          !v.empty() && v.size() <= 7 && v.find_first_not_of("0123456789") == std::string::npos;
      if (digits && std::stol(v) > 0) {
        settings.SerialSpeed = std::stol(v);
      } else {
        warn(line);
      }
    } else if (name == "FLOWCONTROL") {
      std::string v = UpperAscii(value);
      if (v == "RTSCTS") {
        settings.Handshake = 3;
      } else if (v == "XONXOFF") {
        settings.Handshake = 1;
      } else if (v == "NONE") {
        settings.Handshake = 0;
      } else {
        warn(line);
      }
    } else if (name == "CARRIER") {
      std::string v = UpperAscii(value);
      if (v == "IGNORE") {
        settings.CarrierDetect = false;
      } else if (v == "DETECT") {
        settings.CarrierDetect = true;
      } else {
        warn(line);
      }
    } else if (name == "CONSOLE") {
      std::string v = UpperAscii(value);
      if (v == "NONE") {
        settings.ConsoleNone = true;
      } else if (v == "AUTO" || v == "LOCAL") {
        settings.ConsoleNone = false;
      } else {
        warn(line);
      }
    } else if (name == "TELNET") {
      int yes = YesNo(value);
      if (yes < 0) {
        warn(line);
      } else {
        settings.Telnet = yes == 1;
        o.TelnetGiven = true;
      }
    } else if (name == "INACTIVITYSECONDS") {
      // At most a day; 0 turns the limit off.
      const bool digits = !value.empty() && value.size() <= 5 &&
                          value.find_first_not_of("0123456789") == std::string_view::npos;
      const int seconds = digits ? std::stoi(std::string(value)) : -1;
      if (seconds < 0 || seconds > 86400) {
        warn(line);
      } else {
        settings.InactivitySeconds = seconds;
      }
    } else if (name == "PLAYERNAME") {
      const std::string v = UpperAscii(value);
      if (v == "HANDLE") {
        settings.Player = PlayerName::kHandle;
      } else if (v == "REAL") {
        settings.Player = PlayerName::kRealName;
      } else {
        warn(line);
      }
    } else if (name == "CHARSET") {
      std::string v = UpperAscii(value);
      if (v == "UTF-8" || v == "UTF8") {
        settings.Utf8 = true;
        settings.CharsetAuto = false;
      } else if (v == "CP437") {
        settings.Utf8 = false;
        settings.CharsetAuto = false;
      } else if (v == "AUTO") {
        settings.Utf8 = false;
        settings.CharsetAuto = true;
      } else {
        warn(line);
      }
    } else {
      warn(line);
    }
  }
}

}  // namespace

Refusal ParseCommandLine(std::span<const std::string> words, StartOptions& o) {
  // A value given as the next word (-N 2): taken when there is one that is not an option.
  size_t k = 0;
  auto nextValue = [&](bool numberOnly) -> std::optional<std::string> {
    if (k + 1 >= words.size()) return std::nullopt;
    const std::string& next = words[k + 1];
    if (next.empty() || next[0] == '-') return std::nullopt;
    if (numberOnly && !(next[0] >= '0' && next[0] <= '9')) return std::nullopt;
    ++k;
    return next;
  };
  for (; k < words.size(); ++k) {
    const std::string& typed = words[k];
    // Options are tested on the upper-cased word; names and paths are kept as typed.
    const std::string w = UpperAscii(typed);
    if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
      const size_t eq = w.find('=');
      const std::string name = w.substr(0, eq);
      if (name == "--HELP") {
        o.Help = true;
      } else if (name == "--VERSION") {
        o.Version = true;
      } else if (name == "--DATA") {
        std::optional<std::string> dir;
        if (eq != std::string::npos) {
          dir = typed.substr(eq + 1);
        } else {
          dir = nextValue(false);
        }
        if (!dir || dir->empty()) return {{"--data needs the folder the game's files are in..."}};
        o.DataDir = *dir;
      } else if (name == "--CONNECT") {
        std::optional<std::string> to =
            eq != std::string::npos ? std::optional(typed.substr(eq + 1)) : nextValue(false);
        const size_t colon = to ? to->rfind(':') : std::string::npos;
        const bool port = colon != std::string::npos && colon > 0 && colon + 1 < to->size() &&
                          to->find_first_not_of("0123456789", colon + 1) == std::string::npos;
        if (!port) {
          return {{"--connect needs HOST:PORT, where the BBS's socket server listens "
                   "(127.0.0.1:{srvPort})..."}};
        }
        o.ConnectTo = *to;
      } else {
        return {{"Unknown option " + typed + " (talvo --help lists them)..."}};
      }
      continue;
    }
    if (IsOption(w)) {
      const char letter = w[1];
      const std::string rest = typed.substr(2);
      // -h alone, as typed, asks for help; -H with a number is the socket handle.
      if (typed == "-h" && (k + 1 >= words.size() || words[k + 1].empty() ||
                            !(words[k + 1][0] >= '0' && words[k + 1][0] <= '9'))) {
        o.Help = true;
        continue;
      }
      auto number = [&]() -> std::string {
        if (!rest.empty()) return rest;
        return nextValue(true).value_or("");
      };
      switch (letter) {
        case 'N':
          o.NodeNumber = Number16(number());
          break;
        case 'P':
          o.ComPort = Number16(number());
          break;
        case 'I':
          o.Irq = Number16(number());
          break;
        case 'H':
          o.Handle = Number32(number());
          o.HandleGiven = true;
          break;
        case 'F':
          o.Fossil = true;
          break;
        case 'D': {
          std::optional<std::string> path = rest.empty() ? nextValue(false) : rest;
          if (!path || path->empty()) {
            return {{"-D needs the drop file, or the folder it is in..."}};
          }
          o.DropArg = *path;
          break;
        }
        default:
          // Not ours: ignored, as the old forms always were, but named, so a mistyped option
          // is not taken for one that works.
          o.Warnings.push_back("Unknown option " + typed + " ignored (talvo --help lists them)");
          break;
      }
      continue;
    }
    if (w == "LOCAL") {
      o.Local = true;
    } else if (w == "STDIO") {
      o.Settings.Stdio = true;
    } else if (w == "UTF8") {
      o.Settings.Utf8 = true;
      o.Settings.CharsetAuto = false;
    } else if (Contains(w, ".CFG")) {
      o.ConfigName = typed;
    }
  }
  if (o.Help || o.Version) return {};
  if (!o.ConnectTo.empty() && (o.Settings.Stdio || o.HandleGiven)) {
    return {{"--connect and " + std::string(o.Settings.Stdio ? "STDIO" : "-H") +
             " both name the caller's line: give one..."}};
  }
  if (o.ConfigName.empty()) {
    Refusal r{{"No config file specified..."}};
    // Run with nothing at all, the program says how it is run.
    if (words.empty()) {
      r.lines.emplace_back();
      for (const std::string& line : base::TextLines(UsageText())) r.lines.push_back(line);
      while (!r.lines.empty() && r.lines.back().empty()) r.lines.pop_back();
    }
    return r;
  }
  return {};
}

Refusal ParseConfig(std::string_view text, StartOptions& o) {
  const base::BoardConfig file = base::ParseBoardConfig(text);
  // With -D the drop file's path and type may be left out: the first two lines suffice.
  const bool dropGiven = !o.DropArg.empty();
  if (file.lineCount < (dropGiven ? 2u : 4u)) {
    return {{o.ConfigName +
             " needs four lines: BBS name, sysop name, drop-file path, drop-file type..."}};
  }
  o.BbsName = file.bbsName;
  o.SysopName = file.sysopName;
  o.DropFilePath = file.dropFilePath;
  o.DropFileType = Number16(file.dropFileType);  // a missing line reads as 0
  ReadSettings(file, o);
  // A connection the door makes to a socket server is raw unless the file says otherwise: the
  // BBS has the caller's telnet, and requests of ours would reach his screen as bytes.
  if (!o.ConnectTo.empty() && !o.TelnetGiven) o.Settings.Telnet = false;
  // A local session reads no drop file, so its type is never looked at. 0 (or a blank line)
  // leaves it open: the drop file's name tells it.
  if (!o.Local && (o.DropFileType < 0 || o.DropFileType > 8)) {
    return {{"Drop-file type " + TrimNum(o.DropFileType) + " in " + o.ConfigName +
             " is not one of 0 to 8..."}};
  }
  return {};
}

int DropFileTypeOfName(std::string_view fileName) {
  const std::string n = UpperAscii(fileName);
  for (int type = 2; type <= 8; ++type) {
    if (n == DropFileName(type, 0)) return type;
  }
  // DORINFO?.DEF: any node number.
  if (n.size() > 11 && n.compare(0, 7, "DORINFO") == 0 && n.compare(n.size() - 4, 4, ".DEF") == 0) {
    const std::string node = n.substr(7, n.size() - 11);
    if (node.find_first_not_of("0123456789") == std::string::npos) return 1;
  }
  return 0;
}

Refusal ResolveDropFile(StartOptions& o, bool pathIsFolder) {
  if (o.DropArg.empty() || o.Local) return {};
  const std::string& arg = o.DropArg;
  if (pathIsFolder) {
    // The folder stands for line 3; with the type open the door looks there for each name.
    o.DropFilePath = arg.back() == '/' ? arg : arg + "/";
    o.DropFileNamed.clear();
    return {};
  }
  const size_t slash = arg.find_last_of('/');
  o.DropFilePath = slash == std::string::npos ? std::string() : arg.substr(0, slash + 1);
  o.DropFileNamed = arg;
  // A standard name says what the file is, whatever line 4 says: one TALVO.CFG serves a BBS
  // that writes DOOR32.SYS for telnet callers and DOOR.SYS for the others.
  const int named = DropFileTypeOfName(slash == std::string::npos ? arg : arg.substr(slash + 1));
  if (named != 0) {
    o.DropFileType = static_cast<int16_t>(named);
  } else if (o.DropFileType == 0) {
    return {{"The drop-file type of " + arg +
             " cannot be told from its name: give it on line 4 of " + o.ConfigName + "..."}};
  }
  return {};
}

std::string VersionText() { return "talvo " + std::string(base::kVersion) + "\n"; }

std::string UsageText() {
  return "Usage: talvo CONFIG.CFG [options]\n"
         "\n"
         "  CONFIG.CFG     the configuration file: BBS name, sysop name, drop-file path,\n"
         "                 drop-file type (0 from the drop file's name, 1 DORINFO?.DEF,\n"
         "                 2 DOOR.SYS, 3 CALLINFO.BBS, 4 CHAIN.TXT, 5 PCBOARD.SYS,\n"
         "                 6 GTUSER.BBS, 7 SFDOORS.DAT, 8 DOOR32.SYS), then Name=Value\n"
         "                 settings. AuthorNames=SILVER MARMOT,GORDON HABERL is in force\n"
         "                 unless the file says otherwise: callers of those names get the\n"
         "                 hidden cash key and unlimited runs; AuthorNames= turns it off\n"
         "  -D PATH        the drop file, or the folder it is in (overrides lines 3 and 4;\n"
         "                 a standard name such as DOOR32.SYS gives the type, else line 4)\n"
         "  -N n           the node number (-Nn too)\n"
         "  -P n           the port, where the drop file gives none\n"
         "  -H n           the caller on an open socket handle n, as DOOR32.SYS gives it\n"
         "  -I n, -F       the port's IRQ line; FOSSIL\n"
         "  --data DIR     where the game's files are (default: the working folder)\n"
         "  --connect HOST:PORT\n"
         "                 the caller on a connection to the BBS's socket server (raw\n"
         "                 unless TALVO.CFG says Telnet=yes)\n"
         "  LOCAL          a local session for the sysop, no drop file\n"
         "  STDIO          the caller on standard input and output\n"
         "  UTF8           the caller's terminal takes UTF-8\n"
         "  -h, --help, --version\n";
}

}  // namespace door
