// talvo: the tractor-pull door. Wires the Linux adapters into a door and runs the game.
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
  platform::MersenneRandom random;
  files.RemoveStaleTemporaries();  // what a killed run left behind

  // The words as the program was given them: a path may hold blanks.
  const std::vector<std::string> args(argv + 1, argv + argc);

  platform::Platform p{&system, &clock, &system.speaker(), &system.shell(), &random, &files};
  try {
    door::Door door(p);
    game::Game game(door);
    game.GameMain(args);
  } catch (const door::ProgramEnd& end) {
    return end.status;
  }
  return door::kExitOk;
}
