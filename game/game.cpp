/*
 * Ties a session to its door and passes the league's notices to it.
 */
#include "game/game.h"

namespace game {

Game::Game(door::Door& d) : door(d), league_(d.Platform().files, *d.Platform().clock) {
  league_.notice = [this](const std::string& line) { door.Notice(line); };
}
Game::~Game() = default;

}  // namespace game
