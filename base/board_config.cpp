/*
 * Parses the settings text into four positional fields and a list of settings in file order, with
 * lookups walking that list from the end so the last line of a repeated name wins.
 */
#include "base/board_config.h"

#include "base/authors.h"
#include "base/text.h"

namespace base {

BoardConfig ParseBoardConfig(std::string_view text) {
  BoardConfig c;
  const std::vector<std::string> lines = TextLines(text);
  c.lineCount = lines.size();
  std::string* fixed[] = {&c.bbsName, &c.sysopName, &c.dropFilePath, &c.dropFileType};
  for (std::size_t n = 0; n < lines.size() && n < 4; ++n) *fixed[n] = lines[n];
  for (std::size_t n = 4; n < lines.size(); ++n) {
    const std::string_view line = TrimSpace(lines[n]);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    BoardConfig::Setting s;
    s.line = std::string(line);
    // The split is at the first '=', so a value may hold more of them: "A=b=c" gives name A and
    // value "b=c". Without one the name stays empty.
    if (const std::size_t eq = line.find('='); eq != std::string_view::npos) {
      s.name = UpperAscii(TrimSpace(line.substr(0, eq)));
      s.value = std::string(TrimSpace(line.substr(eq + 1)));
    }
    c.settings.push_back(std::move(s));
  }
  return c;
}

std::optional<std::string> BoardConfig::Last(std::string_view name) const {
  // Lines without '=' have an empty name; skipping them keeps a lookup of "" from matching.
  for (auto it = settings.rbegin(); it != settings.rend(); ++it)
    if (!it->name.empty() && it->name == name) return it->value;
  return std::nullopt;
}

std::vector<std::string> BoardConfig::AuthorNames() const {
  if (const std::optional<std::string> value = Last("AUTHORNAMES")) return ParseAuthorNames(*value);
  return {kBuiltInAuthorNames.begin(), kBuiltInAuthorNames.end()};
}

}  // namespace base
