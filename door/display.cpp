// Display files: ready-made screens sent byte for byte, and the file probe.
#include <cstdint>
#include <string>
#include <utility>

#include "door/door.h"

namespace door {

namespace {

constexpr size_t kMaxName = 79;
constexpr int64_t kPiece = 32000;  // bounds the memory of a display, whatever the file

constexpr char kEndOfFile = 26;  // where every viewer stops: a description record may follow
constexpr int64_t kSauceSize = 128;

std::string_view CutName(std::string_view name) { return name.substr(0, kMaxName); }

// The width an art file's description record ("SAUCE00", the last 128 bytes) gives for
// character art, or 0 where there is none.
int SauceWidth(std::string_view record) {
  if (record.size() != kSauceSize || record.substr(0, 7) != "SAUCE00") return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(record[i]); };
  constexpr size_t kDataType = 94, kFileType = 95, kWidth = 96;
  if (byte(kDataType) != 1 || byte(kFileType) > 2) return 0;  // ASCII, ANSI, ANSI animation
  return byte(kWidth) | (byte(kWidth + 1) << 8);
}

}  // namespace

int Door::FileExists(std::string_view name) {
  name = CutName(name);
  if (name.empty()) return 0;
  return platform_.files->Exists(name) ? -1 : 0;
}

int Door::ShowAnsi(std::string& name) {
  if (name.find('.') == std::string::npos) name += ".ANS";
  if (!FindDisplayFile(name)) {
    // Said once a session: a door started in the wrong folder, or art never copied, would
    // otherwise just look broken to the caller.
    if (artNoted_.missing.emplace(name).second) {
      const std::string data = platform_.files->Location();
      const std::string art = platform_.art ? platform_.art->Location() : std::string();
      Report(name + " is not in " + (data.empty() ? std::string("the data folder") : data) +
             (art.empty() ? std::string() : " nor in " + art) + ": shown without it");
    }
    return -1;
  }
  PlayDisplayFile(name);
  return 0;
}

std::optional<std::pair<platform::Files*, std::string>> Door::DisplaySource(std::string_view name) {
  // Art is often unpacked in lower case; the folder part is taken as given. The data folder's
  // own art comes first; the installed art stands in for what it lacks.
  name = CutName(name);
  if (name.empty()) return std::nullopt;
  for (platform::Files* files : {platform_.files, platform_.art}) {
    if (files == nullptr) continue;
    if (auto found = files->FindNoCase(name)) return std::make_pair(files, *found);
  }
  return std::nullopt;
}

std::optional<std::string> Door::FindDisplayFile(std::string_view name) {
  auto source = DisplaySource(name);
  if (!source) return std::nullopt;
  return source->second;
}

void Door::PlayDisplayFile(std::string_view asked) {
  const auto source = DisplaySource(asked);
  if (!source) return;
  platform::Files& files = *source->first;
  const std::string& name = source->second;
  // The file may vanish or lock between the check and the reads: the display then just
  // stops where it is.
  const auto size = files.Size(name);
  if (!size || *size < 0) return;
  // Sends one piece up to the end-of-file mark; false once the display is over.
  const auto send = [&](std::string piece) {
    const size_t end = piece.find(kEndOfFile);
    if (end == std::string::npos) {
      SendText(piece);
      return true;
    }
    piece.resize(end);
    SendText(piece);
    NoteWideArt(files, name, *size);
    return false;
  };
  int64_t offset = 0;
  for (int64_t i = 0; i < *size / kPiece; ++i, offset += kPiece) {
    auto piece = files.ReadAt(name, offset, kPiece);
    if (!piece) return;
    const bool whole = static_cast<int64_t>(piece->size()) == kPiece;
    if (!send(std::move(*piece)) || !whole) return;
  }
  const int64_t tail = *size % kPiece;
  if (tail == 0) {
    SendText({});  // an empty piece still counts as output for the inactivity clock
    return;
  }
  auto piece = files.ReadAt(name, offset, tail);
  if (!piece) return;
  send(std::move(*piece));
}

void Door::NoteWideArt(platform::Files& files, std::string_view name, int64_t size) {
  if (size < kSauceSize) return;
  const auto record = files.ReadAt(name, size - kSauceSize, kSauceSize);
  if (!record) return;
  const int width = SauceWidth(*record);
  if (width <= 80 || !artNoted_.wide.emplace(name).second) return;
  Notice(std::string(name) + " is " + std::to_string(width) + " columns wide; the screen shows 80");
}

}  // namespace door
