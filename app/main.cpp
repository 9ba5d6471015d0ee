// talvo: the tractor-pull door. Wires the Linux adapters into a door and runs the game.
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "game/game.h"
#include "platform/linux_basics.h"
#include "platform/linux_system.h"

int main(int argc, char** argv) {
  platform::LinuxSystem system;
  platform::SystemClock clock;
  platform::RealFiles files;
  platform::EntropyRandom random;

  // The words as the program was given them: a path may hold blanks.
  const std::vector<std::string> args(argv + 1, argv + argc);

  // Where cmake --install put the art, for a data folder without its own.
  std::unique_ptr<platform::RealFiles> art;
  const std::string artFolder =
      platform::InstalledArtFolder(TALVO_ART_FROM_PROGRAM, TALVO_ART_FOLDER, TALVO_BUILD_TREE);
  if (!artFolder.empty()) art = std::make_unique<platform::RealFiles>(artFolder);

  platform::Platform p{&system, &clock, &system.speaker(), &system.shell(),
                       &random, &files, art.get()};
  try {
    door::Door door(p);
    game::Game game(door);
    game.GameMain(args);
  } catch (const door::ProgramEnd& end) {
    platform::LimitTheExitCheck();
    return end.status;
  }
  platform::LimitTheExitCheck();
  return door::kExitOk;
}
