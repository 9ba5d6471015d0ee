// The lockout list reader on arbitrary files and names. Besides not crashing, a list that
// gains a line holding the caller's name must lock the caller out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // First byte: the length of the caller's name; then the name; the rest is the file.
  const size_t nameLen = std::min<size_t>(data[0] % 40, size - 1);
  std::string_view name(reinterpret_cast<const char*>(data) + 1, nameLen);
  std::string_view list(reinterpret_cast<const char*>(data) + 1 + nameLen, size - 1 - nameLen);

  const bool locked = game::LockedOut(list, name);

  size_t feeds = 0;
  for (char c : list) feeds += c == '\n';
  const auto lines = game::TextLines(list);
  if (lines.size() > feeds + 1) std::abort();
  for (const auto& l : lines)
    if (l.find('\n') != std::string::npos) std::abort();

  // A name holding a line break can never be one whole line; any other name can.
  if (name.find_first_of("\r\n") == std::string_view::npos) {
    std::string more(list);
    more += "\r\n";
    more += name;
    more += "\r\n";  // an empty name needs its line ended to be a line at all
    if (!game::LockedOut(more, name)) std::abort();
    // Lines added after a complete list take nothing away.
    const bool complete = list.empty() || list.back() == '\n';
    if (locked && complete && !game::LockedOut(std::string(list) + "SOMEONE\r\n", name))
      std::abort();
  }
  return 0;
}
