// The author names: callers who get the hidden cash key and unlimited runs. A setting of
// TALVO.CFG (AuthorNames=), read by the door and looked for by the sysop's tool.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// In force where TALVO.CFG has no AuthorNames= line.
inline constexpr std::array<std::string_view, 2> kBuiltInAuthorNames = {"SILVER MARMOT",
                                                                        "GORDON HABERL"};

// AuthorNames='s value: names between commas, blanks around them dropped, in capitals; empty
// names left out, so an empty value turns the key off.
std::vector<std::string> ParseAuthorNames(std::string_view value);

}  // namespace base
