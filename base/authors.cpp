#include "base/authors.h"

#include "base/text.h"

namespace base {

std::vector<std::string> ParseAuthorNames(std::string_view value) {
  std::vector<std::string> names;
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  for (;;) {
    const size_t comma = value.find(',');
    const std::string_view one = trim(value.substr(0, comma));
    if (!one.empty()) names.push_back(UpperAscii(one));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return names;
}

}  // namespace base
