/*
 * Stateless byte-wise helpers: the trimmers return views into the caller's bytes, which must
 * outlive the result, while upper-casing and line splitting return copies of their own.
 */
#include "door/text.h"

namespace door {

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view TrimRight(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view Trim(std::string_view text) {
  text = TrimRight(text);
  std::size_t begin = text.find_first_not_of(' ');
  return begin == std::string_view::npos ? std::string_view() : text.substr(begin);
}

std::vector<std::string> TextLines(std::string_view data) {
  std::vector<std::string> lines;
  while (!data.empty()) {
    std::size_t lf = data.find('\n');
    std::string_view line = data.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    // A closing LF leaves data empty here, so no blank last line is added: "a\r\nb\n" gives two
    // lines.
    data.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace door
