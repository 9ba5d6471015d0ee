// Placeholders until the output engine lands; delete this file then.
#include <cstdlib>
#include "door/door.h"
namespace door {
// Ends the process at once: no destructors run and DoorEnd is not reached. output.cpp defines the
// same signature, and a program can link only one.
void Door::SendText(std::string_view) { std::abort(); }
void Door::LocalPutChar(uint8_t) { std::abort(); }
void Door::InitLocalScreen() { std::abort(); }
void Door::SetWindow(int, int, int, int) { std::abort(); }
void Door::LocalClearWindow() { std::abort(); }
void Door::LocalScrollUp(int, int, int, int, int) { std::abort(); }
void Door::LocalScrollDown(int, int, int, int, int) { std::abort(); }
void Door::LocalSyncCursor() { std::abort(); }
void Door::ReportCursor() { std::abort(); }
// Needs no return value, since std::abort never comes back.
float Door::SecondsNow() { std::abort(); }
void Door::ChargeMinute() { std::abort(); }
}  // namespace door
