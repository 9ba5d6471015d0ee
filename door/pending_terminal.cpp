// Placeholders until terminal, input, boxes and display files land; delete this file then.
#include <cstdlib>
#include "door/door.h"
namespace door {
// DoorEnd calls this after the drop file's write-back and the port's closing, so an abort here
// comes after both.
void Door::SetColor(int, int) { std::abort(); }
void Door::Locate(int, int) { std::abort(); }
void Door::ClearScreen() { std::abort(); }
void Door::ClearToEol() { std::abort(); }
void Door::CursorLeft(int) { std::abort(); }
void Door::SetBlink() { std::abort(); }
void Door::RepeatChar(std::string_view, int) { std::abort(); }
void Door::NewLines(int) { std::abort(); }
void Door::PrintAt(int, int, std::string_view, int, int) { std::abort(); }
void Door::PrintRawAt(int, int, std::string_view, int, int) { std::abort(); }
void Door::PrintCodes(std::string_view) { std::abort(); }
// pipe.cpp defines this signature too, so the two cannot be linked into one program.
void Door::SendPipeText(std::string_view) { std::abort(); }
std::string Door::GetKey(int16_t&) { std::abort(); }
// A separate symbol from the overload above, so each needs its own definition.
std::string Door::GetKey() { std::abort(); }
std::string Door::InputField(int, int, int, std::string_view, std::string_view, std::string_view) { std::abort(); }
void Door::WaitEnter(std::string_view, int, int, int, int) { std::abort(); }
void Door::DrawBox(int, int, int, int, std::string_view, std::string_view, int, int, int, int, int) { std::abort(); }
// SysopKey saves the screen before it starts the shell or the chat, so with this body F8 and F10
// end the process before either runs.
void Door::SaveScreen(ScreenBuffer&, int, int, int, int) { std::abort(); }
void Door::RestoreScreen(const ScreenBuffer&, int, int, int, int, std::string_view) { std::abort(); }
int Door::ShowAnsi(std::string&) { std::abort(); }
void Door::PlayDisplayFile(std::string_view) { std::abort(); }
int Door::FileExists(std::string_view) { std::abort(); }
}  // namespace door
