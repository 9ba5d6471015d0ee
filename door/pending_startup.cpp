// Placeholders until start-up lands; delete this file then.
#include <cstdlib>
#include "door/door.h"
namespace door {
void Door::DoorStart(std::string_view) { std::abort(); }
std::string Door::SplitWords(std::string_view, std::vector<std::string>&) { std::abort(); }
void Door::ReadDropFile() { std::abort(); }
void Door::DoorEnd() { std::abort(); }
}  // namespace door
