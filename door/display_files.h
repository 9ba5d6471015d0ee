// Display files: ready-made screens found in the data folder, else in the installed art, and
// played byte for byte in bounded pieces up to the end-of-file mark. What the sysop must hear
// of them (a file found nowhere, art wider than the screen) is said once a session. The door
// sends the pieces and tells the sysop; nothing here knows of either.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace door {

class DisplayFiles {
 public:
  // Names are taken up to this many characters.
  static constexpr size_t kMaxName = 79;
  // Bounds the memory of a display, whatever the file.
  static constexpr int64_t kPiece = 32000;

  // data: the game's folder; art: the installed art, or none.
  DisplayFiles(platform::Files* data, platform::Files* art) : data_(data), art_(art) {}
  // The game's folder from here on (--data).
  void SetDataFolder(platform::Files* data) { data_ = data; }

  // Where a file is read from, and its name there.
  struct Source {
    platform::Files* files = nullptr;
    std::string name;
  };
  // The name in any letter case (the folder part as given): the data folder's own art first,
  // the installed art for what it lacks.
  std::optional<Source> Find(std::string_view name) const;

  // The line for the sysop when name was found nowhere, with the folders looked in; empty when
  // it was said before.
  std::string NoteMissing(std::string_view name);

  // Sends the file's bytes, piece by piece, up to its end-of-file mark; nothing when it is not
  // there. A piece that cannot be read ends the display where it is. Returns the line for the
  // sysop when the art says it is wider than the screen, the first time only; else empty.
  std::string Play(std::string_view name, const std::function<void(std::string_view)>& send);

 private:
  platform::Files* data_;
  platform::Files* art_;
  std::set<std::string, std::less<>> wide_, missing_;

  std::string NoteWideArt(platform::Files& files, std::string_view name, int64_t size);
};

}  // namespace door
