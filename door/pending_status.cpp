// Placeholders until the status line, sysop keys and chat land; delete this file then.
#include <cstdlib>
#include "door/door.h"
namespace door {
void Door::SysopChat() { std::abort(); }
}  // namespace door
