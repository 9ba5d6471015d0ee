// The BBS drop files: reading one into a value, and the bytes it is written back as.
#include "door/dropfile.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/numbers.h"
#include "base/text.h"

namespace door {
using base::Number16;
using base::Number32;
using base::Sat16;
using base::SplitLines;
using base::SplitWords;
using base::TrimNum;
using base::TrimRight;
namespace {

constexpr size_t kPcbRecordSize = 128;

// Drop-file names by type; type 1 is built from the node number.
constexpr std::string_view kDropFileNames[] = {"",           "",
                                               "DOOR.SYS",   "CALLINFO.BBS",
                                               "CHAIN.TXT",  "PCBOARD.SYS",
                                               "GTUSER.BBS", "SFDOORS.DAT",
                                               "DOOR32.SYS"};

// Element i of a 1-based array, or empty when the file was too short to have it.
const std::string& At(const std::vector<std::string>& v, size_t i) {
  static const std::string kEmpty;
  return i < v.size() ? v[i] : kEmpty;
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

// The player of a kind with a handle and a real name, each on a line of its own. handleFirst:
// what the kind gives by default (DOOR32.SYS its handle, unless the line is empty). An asked-for
// handle is taken as it stands, even empty (that caller is sent back, rather than played under
// a real name someone else may share); a file too short to have the line gives its only name.
void PickName(const std::vector<std::string>& l, size_t handleLine, size_t realLine,
              bool handleFirst, PlayerName player, DropFile& f) {
  const std::string kind = DropFileKind(f.Type);
  auto line = [&](size_t n, std::string_view what) {
    f.UserName = At(l, n);
    f.NameFrom = kind + " line " + std::to_string(n) + ", " + std::string(what);
  };
  const bool hasHandle = handleLine < l.size();
  if (player == PlayerName::kRealName) return line(realLine, "the real name");
  if (player == PlayerName::kHandle) {
    if (hasHandle) return line(handleLine, "the handle");
    return line(realLine, "the only name (the file has no line " + std::to_string(handleLine) +
                              ")");
  }
  if (!handleFirst) return line(realLine, "the real name");
  if (!At(l, handleLine).empty()) return line(handleLine, "the handle");
  line(realLine, "the real name (line " + std::to_string(handleLine) + ", the handle, is empty)");
}

void ReadLineFile(std::string_view data, PlayerName player, DropFile& f) {
  auto& l = f.Lines;
  std::vector<bool> crlf;
  SplitLines(data, l, crlf);
  auto number = [&](size_t n) { return Number16(At(l, n)); };
  switch (f.Type) {
    case 1:  // DORINFO?.DEF
      f.UserName = At(l, 7) + " " + At(l, 8);
      f.NameFrom = "DORINFO?.DEF lines 7 and 8, its only name";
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
      PickName(l, 36, 10, false, player, f);  // line 36 in the 52-line form
      f.UserLocation = At(l, 11);
      f.SecurityLevel = Number32(At(l, 15));
      f.MinutesLeft = number(19);
      f.GraphicsMode = At(l, 20) == "GR" ? kAnsi : kAscii;
      break;
    case 3:  // CALLINFO.BBS
      f.UserName = At(l, 1);
      f.NameFrom = "CALLINFO.BBS line 1, its only name";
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
      PickName(l, 2, 3, false, player, f);
      f.SecurityLevel = Number32(At(l, 11));
      f.GraphicsMode = number(14);
      f.MinutesLeft = Sat16(Number32(At(l, 16)) / 60);
      f.BaudRate = At(l, 20);
      f.ComPort = number(21);
      f.UserLocation = "N/A";
      break;
    case 7:  // SFDOORS.DAT
      f.UserName = At(l, 2);
      f.NameFrom = "SFDOORS.DAT line 2, its only name";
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
      PickName(l, 7, 6, true, player, f);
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
  f.NameFrom = "PCBOARD.SYS bytes 85 to 109, its only name";
  f.MinutesLeft = Le16(rec, 109);
  f.SecurityLevel = 0;
  f.NodeNumber = static_cast<uint8_t>(rec[111]);
  return true;
}

void ReadGtuser(std::string_view data, DropFile& f) {
  std::vector<std::string> lines;
  std::vector<bool> crlf;
  SplitLines(data, lines, crlf);
  auto& w = f.Lines;
  SplitWords(At(lines, 1), w);
  f.UserName = At(w, 2) + " " + At(w, 3);
  f.NameFrom = "GTUSER.BBS words 2 and 3, its only name";
  f.MinutesLeft = Number16(At(w, 8));
  f.SecurityLevel = 0;
  std::string mode = At(w, 6);
  for (char& c : mode)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  f.BaudRate = mode == "LOCAL" ? std::string("LOCAL") : UpTo(At(w, 5), ',');
  f.GraphicsMode = At(w, 6) == "ANSI" ? kAnsi : kAscii;
  f.UserLocation = "N/A";
}

// Where a line's text (its end not included) or a word lies in the file's bytes.
struct Span {
  size_t at, size;
};

// The lines as SplitLines cuts them, element 0 unused.
std::vector<Span> LineSpans(std::string_view data) {
  std::vector<Span> spans(1, Span{0, 0});
  size_t start = 0;
  while (start < data.size()) {
    size_t lf = data.find('\n', start);
    bool ended = lf != std::string_view::npos;
    size_t end = ended ? lf : data.size();
    bool cr = end > start && data[end - 1] == '\r';
    spans.push_back(Span{start, end - start - (cr ? 1 : 0)});
    start = ended ? lf + 1 : data.size();
  }
  return spans;
}

// The words of the first line as SplitWords cuts them (runs of bytes other than the blank),
// element 0 unused.
std::vector<Span> WordSpans(std::string_view data) {
  std::vector<Span> spans(1, Span{0, 0});
  const std::vector<Span> lines = LineSpans(data);
  if (lines.size() < 2) return spans;
  const size_t end = lines[1].at + lines[1].size;
  size_t k = lines[1].at;
  while (k < end) {
    while (k < end && data[k] == ' ') ++k;
    if (k == end) break;
    const size_t start = k;
    while (k < end && data[k] != ' ') ++k;
    spans.push_back(Span{start, k - start});
  }
  return spans;
}

// CHAIN.TXT's seconds left moved by a number of minutes, in the form they were read: the same
// blanks before and after, sign, leading zeros, decimals and width. A field that is no plain
// number (or too long a one to move exactly) is written as whole seconds.
std::string ChainSeconds(std::string_view read, int64_t minutes) {
  size_t k = 0;
  while (k < read.size() && read[k] == ' ') ++k;
  const bool padded = k > 0;
  const bool plus = k < read.size() && read[k] == '+';
  const bool minus = k < read.size() && read[k] == '-';
  if (plus || minus) ++k;
  const size_t intAt = k;
  while (k < read.size() && read[k] >= '0' && read[k] <= '9') ++k;
  const size_t intDigits = k - intAt;
  bool dot = false;
  size_t fracAt = k, fracDigits = 0;
  if (k < read.size() && read[k] == '.') {
    dot = true;
    fracAt = ++k;
    while (k < read.size() && read[k] >= '0' && read[k] <= '9') ++k;
    fracDigits = k - fracAt;
  }
  const size_t bodyEnd = k;
  while (k < read.size() && read[k] == ' ') ++k;
  if (k != read.size() || intDigits == 0 || intDigits > 12 || fracDigits > 6) {
    return TrimNum(Number32(read) + minutes * 60);
  }
  int64_t scale = 1;
  for (size_t d = 0; d < fracDigits; ++d) scale *= 10;
  int64_t value = 0;
  for (size_t d = intAt; d < intAt + intDigits; ++d) value = value * 10 + (read[d] - '0');
  value *= scale;
  int64_t frac = 0;
  for (size_t d = fracAt; d < fracAt + fracDigits; ++d) frac = frac * 10 + (read[d] - '0');
  value += frac;
  if (minus) value = -value;
  value += minutes * 60 * scale;

  const uint64_t size = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
  std::string body = value < 0 ? "-" : (plus ? "+" : "");
  std::string whole = std::to_string(size / static_cast<uint64_t>(scale));
  // Leading zeros as read (0002850) stay leading zeros.
  if (intDigits > 1 && read[intAt] == '0' && whole.size() < intDigits) {
    whole.insert(0, intDigits - whole.size(), '0');
  }
  body += whole;
  if (dot) body.push_back('.');
  if (fracDigits > 0) {
    std::string digits = std::to_string(size % static_cast<uint64_t>(scale));
    body.append(fracDigits - digits.size(), '0');
    body.append(digits);
  }
  // A number set right in blanks stays set right in the same width.
  if (padded && body.size() < bodyEnd) body.insert(0, bodyEnd - body.size(), ' ');
  body.append(read.substr(bodyEnd));
  return body;
}

// What the door needs of a drop file's lines (GTUSER.BBS: words): how many there must be at
// least, and the form of those it reads as numbers or a port (beyond that count, when there).
enum class Form : uint8_t { kNumber, kCommType, kComPort };
struct LineRule {
  uint8_t line;
  Form form;
  const char* what;
};
struct KindRules {
  uint8_t needed;  // the lines (words) the door reads reach this far
  std::vector<LineRule> rules;
};

const KindRules& RulesFor(int type) {
  static const KindRules kRules[] = {
      {0, {}},
      {12,  // DORINFO?.DEF
       {{10, Form::kNumber, "graphics"},
        {11, Form::kNumber, "security level"},
        {12, Form::kNumber, "minutes left"}}},
      {20,  // DOOR.SYS
       {{1, Form::kComPort, "port"},
        {4, Form::kNumber, "node"},
        {15, Form::kNumber, "security level"},
        {19, Form::kNumber, "minutes left"}}},
      {29,  // CALLINFO.BBS
       {{4, Form::kNumber, "security level"}, {5, Form::kNumber, "minutes left"}}},
      {21,  // CHAIN.TXT
       {{11, Form::kNumber, "security level"},
        {14, Form::kNumber, "graphics"},
        {16, Form::kNumber, "seconds left"},
        {21, Form::kNumber, "port"}}},
      {0, {}},  // PCBOARD.SYS: a binary record, checked by its size
      {8,       // GTUSER.BBS: words of its first line
       {{8, Form::kNumber, "minutes left"}}},
      {11,  // SFDOORS.DAT: some BBSes stop after the security level
       {{6, Form::kNumber, "port"},
        {7, Form::kNumber, "minutes left"},
        {11, Form::kNumber, "security level"},
        {24, Form::kNumber, "node"}}},
      {11,  // DOOR32.SYS
       {{1, Form::kCommType, "comm type"},
        {2, Form::kNumber, "handle"},
        {8, Form::kNumber, "security level"},
        {9, Form::kNumber, "minutes left"},
        {10, Form::kNumber, "emulation"},
        {11, Form::kNumber, "node"}}},
  };
  return kRules[type >= 1 && type <= 8 ? type : 0];
}

// A number as the readers take one: blanks, a sign, then a digit (or a point and a digit).
bool StartsWithNumber(std::string_view s) {
  size_t k = 0;
  while (k < s.size() && s[k] == ' ') ++k;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
  if (k < s.size() && s[k] == '.') ++k;
  return k < s.size() && s[k] >= '0' && s[k] <= '9';
}

// DOOR.SYS line 1 as every BBS writes it: COM and the port's digit (COM0: for a local caller).
bool IsComPort(std::string_view s) {
  return s.size() >= 4 && (s[0] == 'C' || s[0] == 'c') && (s[1] == 'O' || s[1] == 'o') &&
         (s[2] == 'M' || s[2] == 'm') && s[3] >= '0' && s[3] <= '9';
}

}  // namespace

std::string DropFileKind(int type) {
  if (type == 1) return "DORINFO?.DEF";
  if (type < 2 || type > 8) return {};
  return std::string(kDropFileNames[type]);
}

std::string DropFileFault(int type, std::string_view bytes) {
  if (type == 5) {
    if (bytes.size() < kPcbRecordSize) {
      return "it is " + std::to_string(bytes.size()) + " bytes long, shorter than its " +
             std::to_string(kPcbRecordSize) + "-byte record";
    }
    return {};
  }
  const KindRules& kind = RulesFor(type);
  if (kind.needed == 0) return {};
  std::vector<std::string> lines;
  std::vector<bool> crlf;
  SplitLines(bytes, lines, crlf);
  std::vector<std::string> words;
  size_t have = 0;
  std::string_view unit = "line";
  if (type == 6) {
    SplitWords(At(lines, 1), words);
    // SplitWords gives one empty word for a line of none.
    have = words.size() > 1 && !words[1].empty() ? words.size() - 1 : 0;
    unit = "word";
  } else {
    have = lines.empty() ? 0 : lines.size() - 1;
  }
  const std::vector<std::string>& items = type == 6 ? words : lines;
  if (have < kind.needed) {
    const std::string u(unit);
    std::string why =
        have == 0
            ? (type == 6 ? "its first line holds no word" : std::string("the file is empty"))
            : (type == 6
                   ? "its first line has " + std::to_string(have) + " " + u + (have == 1 ? "" : "s")
                   : "the file ends after line " + std::to_string(have));
    return u + " " + std::to_string(have + 1) + " is missing (" + why + "; a " +
           DropFileKind(type) + " has " + std::to_string(kind.needed) + " " + u + "s or more)";
  }
  for (const LineRule& r : kind.rules) {
    if (r.line > have) continue;
    const std::string& text = items[r.line];
    bool ok = true;
    std::string form = "is no number";
    switch (r.form) {
      case Form::kNumber:
        ok = StartsWithNumber(text);
        break;
      case Form::kCommType:
        ok = StartsWithNumber(text) && Number16(text) >= 0 && Number16(text) <= 2;
        form = "is not 0, 1 or 2";
        break;
      case Form::kComPort:
        ok = IsComPort(text);
        form = "is not COM and a digit (COM1:)";
        break;
    }
    if (!ok) {
      return std::string(unit) + " " + std::to_string(r.line) + " (" + r.what + ") " + form;
    }
  }
  return {};
}

std::string DropFileName(int type, int node) {
  if (type == 1) return "DORINFO" + TrimNum(node) + ".DEF";
  if (type < 2 || type > 8) return {};
  return std::string(kDropFileNames[type]);
}

std::optional<DropFile> DecodeDropFile(int type, int16_t node, int16_t port,
                                       std::string_view bytes, PlayerName player) {
  DropFile f;
  f.Type = static_cast<int16_t>(type);
  f.Bytes = std::string(bytes);
  f.NodeNumber = node;
  f.ComPort = port;
  if (type == 5) {
    if (!ReadPcboard(bytes, f)) return std::nullopt;
  } else if (type == 6) {
    ReadGtuser(bytes, f);
  } else {
    ReadLineFile(bytes, player, f);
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

  // PCBOARD.SYS: the minutes bytes patched, and only when the session changed them.
  if (type == 5) {
    if (file.PcbRecord.size() != kPcbRecordSize || i.MinutesLeft == file.MinutesLeft) {
      return std::nullopt;
    }
    std::string out = file.PcbRecord;
    auto minutes = static_cast<uint16_t>(i.MinutesLeft);
    out[109] = static_cast<char>(minutes & 0xFF);
    out[110] = static_cast<char>(minutes >> 8);
    if (file.Lines.size() > 33) out += file.Lines[33];
    return out;
  }

  // The fields the session changed, by line (GTUSER.BBS: by word); every other byte stays.
  std::map<size_t, std::string> put;
  auto num = [](int64_t v) { return TrimNum(v); };
  const bool minutes = i.MinutesLeft != file.MinutesLeft;
  const bool security = i.SecurityLevel != file.SecurityLevel;
  const bool graphics = i.GraphicsMode != file.GraphicsMode;
  const bool plain = (i.GraphicsMode == kAscii) != (file.GraphicsMode == kAscii);
  const bool ansi = (i.GraphicsMode == kAnsi) != (file.GraphicsMode == kAnsi);
  auto change = [&put](bool changed, size_t n, std::string text) {
    if (changed) put[n] = std::move(text);
  };
  switch (type) {
    case 1:
      change(minutes, 12, num(i.MinutesLeft));
      change(security, 11, num(i.SecurityLevel));
      change(graphics, 10, num(i.GraphicsMode));
      break;
    case 2:
      // Line 18, the seconds left, moves with the minutes, in the form it was read.
      if (minutes && StartsWithNumber(At(file.Lines, 18))) {
        put[18] = ChainSeconds(At(file.Lines, 18), i.MinutesLeft - file.MinutesLeft);
      }
      change(minutes, 19, num(i.MinutesLeft));
      change(security, 15, num(i.SecurityLevel));
      change(plain, 20, i.GraphicsMode == kAscii ? "NG" : "GR");
      break;
    case 3:
      change(minutes, 5, num(i.MinutesLeft));
      change(security, 4, num(i.SecurityLevel));
      change(plain, 6, i.GraphicsMode == kAscii ? "MONO" : "COLOR");
      break;
    case 4:
      change(security, 11, num(i.SecurityLevel));
      change(minutes, 16, ChainSeconds(At(file.Lines, 16), i.MinutesLeft - file.MinutesLeft));
      change(graphics, 14, num(i.GraphicsMode));
      break;
    case 7: {
      // The BBS gets back the port it wrote, not the stand-in for standard input/output. The
      // name, speed and location are the BBS's: the door only shows them (a name with its
      // control bytes as '?', the speed the port really runs at), it never changes them.
      const int64_t port = file.PortStandIn ? 0 : i.ComPort;
      change(security, 11, num(i.SecurityLevel));
      change(minutes, 7, num(i.MinutesLeft));
      change(port != file.ComPort, 6, num(port));
      change(ansi, 10, i.GraphicsMode == kAnsi ? "TRUE" : "FALSE");
      break;
    }
    case 8:
      change(security, 8, num(i.SecurityLevel));
      change(minutes, 9, num(i.MinutesLeft));
      break;
    case 6:
      change(minutes, 8, num(i.MinutesLeft));
      change(ansi, 6, i.GraphicsMode == kAnsi ? "ANSI" : "ASCII");
      break;
    default:
      break;
  }
  const std::vector<Span> spans = type == 6 ? WordSpans(file.Bytes) : LineSpans(file.Bytes);
  std::string out;
  size_t from = 0;
  for (const auto& [n, text] : put) {
    if (n >= spans.size()) continue;  // a short file stays as short as the BBS wrote it
    out.append(file.Bytes, from, spans[n].at - from);
    out += text;
    from = spans[n].at + spans[n].size;
  }
  out.append(file.Bytes, from, std::string::npos);
  return out;
}

}  // namespace door
