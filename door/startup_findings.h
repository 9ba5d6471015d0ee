// What start-up finds on its way, for the sysop and for the end of the session: the option
// words and setting lines it ignored, which drop file it read where a BBS left several, and the
// drop file itself, as the command line names it and as found on disk (written back at the
// end). Findings are told once: before a refusal, or on the console once it is open. No files
// are touched here; the door looks and hands in what it saw.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace door {

class StartupFindings {
 public:
  // ---- findings for the sysop ----
  // The options' warnings as they stand: each parse hands in its whole list.
  void SetOptionWarnings(std::vector<std::string> warnings) { options_ = std::move(warnings); }
  // A finding of start-up itself, after the options'.
  void Note(std::string line) { notes_.push_back(std::move(line)); }
  // The findings not told yet, in the order found; from here on they count as told.
  std::vector<std::string> TakeUntold();
  // What a refused start-up shows: what was found on the way (it may be why it failed), then
  // the refusal's own lines.
  std::vector<std::string> RefusalLines(const std::vector<std::string>& refusal) const;

  // ---- the drop file ----
  // -D named the file itself (path and name): read in place of path + standard name.
  void SetNamedDropFile(std::string name) { named_ = std::move(name); }
  bool DropFileNamed() const { return !named_.empty(); }
  // The name to read for a type: the named file, else the standard name in folder.
  std::string DropFileToRead(std::string_view folder, int type, int node) const;
  // The file as found on disk, the one written back at the end; empty before it is read.
  void SetDropFileOnDisk(std::string name) { onDisk_ = std::move(name); }
  const std::string& DropFileOnDisk() const { return onDisk_; }

  // A drop file of a standard name found in the folder, with its modification time.
  struct Candidate {
    int type = 0;
    int64_t modified = 0;
  };
  // The order in which candidates of the same second are taken: DOOR32.SYS (it carries the
  // socket), then DOOR.SYS, then the rest.
  static constexpr int kTypeOrder[] = {8, 2, 1, 7, 3, 4, 5, 6};
  // The type read where the drop file's type is left open: the newest candidate, of those of
  // the same second the first by kTypeOrder; 0 for none. Several found is a finding that names
  // them, the folder (empty: the working folder) and the one read.
  int ChooseDropFile(std::span<const Candidate> found, std::string_view folder, int node);

 private:
  std::vector<std::string> options_, notes_;
  std::string named_, onDisk_;
};

}  // namespace door
