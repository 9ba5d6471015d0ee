// Display files (display_files.h) sent through the output engine, and the file probe.
#include <string>

#include "door/door.h"

namespace door {

// Probes for files and plays display files to the caller; -1 means found from the probe but
// missing from ShowAnsi.
int Door::FileExists(std::string_view name) {
  name = name.substr(0, DisplayFiles::kMaxName);
  if (name.empty()) return 0;
  return platform_.files->Exists(name) ? -1 : 0;
}

// Changes the caller's own string: TITLE becomes TITLE.ANS, unless it holds a dot anywhere, even
// in the folder part.
int Door::ShowAnsi(std::string& name) {
  if (name.find('.') == std::string::npos) name += ".ANS";
  if (!display_.Find(name)) {
    if (const std::string told = display_.NoteMissing(name); !told.empty()) Report(told);
    return -1;
  }
  PlayDisplayFile(name);
  return 0;
}

// A missing file sends nothing and goes unreported here.
void Door::PlayDisplayFile(std::string_view name) {
  const std::string told = display_.Play(name, [this](std::string_view piece) { SendText(piece); });
  if (!told.empty()) Notice(told);
}

}  // namespace door
