// Placeholders until the session flow and screens land; delete this file then.
#include <cstdlib>
#include "game/game.h"
namespace game {
void Game::GameMain(std::string_view) { std::abort(); }
void Game::CheckLockout() { std::abort(); }
void Game::SetSessionPrices() { std::abort(); }
void Game::JudgesCheck() { std::abort(); }
void Game::MainMenu() { std::abort(); }
void Game::EntryFeePrompt() { std::abort(); }
void Game::ShowHelp() { std::abort(); }
void Game::EndSession() { std::abort(); }
bool Game::IsAuthor() const { std::abort(); }
void Game::ShowTitle() { std::abort(); }
void Game::CheckReign() { std::abort(); }
void Game::DrawMainScreen() { std::abort(); }
void Game::ShowKingNotice() { std::abort(); }
void Game::ShowLastChampion() { std::abort(); }
}  // namespace game
