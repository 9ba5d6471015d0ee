// Door start-up and shut-down: the options are parsed into a value (options.cpp), then acted
// on here: the drop file found and read, the caller's line and the local console opened, the
// clocks started and the port opened; at the end the drop file is written back.
#include <string>
#include <string_view>
#include <vector>

#include "base/numbers.h"
#include "base/text.h"
#include "door/door.h"

namespace door {
using base::Printable;
using base::SplitWords;
using base::TrimNum;

void Door::Refuse(const Refusal& refusal) {
  for (const std::string& line : findings_.RefusalLines(refusal.lines))
    platform_.system->StartupMessage(line);
  EndProgram(EndReason::Refused);
}

void Door::DoorStart(std::string_view commandLine) {
  std::vector<std::string> words;
  SplitWords(commandLine, words);
  DoorStart(std::span<const std::string>(words).subspan(1));
}

void Door::DoorStart(std::span<const std::string> words) {
  StartOptions options;
  const Refusal parsed = ParseCommandLine(words, options);
  findings_.SetOptionWarnings(options.Warnings);
  if (parsed) Refuse(parsed);
  if (options.Help || options.Version) {
    platform_.system->StandardOutput(options.Help ? UsageText() : VersionText());
    EndProgram(EndReason::Normal);
  }

  auto found = bbsFiles_->FindNoCase(options.ConfigName);
  if (!found) {
    // Named as typed, on a cleared screen like every other refusal the sysop sees.
    platform_.system->ClearStartupScreen();
    Refuse({{options.ConfigName + " not found..."}});
  }
  auto data = bbsFiles_->ReadAll(*found);
  if (!data) Refuse({{options.ConfigName + " cannot be read..."}});
  const Refusal config = ParseConfig(*data, options);
  findings_.SetOptionWarnings(options.Warnings);
  if (config) Refuse(config);
  const std::string& drop = options.DropArg;
  const bool folder = !drop.empty() && (drop.back() == '/' || bbsFiles_->IsFolder(drop));
  if (Refusal r = ResolveDropFile(options, folder)) Refuse(r);
  if (!options.DataDir.empty()) {
    // The game's files from here on; the configuration and the drop file stay the BBS's.
    dataFiles_ = bbsFiles_->Folder(options.DataDir);
    if (!dataFiles_) {
      const std::string why = bbsFiles_->LastFault();  // there, perhaps, but out of reach
      Refuse({{"--data " + options.DataDir +
               (why.empty() ? " is not a folder..." : " cannot be used: " + why)}});
    }
    platform_.files = dataFiles_.get();
    display_.SetDataFolder(platform_.files);
  }
  // What killed runs left behind: in the game's folder, where every node's replaces are made,
  // and in the BBS's.
  platform_.files->RemoveStaleTemporaries();
  if (platform_.files != bbsFiles_) bbsFiles_->RemoveStaleTemporaries();
  Start(options);
}

void Door::Start(const StartOptions& o) {
  auto& i = info;
  settings = o.Settings;
  i.BbsName = o.BbsName;
  i.SysopName = o.SysopName;
  i.DropFilePath = o.DropFilePath;
  i.DropFileType = o.DropFileType;
  findings_.SetNamedDropFile(o.DropFileNamed);
  i.NodeNumber = o.NodeNumber;
  i.ComPort = o.ComPort;

  if (o.Local) {
    i.SecurityLevel = 100;
    i.MinutesLeft = 999;
    i.UserName = i.SysopName;
    i.BaudRate = "LOCAL";
    i.ComPort = 0;
    i.GraphicsMode = kAnsi;
    i.UserLocation = "N/A";
    OpenLineAndConsole(o);
    InitLocalScreen();
    SetWindow(1, 1, 80, 23);
    Screen().ShowCursor(false);
    clock_.Restart(NowMs());
    ClearScreen();
    i.DropFileType = 0;  // nothing read now, nothing written back at the end
    return;
  }

  ReadDropFile();
  // The BBS passes the name on as the caller gave it; it reaches everyone's screen from here.
  i.UserName = Printable(i.UserName);
  // On standard input/output, a handed-over socket or one the door connects, the remote paths
  // must be taken whatever port the file names.
  if ((settings.Stdio || o.HandleGiven || !o.ConnectTo.empty()) && i.ComPort == 0) {
    i.ComPort = 1;
    drop_.PortStandIn = true;
  }
  OpenLineAndConsole(o);
  InitLocalScreen();
  SetWindow(1, 1, 80, 23);
  clock_.Restart(NowMs());
  // The port is not open yet, so this clear is for the local screen only.
  const int16_t port = i.ComPort;
  i.ComPort = 0;
  ClearScreen();
  i.ComPort = port;
  Screen().ShowCursor(false);
  if (i.ComPort != 0) {
    int irq = o.Irq;
    if (!line_->SerialOpen(i.ComPort, irq, 8, 0, settings.SerialSpeed, settings.Handshake,
                           o.Fossil)) {
      Notice("The caller's line (port " + TrimNum(i.ComPort) +
             ") could not be opened; going on without it.");
    } else {
      if (const long real = line_->LineSpeed(); real > 0) {
        // The status row shows what the port runs at, not what the drop file claims.
        if (settings.SerialSpeed > 0 && settings.SerialSpeed != real) {
          Notice("SerialSpeed=" + std::to_string(settings.SerialSpeed) +
                 " cannot be set on the caller's line; it runs at " + std::to_string(real));
        }
        i.BaudRate = std::to_string(real);
      }
      if (settings.CharsetAuto && i.GraphicsMode != kAscii) {
        ProbeCharset();
        clock_.Restart(NowMs());  // the wait for its answer is not charged
      }
    }
  }
}

// With the type open (line 4 blank or 0, no -D file), the drop file is the one of a standard
// name in the folder. Where a BBS left several, the newest is this call's.
int Door::FindDropFileType() {
  const std::string& folder = info.DropFilePath;
  std::vector<StartupFindings::Candidate> found;
  for (int type : StartupFindings::kTypeOrder) {
    const auto name = bbsFiles_->FindNoCase(folder + DropFileName(type, info.NodeNumber));
    if (name) found.push_back({type, bbsFiles_->ModifiedTime(*name).value_or(0)});
  }
  return findings_.ChooseDropFile(found, folder, info.NodeNumber);
}

void Door::ReadDropFile() {
  auto& i = info;
  if (i.DropFileType == 0 && !findings_.DropFileNamed()) {
    i.DropFileType = static_cast<int16_t>(FindDropFileType());
    if (i.DropFileType == 0) {
      Refuse({{"No drop file in " +
               (i.DropFilePath.empty() ? std::string("the working folder") : i.DropFilePath) +
               " (DOOR32.SYS, DOOR.SYS, " + DropFileName(1, i.NodeNumber) +
               ", SFDOORS.DAT, CALLINFO.BBS, CHAIN.TXT, PCBOARD.SYS or GTUSER.BBS)..."}});
    }
  }
  const int type = i.DropFileType;
  if (type < 1 || type > 8) {
    Refuse({{"Drop-file type " + TrimNum(type) + " is not one of 1 to 8..."}});
  }
  // Without a port in the file the door cannot reach the caller, unless the line is
  // standard input/output anyway.
  if (type == 6 && i.ComPort == 0 && !settings.Stdio) {
    Refuse({{"Using the GTUSER.BBS door file you must declare what port you are using.",
             "Example:  TALVO TALVO.CFG -P(port number)"}});
  }
  const std::string name = findings_.DropFileToRead(i.DropFilePath, type, i.NodeNumber);
  auto found = bbsFiles_->FindNoCase(name);
  if (!found) Refuse({{name + " not found..."}});
  findings_.SetDropFileOnDisk(*found);
  auto data = bbsFiles_->ReadAll(*found);
  if (!data) Refuse({{name + " cannot be read..."}});
  // A file of another kind, or one cut short, read as this kind would be a caller without
  // ANSI, time or name; the sysop is told what is wrong instead.
  if (const std::string fault = DropFileFault(type, *data); !fault.empty()) {
    Refuse({{name + " cannot be read as " + DropFileKind(type) + " (drop-file type " +
             TrimNum(type) + "): " + fault + "..."}});
  }
  auto file = DecodeDropFile(type, i.NodeNumber, i.ComPort, *data, settings.Player);
  if (!file) Refuse({{name + " cannot be used..."}});
  drop_ = std::move(*file);
  TakeSessionFields(drop_, i);
}

void Door::OpenLineAndConsole(const StartOptions& o) {
  using Kind = platform::LineSpec::Kind;
  platform::LineSpec want;
  std::unique_ptr<platform::Line> connected;
  want.telnet = settings.Telnet;
  want.utf8 = settings.Utf8;
  want.carrierDetect = settings.CarrierDetect;
  if (o.Local || info.ComPort == 0) {
    want.kind = Kind::None;
  } else if (!o.ConnectTo.empty()) {
    // The BBS waits for the door on its socket server: no connection, no session.
    std::string why;
    connected = platform_.system->ConnectLine(o.ConnectTo, want.telnet, want.utf8, why);
    if (!connected) Refuse({{"--connect " + o.ConnectTo + ": no connection (" + why + ")..."}});
  } else if (settings.Stdio) {
    want.kind = Kind::Stdio;
    want.port = info.ComPort;
  } else if (o.HandleGiven) {
    // A socket handed over on the command line; a DOOR32.SYS serial handle stays serial.
    want.kind = Kind::Handle;
    want.port = info.ComPort;
    want.handle = o.Handle;
    want.commType = info.DropFileType == 8 && drop_.Door32CommType == 1 ? 1 : 2;
  } else if (info.DropFileType == 8) {
    want.kind = Kind::Handle;
    want.port = info.ComPort;
    want.handle = drop_.Door32Handle;
    want.commType = drop_.Door32CommType;
  } else {
    want.kind = Kind::Serial;
    want.port = info.ComPort;
    want.device = settings.SerialDevice;
  }
  line_ = connected ? std::move(connected) : platform_.system->MakeLine(want);
  console_ = platform_.system->MakeConsole(
      {.local = o.Local, .lineFd = line_->WaitFd(), .forceNone = settings.ConsoleNone});
  for (const std::string& line : findings_.TakeUntold()) Notice(line);
}

bool Door::WriteBack() {
  const int type = info.DropFileType;
  const std::string& onDisk = findings_.DropFileOnDisk();
  if (type < 1 || type > 8 || onDisk.empty()) return true;
  auto bytes = EncodeDropFile(drop_, info);
  if (!bytes) return true;
  // A file the session did not change is left alone (its bytes, its inode, its times), unless
  // it went missing meanwhile.
  if (*bytes == drop_.Bytes && bbsFiles_->Exists(onDisk)) return true;
  // Replaced whole (PCBOARD.SYS too: its record patched, the rest as read), so a kill in the
  // middle leaves the BBS the old file or the new one. Where the BBS's folder takes no
  // temporary file but the drop file itself is writable, it is written in place.
  if (bbsFiles_->WriteAtomic(onDisk, *bytes)) return true;
  return bbsFiles_->Probe(onDisk) == platform::Presence::kReadable &&
         bbsFiles_->WriteAll(onDisk, *bytes);
}

void Door::DoorEnd() {
  if (doorEnded_) return;
  doorEnded_ = true;
  if (!WriteBack()) Notice("Could not write the drop file back: " + findings_.DropFileOnDisk());
  if (info.ComPort != 0) line_->SerialClose();
  SetColor(7, 0);
  Terminal().SetLocalAttr(7);
}

}  // namespace door
