// Placeholders until the pull, pit stop and deal land; delete this file then.
#include <cstdlib>
#include "game/game.h"
namespace game {
void Game::RunPull() { std::abort(); }
void Game::PitStop() { std::abort(); }
void Game::StrangersDeal() { std::abort(); }
}  // namespace game
