#include "door/door.h"

namespace door {

Door::Door(const platform::Platform& platform) : platform_(platform) {
  line_ = platform_.system->MakeLine(platform::LineSpec{});
  console_ = platform_.system->MakeConsole(platform::ConsoleSpec{.forceNone = true});
}

Door::~Door() = default;

void Door::Notice(std::string_view line) { console_->Notice(line); }

void Door::Refresh() { console_->Present(screen_); }

}  // namespace door
