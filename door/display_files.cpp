#include "door/display_files.h"

#include <utility>

namespace door {

namespace {

constexpr char kEndOfFile = 26;  // where every viewer stops: a description record may follow
constexpr int64_t kSauceSize = 128;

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

std::optional<DisplayFiles::Source> DisplayFiles::Find(std::string_view name) const {
  // Art is often unpacked in lower case; the folder part is taken as given.
  name = name.substr(0, kMaxName);
  if (name.empty()) return std::nullopt;
  for (platform::Files* files : {data_, art_}) {
    if (files == nullptr) continue;
    if (auto found = files->FindNoCase(name)) return Source{files, std::move(*found)};
  }
  return std::nullopt;
}

std::string DisplayFiles::NoteMissing(std::string_view name) {
  // A door started in the wrong folder, or art never copied, would otherwise just look broken
  // to the caller.
  if (!missing_.emplace(name).second) return {};
  const std::string data = data_ ? data_->Location() : std::string();
  const std::string art = art_ ? art_->Location() : std::string();
  return std::string(name) + " is not in " +
         (data.empty() ? std::string("the data folder") : data) +
         (art.empty() ? std::string() : " nor in " + art) + ": shown without it";
}

std::string DisplayFiles::Play(std::string_view asked,
                               const std::function<void(std::string_view)>& send) {
  const std::optional<Source> source = Find(asked);
  if (!source) return {};
  platform::Files& files = *source->files;
  const std::string& name = source->name;
  // The file may vanish or lock between the look and the reads: the display then just stops
  // where it is.
  const auto size = files.Size(name);
  if (!size || *size < 0) return {};
  // Sends one piece up to the end-of-file mark; false once the display is over.
  std::string told;
  const auto piece = [&](std::string_view bytes) {
    const size_t end = bytes.find(kEndOfFile);
    send(bytes.substr(0, end));
    if (end == std::string_view::npos) return true;
    told = NoteWideArt(files, name, *size);
    return false;
  };
  int64_t offset = 0;
  for (int64_t i = 0; i < *size / kPiece; ++i, offset += kPiece) {
    const auto bytes = files.ReadAt(name, offset, kPiece);
    if (!bytes) return told;
    const bool whole = static_cast<int64_t>(bytes->size()) == kPiece;
    if (!piece(*bytes) || !whole) return told;
  }
  const int64_t tail = *size % kPiece;
  if (tail == 0) {
    send({});  // an empty piece still counts as output for the inactivity clock
    return told;
  }
  if (const auto bytes = files.ReadAt(name, offset, tail)) piece(*bytes);
  return told;
}

std::string DisplayFiles::NoteWideArt(platform::Files& files, std::string_view name, int64_t size) {
  if (size < kSauceSize) return {};
  const auto record = files.ReadAt(name, size - kSauceSize, kSauceSize);
  if (!record) return {};
  const int width = SauceWidth(*record);
  if (width <= 80 || !wide_.emplace(name).second) return {};
  return std::string(name) + " is " + std::to_string(width) + " columns wide; the screen shows 80";
}

}  // namespace door
