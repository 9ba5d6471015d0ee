// The BBS drop files: reading them into SessionInfo at start-up, writing the changed
// values back at the end so the BBS sees the caller's time, level and graphics.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "door/text.h"
#include "door/numbers.h"

namespace door {
namespace {

constexpr int kPcbRecordSize = 128;

// Drop-file names by DropFileType; type 1 is built from the node number.
constexpr std::string_view kDropFileNames[] = {"",           "",
                                               "DOOR.SYS",   "CALLINFO.BBS",
                                               "CHAIN.TXT",  "PCBOARD.SYS",
                                               "GTUSER.BBS", "SFDOORS.DAT",
                                               "DOOR32.SYS"};

bool IsLineFormat(int type) {
  return type == 1 || type == 2 || type == 3 || type == 4 || type == 7 || type == 8;
}

// Element i of a 1-based array, or empty when the file was too short to have it.
const std::string& At(const std::vector<std::string>& v, size_t i) {
  static const std::string kEmpty;
  return i < v.size() ? v[i] : kEmpty;
}

// Replaces element i only when the file had it: a short file stays as short as the BBS wrote it.
void Put(std::vector<std::string>& v, size_t i, std::string text) {
  if (i > 0 && i < v.size()) v[i] = std::move(text);
}

// The number of the single character at 1-based position pos, 0 when there is none.
int16_t CharNumber(const std::string& s, size_t pos) {
  if (pos < 1 || pos > s.size()) return 0;
  return Number16(std::string_view(s).substr(pos - 1, 1));
}

std::string UpTo(const std::string& s, char stop) { return s.substr(0, s.find(stop)); }

int16_t Le16(std::string_view rec, size_t off) {
  auto lo = static_cast<uint8_t>(rec[off]);
  auto hi = static_cast<uint8_t>(rec[off + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

// PCBOARD.SYS record fields in order: offset, width, integer or text.
struct PcbField {
  uint8_t offset, width;
  bool integer;
};
constexpr PcbField kPcbFields[32] = {
    {0, 2, false},   {2, 2, false},   {4, 2, false},   {6, 2, false},   {8, 1, false},
    {9, 2, false},   {11, 1, false},  {12, 1, false},  {13, 5, false},  {18, 5, false},
    {23, 2, true},   {25, 15, false}, {40, 12, false}, {52, 2, true},   {54, 2, true},
    {56, 5, false},  {61, 2, true},   {63, 2, true},   {65, 1, false},  {66, 5, false},
    {71, 5, false},  {76, 2, true},   {78, 2, true},   {80, 4, false},  {84, 25, false},
    {109, 2, true},  {111, 1, false}, {112, 5, false}, {117, 2, false}, {119, 2, false},
    {121, 4, false}, {125, 1, false}};
constexpr int kPcbNodeElement = 27;  // a binary node number, not text

}  // namespace

void Door::SplitLines(std::string_view data, std::vector<std::string>& lines,
                      std::vector<bool>& crlf) {
  lines.assign(1, std::string());
  crlf.assign(1, true);
  size_t start = 0;
  while (start < data.size()) {
    size_t lf = data.find('\n', start);
    bool ended = lf != std::string_view::npos;
    size_t end = ended ? lf : data.size();
    bool cr = end > start && data[end - 1] == '\r';
    lines.emplace_back(data.substr(start, end - start - (cr ? 1 : 0)));
    // An unended last line takes the ending of the line before it, so the write-back
    // gives the file the line end it lacked in the file's own style.
    crlf.push_back(ended || cr ? cr : crlf[crlf.size() - 1]);
    start = ended ? lf + 1 : data.size();
  }
}

void Door::ReadDropFile() {
  auto& i = info;
  int type = i.DropFileType;
  if (type < 1 || type > 8) {
    Refuse("Drop-file type " + TrimNum(type) + " in " + configFileName_ +
           " is not one of 1 to 8...");
  }
  // Without a port in the file the door cannot reach the caller, unless the line is
  // standard input/output anyway.
  if (type == 6 && i.ComPort == 0 && !settings.Stdio) {
    Refuse("Using the GTUSER.BBS door file you must declare what port you are using.",
           "Example:  TALVO TALVO.CFG -P(port number)");
  }
  std::string name = i.DropFilePath;
  name +=
      type == 1 ? "DORINFO" + TrimNum(i.NodeNumber) + ".DEF" : std::string(kDropFileNames[type]);
  auto found = platform_.files->FindNoCase(name);
  if (!found) Refuse(name + " not found...");
  dropFileName_ = *found;
  if (type == 5) {
    ReadPcboard(name);
  } else if (type == 6) {
    ReadGtuser(name);
  } else {
    ReadLineFile(name);
  }
}

void Door::ReadLineFile(const std::string& name) {
  auto data = platform_.files->ReadAll(dropFileName_);
  if (!data) Refuse(name + " cannot be read...");
  auto& i = info;
  auto& l = i.DropFileLines;
  SplitLines(*data, l, dropLineCrlf_);
  auto number = [&](size_t n) { return Number16(At(l, n)); };
  switch (i.DropFileType) {
    case 1:  // DORINFO?.DEF
      i.UserName = At(l, 7) + " " + At(l, 8);
      i.UserLocation = At(l, 9);
      i.BaudRate = UpTo(At(l, 5), ' ');
      i.ComPort = CharNumber(At(l, 4), At(l, 4).size());
      i.GraphicsMode = number(10);
      i.SecurityLevel = Number32(At(l, 11));
      i.MinutesLeft = number(12);
      break;
    case 2:  // DOOR.SYS
      i.ComPort = CharNumber(At(l, 1), 4);
      i.NodeNumber = number(4);
      i.BaudRate = At(l, 5);
      i.UserName = At(l, 10);
      i.UserLocation = At(l, 11);
      i.SecurityLevel = Number32(At(l, 15));
      i.MinutesLeft = number(19);
      i.GraphicsMode = At(l, 20) == "GR" ? kAnsi : kAscii;
      break;
    case 3:  // CALLINFO.BBS
      i.UserName = At(l, 1);
      i.BaudRate = At(l, 2);
      i.UserLocation = At(l, 3);
      i.SecurityLevel = Number32(At(l, 4));
      i.MinutesLeft = number(5);
      i.GraphicsMode = At(l, 6) == "COLOR" ? kAnsi : kAscii;
      if (At(l, 28) == "LOCAL") {
        i.ComPort = 0;
      } else if (At(l, 29).size() > 1) {
        i.ComPort = CharNumber(At(l, 29), 4);
      } else {
        i.ComPort = number(29);
      }
      break;
    case 4:  // CHAIN.TXT
      i.UserName = At(l, 3);
      i.SecurityLevel = Number32(At(l, 11));
      i.GraphicsMode = number(14);
      i.MinutesLeft = Sat16(Number32(At(l, 16)) / 60);
      i.BaudRate = At(l, 20);
      i.ComPort = number(21);
      i.UserLocation = "N/A";
      break;
    case 7:  // SFDOORS.DAT
      i.UserName = At(l, 2);
      i.BaudRate = At(l, 5);
      i.ComPort = number(6);
      i.MinutesLeft = number(7);
      i.GraphicsMode = At(l, 10) == "TRUE" ? kAnsi : kAscii;
      i.SecurityLevel = Number32(At(l, 11));
      i.NodeNumber = number(24);
      i.UserLocation = At(l, 32);
      break;
    case 8: {  // DOOR32.SYS
      door32CommType_ = number(1);
      door32Handle_ = Number32(At(l, 2));
      // Comm type 0 is a local session; 1 and 2 carry the caller on the handle.
      i.ComPort = door32CommType_ == 1 || door32CommType_ == 2 ? 1 : 0;
      i.BaudRate = At(l, 3);
      i.UserName = At(l, 7).empty() ? At(l, 6) : At(l, 7);
      i.SecurityLevel = Number32(At(l, 8));
      i.MinutesLeft = number(9);
      int16_t emulation = number(10);
      // RIP and MaxGfx terminals understand ANSI; anything unknown gets plain text.
      if (emulation == 3 || emulation == 4) {
        emulation = kAnsi;
      } else if (emulation < 0 || emulation > 2) {
        emulation = kAscii;
      }
      i.GraphicsMode = emulation;
      i.NodeNumber = number(11);
      i.UserLocation = "N/A";
      break;
    }
    default:
      break;
  }
}

void Door::ReadPcboard(const std::string& name) {
  auto& i = info;
  auto& l = i.DropFileLines;
  l.assign(34, std::string());
  auto data = platform_.files->ReadAll(dropFileName_);
  if (!data) Refuse(name + " cannot be read...");
  // A short record cannot be written back without inventing the missing fields.
  if (data->size() < kPcbRecordSize) {
    Refuse(name + " is shorter than 128 bytes and cannot be used...");
  }
  pcbRecord_ = data->substr(0, kPcbRecordSize);
  l[33] = data->substr(kPcbRecordSize);
  for (int e = 1; e <= 32; ++e) {
    const PcbField& f = kPcbFields[e - 1];
    if (f.integer) {
      l[e] = TrimNum(Le16(pcbRecord_, f.offset));
      continue;
    }
    std::string text = pcbRecord_.substr(f.offset, f.width);
    // Some writers pad with NUL instead of blanks.
    if (e != kPcbNodeElement) {
      for (char& c : text)
        if (c == '\0') c = ' ';
    }
    l[e] = std::move(text);
  }
  i.ComPort = CharNumber(l[32], 1);
  i.GraphicsMode = l[7] == "N" || l[7] == "7" ? kAscii : kAnsi;
  i.UserLocation = "N/A";
  i.BaudRate = std::string(TrimRight(l[9]));
  i.UserName = l[25];
  i.MinutesLeft = Le16(pcbRecord_, 109);
  i.SecurityLevel = 0;
  i.NodeNumber = static_cast<uint8_t>(pcbRecord_[111]);
}

void Door::ReadGtuser(const std::string& name) {
  auto data = platform_.files->ReadAll(dropFileName_);
  if (!data) Refuse(name + " cannot be read...");
  std::vector<std::string> lines;
  SplitLines(*data, lines, dropLineCrlf_);
  auto& i = info;
  auto& w = i.DropFileLines;
  SplitWords(At(lines, 1), w);
  i.UserName = At(w, 2) + " " + At(w, 3);
  i.MinutesLeft = Number16(At(w, 8));
  i.SecurityLevel = 0;
  std::string mode = At(w, 6);
  for (char& c : mode)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  i.BaudRate = mode == "LOCAL" ? std::string("LOCAL") : UpTo(At(w, 5), ',');
  i.GraphicsMode = At(w, 6) == "ANSI" ? kAnsi : kAscii;
  i.UserLocation = "N/A";
}

bool Door::WriteBack() {
  auto& i = info;
  auto& l = i.DropFileLines;
  int type = i.DropFileType;
  if (type < 1 || type > 8 || dropFileName_.empty()) return true;
  auto num = [](int64_t v) { return TrimNum(v); };
  switch (type) {
    case 1:
      Put(l, 12, num(i.MinutesLeft));
      Put(l, 11, num(i.SecurityLevel));
      Put(l, 10, num(i.GraphicsMode));
      break;
    case 2:
      Put(l, 19, num(i.MinutesLeft));
      Put(l, 15, num(i.SecurityLevel));
      Put(l, 20, i.GraphicsMode == kAscii ? "NG" : "GR");
      break;
    case 3:
      Put(l, 5, num(i.MinutesLeft));
      Put(l, 4, num(i.SecurityLevel));
      Put(l, 6, i.GraphicsMode == kAscii ? "MONO" : "COLOR");
      break;
    case 4:
      Put(l, 11, num(i.SecurityLevel));
      Put(l, 16, num(int64_t{i.MinutesLeft} * 60));
      Put(l, 14, num(i.GraphicsMode));
      break;
    case 7:
      Put(l, 11, num(i.SecurityLevel));
      Put(l, 7, num(i.MinutesLeft));
      Put(l, 2, i.UserName);
      Put(l, 5, i.BaudRate);
      // The BBS gets back the port it wrote, not the stand-in for standard input/output.
      Put(l, 6, num(portStandIn_ ? 0 : i.ComPort));
      Put(l, 32, i.UserLocation);
      Put(l, 10, i.GraphicsMode == kAnsi ? "TRUE" : "FALSE");
      break;
    case 8:
      Put(l, 8, num(i.SecurityLevel));
      Put(l, 9, num(i.MinutesLeft));
      break;
    case 6:
      Put(l, 8, num(i.MinutesLeft));
      Put(l, 6, i.GraphicsMode == kAnsi ? "ANSI" : "ASCII");
      break;
    default:
      break;
  }
  auto ending = [&](size_t n) {
    return n < dropLineCrlf_.size() && !dropLineCrlf_[n] ? "\n" : "\r\n";
  };
  if (IsLineFormat(type)) {
    std::string out;
    for (size_t n = 1; n < l.size(); ++n) {
      out += l[n];
      out += ending(n);
    }
    return platform_.files->WriteAll(dropFileName_, out);
  }
  if (type == 6) {
    std::string out;
    for (size_t n = 1; n < l.size(); ++n) {
      out += l[n];
      out += ' ';
    }
    out += ending(1);
    return platform_.files->WriteAll(dropFileName_, out);
  }
  // PCBOARD.SYS: rewrite the record in place, leaving the rest of the file as the BBS has it.
  if (pcbRecord_.size() != kPcbRecordSize) return true;
  std::string rec = pcbRecord_;
  auto minutes = static_cast<uint16_t>(i.MinutesLeft);
  rec[109] = static_cast<char>(minutes & 0xFF);
  rec[110] = static_cast<char>(minutes >> 8);
  bool ok = platform_.files->WriteAt(dropFileName_, 0, rec);
  if (ok && l.size() > 33 && !l[33].empty()) {
    ok = platform_.files->WriteAt(dropFileName_, kPcbRecordSize, l[33]);
  }
  return ok;
}

void Door::DoorEnd() {
  if (doorEnded_) return;
  doorEnded_ = true;
  if (!WriteBack()) Notice("Could not write the drop file back: " + dropFileName_);
  if (info.ComPort != 0) line_->SerialClose();
  SetColor(7, 0);
  localAttr_ = 7;
}

}  // namespace door
