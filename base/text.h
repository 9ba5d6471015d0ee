// Text rules shared by the door and the game: DOS-style upper case, blank trimming, lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// The letters a to z turned into capitals; every other byte (CP437 included) unchanged.
std::string UpperAscii(std::string_view text);
// Without the blanks (byte 32) at both ends, or at the end.
std::string_view Trim(std::string_view text);
std::string_view TrimRight(std::string_view text);
// TrimRight as a text of its own: a stored field without its padding, to join into a line.
std::string Trimmed(std::string_view text);
// Without blanks and tabs at both ends: the sysop's layout around a setting's name and value.
std::string_view TrimSpace(std::string_view text);
// The text with every control byte (below 32, and 127) shown as '?': a name that reaches
// bulletins and other callers' screens can never move a cursor or make a terminal answer.
std::string Printable(std::string_view text);
// The lines of a text file: each ends at LF with one CR before it dropped; text after the
// last LF is a line too.
std::vector<std::string> TextLines(std::string_view data);
// The lines of a file that is written back: element 0 unused so indexes are line numbers;
// crlf[i] tells whether line i ended in CR LF (a lone CR stays inside its line). An unended
// last line takes the ending of the line before it, so a write-back ends it in the file's
// own style.
void SplitLines(std::string_view data, std::vector<std::string>& lines, std::vector<bool>& crlf);
// The words of a text split at blanks (byte 32 only): words[0] unused, words[1..n], at least
// one (empty) word. Returns the text without its outer blanks.
std::string SplitWords(std::string_view text, std::vector<std::string>& words);

}  // namespace base
