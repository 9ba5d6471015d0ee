// TALVO.CFG, as the door and the sysop's tool both read it: four lines (the BBS's name, the
// sysop's, the drop file's folder and its type), then settings, Name=Value one a line. Blank
// lines and lines that begin with ';' or '#' are comments; names are matched in any letter
// case; blanks and tabs around a name and around a value are dropped; a later line of a name
// overrides an earlier one. Lines end in CR LF or LF. Which settings there are is the reader's
// business: each program takes the ones it knows, and the two both know are read here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

inline constexpr std::string_view kBoardConfigFile = "TALVO.CFG";

struct BoardConfig {
  // Lines 1 to 4 as written, empty where the file is shorter; how many lines it has.
  std::string bbsName, sysopName, dropFilePath, dropFileType;
  std::size_t lineCount = 0;

  // The lines after the fourth that are not comments, in file order.
  struct Setting {
    std::string name;   // in capitals; empty for a line that is no Name=Value
    std::string value;  // as typed
    std::string line;   // the whole line, trimmed: what a warning names
  };
  std::vector<Setting> settings;

  // The last value given to a name (in capitals); nullopt when no line gives it.
  std::optional<std::string> Last(std::string_view name) const;
  // AuthorNames=: callers of these names get the hidden cash key and unlimited runs. The
  // built-in names where the file has no such line; an empty value turns the key off.
  bool SetsAuthorNames() const { return Last("AUTHORNAMES").has_value(); }
  std::vector<std::string> AuthorNames() const;
  // WebFolder=: where the web pages are written (relative names from the data folder), as
  // typed, since a Linux path has a case; empty writes none.
  std::string WebFolder() const { return Last("WEBFOLDER").value_or(""); }
};

BoardConfig ParseBoardConfig(std::string_view text);

}  // namespace base
