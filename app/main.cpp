// talvo: the tractor-pull door. Wires the Linux adapters into a door and runs the game.
#include <string>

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

  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }

  platform::Platform p{&system, &clock, &system.speaker(), &system.shell(), &random, &files};
  try {
    door::Door door(p);
    game::Game game(door);
    game.GameMain(commandLine);
  } catch (const door::ProgramEnd& end) {
    return end.status;
  }
  return door::kExitOk;
}
