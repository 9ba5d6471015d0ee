#include "game/game.h"

namespace game {

Game::Game(door::Door& d) : door(d) {}
Game::~Game() = default;

}  // namespace game
