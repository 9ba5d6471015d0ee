// The start-up options: the command line's words and the configuration file.
#include "door/options.h"

#include "door/numbers.h"
#include "door/text.h"

namespace door {
namespace {

// Blanks and tabs around a setting's name and value are the sysop's layout, not data.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool Contains(std::string_view word, std::string_view part) {
  return word.find(part) != std::string_view::npos;
}

// The option letters are taken to be the word's first two characters: -P2 gives 2.
int16_t OptionNumber(std::string_view word) {
  word = Trim(word);
  return word.size() > 2 ? Number16(word.substr(2)) : int16_t{0};
}

// A yes/no setting value: 1, 0, or -1 when it is neither.
int YesNo(std::string_view value) {
  std::string v = UpperAscii(value);
  if (v == "YES" || v == "ON" || v == "TRUE" || v == "1") return 1;
  if (v == "NO" || v == "OFF" || v == "FALSE" || v == "0") return 0;
  return -1;
}

void ReadSettings(const std::vector<std::string>& lines, StartOptions& o) {
  DoorSettings& settings = o.Settings;
  auto warn = [&](std::string_view line) {
    o.Warnings.push_back(o.ConfigName + ": setting ignored: " + std::string(line));
  };
  for (size_t n = 5; n < lines.size(); ++n) {
    std::string_view line = TrimSpace(lines[n]);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      warn(line);
      continue;
    }
    std::string name = UpperAscii(TrimSpace(line.substr(0, eq)));
    std::string_view value = TrimSpace(line.substr(eq + 1));
    if (name == "AUTHORNAMES") {
      settings.AuthorNames.clear();
      std::string_view rest = value;
      while (true) {
        size_t comma = rest.find(',');
        std::string_view one = TrimSpace(rest.substr(0, comma));
        if (!one.empty()) settings.AuthorNames.push_back(UpperAscii(one));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    } else if (name == "SERIALDEVICE") {
      settings.SerialDevice = std::string(value);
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
  for (const std::string& typed : words) {
    // Options are tested on the upper-cased word; the configuration file's name is kept
    // as typed.
    const std::string w = UpperAscii(typed);
    if (w == "LOCAL") o.Local = true;
    if (w == "STDIO") o.Settings.Stdio = true;
    if (w == "UTF8") {
      o.Settings.Utf8 = true;
      o.Settings.CharsetAuto = false;
    }
    if (Contains(w, ".CFG")) o.ConfigName = std::string(Trim(typed));
    if (Contains(w, "-F")) o.Fossil = true;
    if (Contains(w, "-I")) o.Irq = OptionNumber(w);
    if (Contains(w, "-P")) o.ComPort = OptionNumber(w);
    if (Contains(w, "-N")) o.NodeNumber = OptionNumber(w);
  }
  if (o.ConfigName.empty()) return {{"No config file specified..."}};
  return {};
}

Refusal ParseConfig(std::string_view text, StartOptions& o) {
  std::vector<std::string> lines;
  std::vector<bool> crlf;
  SplitLines(text, lines, crlf);
  if (lines.size() < 5) {
    return {{o.ConfigName +
             " needs four lines: BBS name, sysop name, drop-file path, drop-file type..."}};
  }
  o.BbsName = lines[1];
  o.SysopName = lines[2];
  o.DropFilePath = lines[3];
  o.DropFileType = Number16(lines[4]);
  ReadSettings(lines, o);
  // A local session reads no drop file, so its type is never looked at.
  if (!o.Local && (o.DropFileType < 1 || o.DropFileType > 8)) {
    return {{"Drop-file type " + TrimNum(o.DropFileType) + " in " + o.ConfigName +
             " is not one of 1 to 8..."}};
  }
  return {};
}

}  // namespace door
