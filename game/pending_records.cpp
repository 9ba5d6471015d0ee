// Placeholders until records, rollover and scores land; delete this file then.
#include <cstdlib>
#include "game/game.h"
namespace game {
// Every function here calls std::abort, so a program that reaches one ends at once: no record is
// encoded, loaded or saved, and the functions with a result never return one to their caller.
std::string EncodePlayer(const PlayerRecord&) { std::abort(); }
PlayerRecord DecodePlayer(std::string_view) { std::abort(); }
std::string EncodePot(const PotRecord&) { std::abort(); }
PotRecord DecodePot(std::string_view) { std::abort(); }
void Game::LoadPlayer() { std::abort(); }
void Game::SavePlayer() { std::abort(); }
void Game::SavePot() { std::abort(); }
void Game::ReloadPlayer() { std::abort(); }
void Game::ReloadPot() { std::abort(); }
void Game::SetDateValues() { std::abort(); }
void Game::MonthRollover() { std::abort(); }
void Game::WriteScores() { std::abort(); }
}  // namespace game
