/*
 * Gathers option warnings and start-up notes, and picks which drop file to read. ChooseDropFile
 * adds its note to the list that TakeUntold later empties for the console, or that RefusalLines
 * copies ahead of a refusal.
 */
#include "door/startup_findings.h"

#include <algorithm>

#include "door/dropfile.h"

namespace door {

std::vector<std::string> StartupFindings::TakeUntold() {
  std::vector<std::string> untold = std::move(options_);
  untold.insert(untold.end(), notes_.begin(), notes_.end());
  // A moved-from vector's contents are unspecified; clearing it keeps a second call from repeating
  // warnings.
  options_.clear();
  notes_.clear();
  return untold;
}

std::vector<std::string> StartupFindings::RefusalLines(
    const std::vector<std::string>& refusal) const {
  std::vector<std::string> lines = options_;
  lines.insert(lines.end(), notes_.begin(), notes_.end());
  lines.insert(lines.end(), refusal.begin(), refusal.end());
  return lines;
}

std::string StartupFindings::DropFileToRead(std::string_view folder, int type, int node) const {
  return named_.empty() ? std::string(folder) + DropFileName(type, node) : named_;
}

int StartupFindings::ChooseDropFile(std::span<const Candidate> found, std::string_view folder,
                                    int node) {
  int best = 0;
  int64_t bestTime = 0;
  int listed = 0;
  std::string all;
  for (int type : kTypeOrder) {
    const auto it = std::find_if(found.begin(), found.end(),
                                 [type](const Candidate& c) { return c.type == type; });
    if (it == found.end()) continue;
    all += (listed++ == 0 ? "" : ", ") + DropFileName(type, node);
    // Strictly newer, so a tie keeps the earlier type: 8 and 2 both at time 500 give 8. Testing
    // best == 0 lets a first candidate with time 0 count.
    if (best == 0 || it->modified > bestTime) {
      best = type;
      bestTime = it->modified;
    }
  }
  if (listed > 1) {
    Note("Drop files " + all + " in " +
         (folder.empty() ? std::string("the working folder") : std::string(folder)) + ": " +
         DropFileName(best, node) + " is read");
  }
  return best;
}

}  // namespace door
