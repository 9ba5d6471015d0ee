// Placeholders until the status line, sysop keys and chat land; delete this file then.
#include <cstdlib>
#include "door/door.h"
namespace door {
void Door::DrawStatusLine() { std::abort(); }
bool Door::SysopKey(std::string_view) { std::abort(); }
void Door::SysopChat() { std::abort(); }
}  // namespace door
