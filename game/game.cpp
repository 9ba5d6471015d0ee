#include "game/game.h"

namespace game {

Game::Game(door::Door& d) : door(d), locks_(*d.Platform().files) {}
Game::~Game() = default;

}  // namespace game
