// Display files: ready-made screens sent byte for byte, and the file probe.
#include <string>

#include "door/door.h"

namespace door {

namespace {

constexpr size_t kMaxName = 79;
constexpr int64_t kPiece = 32000;  // bounds the memory of a display, whatever the file

std::string_view CutName(std::string_view name) { return name.substr(0, kMaxName); }

}  // namespace

int Door::FileExists(std::string_view name) {
  name = CutName(name);
  if (name.empty()) return 0;
  return platform_.files->Exists(name) ? -1 : 0;
}

int Door::ShowAnsi(std::string& name) {
  if (name.find('.') == std::string::npos) name += ".ANS";
  if (FileExists(name) != -1) return -1;
  PlayDisplayFile(name);
  return 0;
}

void Door::PlayDisplayFile(std::string_view name) {
  if (FileExists(name) != -1) return;
  name = CutName(name);
  // The file may vanish or lock between the check and the reads: the display then just
  // stops where it is.
  const auto size = platform_.files->Size(name);
  if (!size || *size < 0) return;
  int64_t offset = 0;
  for (int64_t i = 0; i < *size / kPiece; ++i, offset += kPiece) {
    const auto piece = platform_.files->ReadAt(name, offset, kPiece);
    if (!piece) return;
    SendText(*piece);
    if (static_cast<int64_t>(piece->size()) < kPiece) return;
  }
  const int64_t tail = *size % kPiece;
  if (tail == 0) {
    SendText({});  // an empty piece still counts as output for the inactivity clock
    return;
  }
  const auto piece = platform_.files->ReadAt(name, offset, tail);
  if (!piece) return;
  SendText(*piece);
}

}  // namespace door
