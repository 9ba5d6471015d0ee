// Door start-up: the command line, the configuration file, then the drop file, the
// caller's line and the local console, the clocks and the port.
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "door/text.h"
#include "door/numbers.h"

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

}  // namespace

std::string Door::SplitWords(std::string_view text, std::vector<std::string>& words) {
  std::string_view t = Trim(text);
  size_t n = 1;
  for (size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i] == ' ' && t[i + 1] != ' ') ++n;
  words.assign(n + 1, std::string());
  size_t k = 1;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == ' ') {
      if (i + 1 < t.size() && t[i + 1] != ' ') ++k;
    } else {
      words[k] += t[i];
    }
  }
  return std::string(t);
}

void Door::Refuse(std::string_view line) {
  platform_.system->StartupMessage(line);
  EndProgram(EndReason::Refused);
}

void Door::Refuse(std::string_view line1, std::string_view line2) {
  platform_.system->StartupMessage(line1);
  platform_.system->StartupMessage(line2);
  EndProgram(EndReason::Refused);
}

void Door::DoorStart(std::string_view commandLine) {
  auto& i = info;
  i.NodeNumber = 1;
  useFossil_ = 0;
  irqLine_ = 0;

  // Options are tested on the upper-cased words; the configuration file's name is kept
  // as typed, because Linux file names have a letter case.
  std::string_view typed = commandLine;
  while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
  std::vector<std::string> words, typedWords;
  SplitWords(UpperAscii(typed), words);
  SplitWords(typed, typedWords);
  for (size_t k = 1; k < words.size(); ++k) {
    const std::string& w = words[k];
    if (w == "LOCAL") localMode_ = true;
    if (w == "STDIO") settings.Stdio = true;
    if (w == "UTF8") settings.Utf8 = true;
    if (Contains(w, ".CFG")) configFileName_ = std::string(Trim(typedWords[k]));
    if (Contains(w, "-F")) useFossil_ = 1;
    if (Contains(w, "-I")) irqLine_ = OptionNumber(w);
    if (Contains(w, "-P")) i.ComPort = OptionNumber(w);
    if (Contains(w, "-N")) i.NodeNumber = OptionNumber(w);
  }

  if (configFileName_.empty()) Refuse("No config file specified...");
  ReadConfig();

  if (localMode_) {
    i.SecurityLevel = 100;
    i.MinutesLeft = 999;
    i.UserName = i.SysopName;
    i.BaudRate = "LOCAL";
    i.ComPort = 0;
    i.GraphicsMode = kAnsi;
    i.UserLocation = "N/A";
    OpenLineAndConsole();
    InitLocalScreen();
    SetWindow(1, 1, 80, 23);
    screen_.ShowCursor(false);
    i.LastActivity = i.LastMinuteTick = NowMs();
    ClearScreen();
    i.DropFileType = 0;  // nothing read now, nothing written back at the end
    return;
  }

  ReadDropFile();
  // On standard input/output the remote paths must be taken whatever port the file names.
  if (settings.Stdio && i.ComPort == 0) {
    i.ComPort = 1;
    portStandIn_ = true;
  }
  OpenLineAndConsole();
  InitLocalScreen();
  SetWindow(1, 1, 80, 23);
  i.LastActivity = i.LastMinuteTick = NowMs();
  // The port is not open yet, so this clear is for the local screen only.
  const int16_t port = i.ComPort;
  i.ComPort = 0;
  ClearScreen();
  i.ComPort = port;
  screen_.ShowCursor(false);
  if (i.ComPort != 0) {
    int irq = irqLine_;
    if (!line_->SerialOpen(i.ComPort, irq, 8, 0, 0, 3, useFossil_ == 1)) {
      Notice("The caller's line (port " + TrimNum(i.ComPort) +
             ") could not be opened; going on without it.");
    }
  }
}

void Door::ReadConfig() {
  auto found = platform_.files->FindNoCase(configFileName_);
  if (!found) {
    // Named as typed, on a cleared screen like every other refusal the sysop sees.
    platform_.system->ClearStartupScreen();
    Refuse(configFileName_ + " not found...");
  }
  auto data = platform_.files->ReadAll(*found);
  if (!data) Refuse(configFileName_ + " cannot be read...");
  std::vector<std::string> lines;
  std::vector<bool> crlf;
  SplitLines(*data, lines, crlf);
  if (lines.size() < 5) {
    Refuse(configFileName_ +
           " needs four lines: BBS name, sysop name, drop-file path, drop-file type...");
  }
  auto& i = info;
  i.BbsName = lines[1];
  i.SysopName = lines[2];
  i.DropFilePath = lines[3];
  i.DropFileType = Number16(lines[4]);
  ReadSettings(lines);
}

void Door::ReadSettings(const std::vector<std::string>& lines) {
  auto warn = [&](std::string_view line) {
    startupNotices_.push_back(configFileName_ + ": setting ignored: " + std::string(line));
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
    } else if (name == "CHARSET") {
      std::string v = UpperAscii(value);
      if (v == "UTF-8" || v == "UTF8") {
        settings.Utf8 = true;
      } else if (v == "CP437") {
        settings.Utf8 = false;
      } else {
        warn(line);
      }
    } else {
      warn(line);
    }
  }
}

void Door::OpenLineAndConsole() {
  using Kind = platform::LineSpec::Kind;
  platform::LineSpec want;
  want.telnet = settings.Telnet;
  want.utf8 = settings.Utf8;
  if (localMode_ || info.ComPort == 0) {
    want.kind = Kind::None;
  } else if (settings.Stdio) {
    want.kind = Kind::Stdio;
    want.port = info.ComPort;
  } else if (info.DropFileType == 8) {
    want.kind = Kind::Handle;
    want.port = info.ComPort;
    want.handle = door32Handle_;
    want.commType = door32CommType_;
  } else {
    want.kind = Kind::Serial;
    want.port = info.ComPort;
    want.device = settings.SerialDevice;
  }
  line_ = platform_.system->MakeLine(want);
  console_ = platform_.system->MakeConsole(
      {.local = localMode_, .lineFd = line_->WaitFd(), .forceNone = settings.ConsoleNone});
  for (const auto& n : startupNotices_) Notice(n);
  startupNotices_.clear();
}

}  // namespace door
