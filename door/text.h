// Text rules shared by the door and the game: DOS-style upper case, blank trimming, lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace door {

// The letters a to z turned into capitals; every other byte (CP437 included) unchanged.
std::string UpperAscii(std::string_view text);
// Without the blanks (byte 32) at both ends, or at the end.
std::string_view Trim(std::string_view text);
std::string_view TrimRight(std::string_view text);
// The lines of a text file: each ends at LF with one CR before it dropped; text after the
// last LF is a line too.
std::vector<std::string> TextLines(std::string_view data);

}  // namespace door
