// The BBS drop files: reading one into a value, and the bytes it is written back as.
#include "door/dropfile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/numbers.h"
#include "door/text.h"

namespace door {
namespace {

constexpr size_t kPcbRecordSize = 128;

// Drop-file names by type; type 1 is built from the node number.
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

void ReadLineFile(std::string_view data, DropFile& f) {
  auto& l = f.Lines;
  SplitLines(data, l, f.Crlf);
  auto number = [&](size_t n) { return Number16(At(l, n)); };
  switch (f.Type) {
    case 1:  // DORINFO?.DEF
      f.UserName = At(l, 7) + " " + At(l, 8);
      f.UserLocation = At(l, 9);
      f.BaudRate = UpTo(At(l, 5), ' ');
      f.ComPort = CharNumber(At(l, 4), At(l, 4).size());
      f.GraphicsMode = number(10);
      f.SecurityLevel = Number32(At(l, 11));
      f.MinutesLeft = number(12);
      break;
    case 2:  // DOOR.SYS
      f.ComPort = CharNumber(At(l, 1), 4);
      f.NodeNumber = number(4);
      f.BaudRate = At(l, 5);
      f.UserName = At(l, 10);
      f.UserLocation = At(l, 11);
      f.SecurityLevel = Number32(At(l, 15));
      f.MinutesLeft = number(19);
      f.GraphicsMode = At(l, 20) == "GR" ? kAnsi : kAscii;
      break;
    case 3:  // CALLINFO.BBS
      f.UserName = At(l, 1);
      f.BaudRate = At(l, 2);
      f.UserLocation = At(l, 3);
      f.SecurityLevel = Number32(At(l, 4));
      f.MinutesLeft = number(5);
      f.GraphicsMode = At(l, 6) == "COLOR" ? kAnsi : kAscii;
      if (At(l, 28) == "LOCAL") {
        f.ComPort = 0;
      } else if (At(l, 29).size() > 1) {
        f.ComPort = CharNumber(At(l, 29), 4);
      } else {
        f.ComPort = number(29);
      }
      break;
    case 4:  // CHAIN.TXT
      f.UserName = At(l, 3);
      f.SecurityLevel = Number32(At(l, 11));
      f.GraphicsMode = number(14);
      f.MinutesLeft = Sat16(Number32(At(l, 16)) / 60);
      f.BaudRate = At(l, 20);
      f.ComPort = number(21);
      f.UserLocation = "N/A";
      break;
    case 7:  // SFDOORS.DAT
      f.UserName = At(l, 2);
      f.BaudRate = At(l, 5);
      f.ComPort = number(6);
      f.MinutesLeft = number(7);
      f.GraphicsMode = At(l, 10) == "TRUE" ? kAnsi : kAscii;
      f.SecurityLevel = Number32(At(l, 11));
      f.NodeNumber = number(24);
      f.UserLocation = At(l, 32);
      break;
    case 8: {  // DOOR32.SYS
      f.Door32CommType = number(1);
      f.Door32Handle = Number32(At(l, 2));
      // Comm type 0 is a local session; 1 and 2 carry the caller on the handle.
      f.ComPort = f.Door32CommType == 1 || f.Door32CommType == 2 ? 1 : 0;
      f.BaudRate = At(l, 3);
      f.UserName = At(l, 7).empty() ? At(l, 6) : At(l, 7);
      f.SecurityLevel = Number32(At(l, 8));
      f.MinutesLeft = number(9);
      int16_t emulation = number(10);
      // RIP and MaxGfx terminals understand ANSI; anything unknown gets plain text.
      if (emulation == 3 || emulation == 4) {
        emulation = kAnsi;
      } else if (emulation < 0 || emulation > 2) {
        emulation = kAscii;
      }
      f.GraphicsMode = emulation;
      f.NodeNumber = number(11);
      f.UserLocation = "N/A";
      break;
    }
    default:
      break;
  }
}

bool ReadPcboard(std::string_view data, DropFile& f) {
  auto& l = f.Lines;
  l.assign(34, std::string());
  // A short record cannot be written back without inventing the missing fields.
  if (data.size() < kPcbRecordSize) return false;
  f.PcbRecord = std::string(data.substr(0, kPcbRecordSize));
  l[33] = std::string(data.substr(kPcbRecordSize));
  const std::string& rec = f.PcbRecord;
  for (int e = 1; e <= 32; ++e) {
    const PcbField& field = kPcbFields[e - 1];
    if (field.integer) {
      l[e] = TrimNum(Le16(rec, field.offset));
      continue;
    }
    std::string text = rec.substr(field.offset, field.width);
    // Some writers pad with NUL instead of blanks.
    if (e != kPcbNodeElement) {
      for (char& c : text)
        if (c == '\0') c = ' ';
    }
    l[e] = std::move(text);
  }
  f.ComPort = CharNumber(l[32], 1);
  f.GraphicsMode = l[7] == "N" || l[7] == "7" ? kAscii : kAnsi;
  f.UserLocation = "N/A";
  f.BaudRate = std::string(TrimRight(l[9]));
  f.UserName = l[25];
  f.MinutesLeft = Le16(rec, 109);
  f.SecurityLevel = 0;
  f.NodeNumber = static_cast<uint8_t>(rec[111]);
  return true;
}

void ReadGtuser(std::string_view data, DropFile& f) {
  std::vector<std::string> lines;
  SplitLines(data, lines, f.Crlf);
  auto& w = f.Lines;
  SplitWords(At(lines, 1), w);
  f.UserName = At(w, 2) + " " + At(w, 3);
  f.MinutesLeft = Number16(At(w, 8));
  f.SecurityLevel = 0;
  std::string mode = At(w, 6);
  for (char& c : mode)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  f.BaudRate = mode == "LOCAL" ? std::string("LOCAL") : UpTo(At(w, 5), ',');
  f.GraphicsMode = At(w, 6) == "ANSI" ? kAnsi : kAscii;
  f.UserLocation = "N/A";
}

}  // namespace

std::string DropFileName(int type, int node) {
  if (type == 1) return "DORINFO" + TrimNum(node) + ".DEF";
  if (type < 2 || type > 8) return {};
  return std::string(kDropFileNames[type]);
}

std::optional<DropFile> DecodeDropFile(int type, int16_t node, int16_t port,
                                       std::string_view bytes) {
  DropFile f;
  f.Type = static_cast<int16_t>(type);
  f.NodeNumber = node;
  f.ComPort = port;
  if (type == 5) {
    if (!ReadPcboard(bytes, f)) return std::nullopt;
  } else if (type == 6) {
    ReadGtuser(bytes, f);
  } else {
    ReadLineFile(bytes, f);
  }
  return f;
}

void TakeSessionFields(const DropFile& f, SessionInfo& i) {
  i.UserName = f.UserName;
  i.UserLocation = f.UserLocation;
  i.BaudRate = f.BaudRate;
  i.ComPort = f.ComPort;
  i.NodeNumber = f.NodeNumber;
  i.GraphicsMode = f.GraphicsMode;
  i.SecurityLevel = f.SecurityLevel;
  i.MinutesLeft = f.MinutesLeft;
}

std::optional<std::string> EncodeDropFile(const DropFile& file, const SessionInfo& i) {
  const int type = file.Type;
  if (type < 1 || type > 8) return std::nullopt;
  std::vector<std::string> l = file.Lines;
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
      Put(l, 6, num(file.PortStandIn ? 0 : i.ComPort));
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
    return n < file.Crlf.size() && !file.Crlf[n] ? "\n" : "\r\n";
  };
  if (IsLineFormat(type)) {
    std::string out;
    for (size_t n = 1; n < l.size(); ++n) {
      out += l[n];
      out += ending(n);
    }
    return out;
  }
  if (type == 6) {
    std::string out;
    for (size_t n = 1; n < l.size(); ++n) {
      out += l[n];
      out += ' ';
    }
    out += ending(1);
    return out;
  }
  // PCBOARD.SYS: the record with the minutes patched, then the rest as the BBS had it.
  if (file.PcbRecord.size() != kPcbRecordSize) return std::nullopt;
  std::string out = file.PcbRecord;
  auto minutes = static_cast<uint16_t>(i.MinutesLeft);
  out[109] = static_cast<char>(minutes & 0xFF);
  out[110] = static_cast<char>(minutes >> 8);
  if (l.size() > 33) out += l[33];
  return out;
}

}  // namespace door
