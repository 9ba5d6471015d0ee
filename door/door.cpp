#include "door/door.h"

namespace door {

Door::Door(const platform::Platform& platform)
    : platform_(platform), bbsFiles_(platform.files), display_(platform.files, platform.art) {
  line_ = platform_.system->MakeLine(platform::LineSpec{});
  console_ = platform_.system->MakeConsole(platform::ConsoleSpec{.forceNone = true});
  Terminal().SetCallbacks({
      // What the caller was sent before the query goes out ahead of the answer.
      .cursorReport =
          [this](size_t written) {
            if (info.ComPort == 0) return;
            FlushSending(written);
            ReportCursor();
          },
      // Without a speaker no music is read at all, so its settings stay as they were.
      .tone = platform_.speaker ? std::function<void(double, double)>([this](double hz, double ms) {
        platform_.speaker->Tone(hz, ms);
      })
                                : nullptr,
      .bell = [this] { console_->Beep(); },
  });
}

Door::~Door() = default;

void Door::Notice(std::string_view line) { console_->Notice(line); }

void Door::Report(std::string_view line) {
  Notice(line);
  platform_.system->ErrorLine(line);
}

void Door::Refresh() { console_->Present(Screen()); }

}  // namespace door
