/*
 * Cuts a comma-separated setting into trimmed, capitalised names; an empty piece adds nothing, so
 * "a,,b " gives A and B, while duplicates stay.
 */
#include "base/authors.h"

#include "base/text.h"

namespace base {

std::vector<std::string> ParseAuthorNames(std::string_view value) {
  std::vector<std::string> names;
  for (;;) {
    const size_t comma = value.find(',');
    const std::string_view one = TrimSpace(value.substr(0, comma));
    if (!one.empty()) names.push_back(UpperAscii(one));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return names;
}

}  // namespace base
