// Random bytes as each drop-file format and as the configuration file: read, write back, read
// again. Nothing may crash, and the write-back must keep the file's shape.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "tests/support/fakes.h"

namespace {

// Files in memory: the fuzzer runs thousands of inputs a second.
class MemoryFiles : public platform::Files {
 public:
  std::map<std::string, std::string, std::less<>> files;

  bool Exists(std::string_view n) override { return files.find(n) != files.end(); }
  std::optional<int64_t> Size(std::string_view n) override {
    auto f = files.find(n);
    if (f == files.end()) return std::nullopt;
    return static_cast<int64_t>(f->second.size());
  }
  std::optional<std::string> ReadAll(std::string_view n) override {
    auto f = files.find(n);
    if (f == files.end()) return std::nullopt;
    return f->second;
  }
  std::optional<std::string> ReadAt(std::string_view n, int64_t off, int64_t len) override {
    auto f = files.find(n);
    if (f == files.end()) return std::nullopt;
    if (off < 0 || static_cast<size_t>(off) >= f->second.size()) return std::string();
    return f->second.substr(static_cast<size_t>(off), static_cast<size_t>(len));
  }
  bool WriteAll(std::string_view n, std::string_view d) override {
    files[std::string(n)] = std::string(d);
    return true;
  }
  bool WriteAtomic(std::string_view n, std::string_view d) override { return WriteAll(n, d); }
  bool WriteAt(std::string_view n, int64_t off, std::string_view d) override {
    std::string& f = files[std::string(n)];
    auto o = static_cast<size_t>(off);
    if (f.size() < o + d.size()) f.resize(o + d.size(), '\0');
    f.replace(o, d.size(), d);
    return true;
  }
  bool Append(std::string_view n, std::string_view d) override {
    files[std::string(n)] += d;
    return true;
  }
  bool Remove(std::string_view n) override { return files.erase(std::string(n)) > 0; }
  std::optional<std::string> FindNoCase(std::string_view n) override {
    auto lower = [](std::string_view s) {
      std::string out(s);
      for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      return out;
    };
    for (const auto& [name, data] : files)
      if (lower(name) == lower(n)) return name;
    return std::nullopt;
  }
  std::unique_ptr<platform::FileLock> Lock(std::string_view, int) override {
    return std::make_unique<platform::FileLock>();
  }
};

constexpr std::string_view kNames[] = {"",          "DORINFO1.DEF", "DOOR.SYS",   "CALLINFO.BBS",
                                       "CHAIN.TXT", "PCBOARD.SYS",  "GTUSER.BBS", "SFDOORS.DAT",
                                       "DOOR32.SYS"};

struct Rig {
  fakes::FakeSystem system;
  fakes::FakeClock clock;
  fakes::FakeSpeaker speaker;
  fakes::FakeRandom random;
  MemoryFiles files;
  platform::Platform p{&system, &clock, &speaker, nullptr, &random, &files};
};

// Returns false when the start-up refused the file.
bool Read(door::Door& d) {
  try {
    d.ReadDropFile();
  } catch (const door::ProgramEnd&) {
    return false;
  }
  return true;
}

void FuzzDropFile(int type, std::string_view bytes, int16_t minutes) {
  Rig rig;
  rig.files.files[std::string(kNames[type])] = std::string(bytes);
  door::Door d(rig.p);
  d.info.DropFileType = static_cast<int16_t>(type);
  d.info.NodeNumber = 1;
  d.info.ComPort = 1;
  if (!Read(d)) {
    if (type != 5) std::abort();  // only a short PCBOARD.SYS is refused
    return;
  }
  const size_t elements = d.info.DropFileLines.size();
  d.info.MinutesLeft = minutes;
  d.info.LastFg = 7;  // the colour reset needs no output engine
  d.info.LastBg = 0;
  d.DoorEnd();

  door::Door again(rig.p);
  again.info.DropFileType = static_cast<int16_t>(type);
  again.info.NodeNumber = 1;
  again.info.ComPort = 1;
  if (!Read(again)) std::abort();
  if (again.info.DropFileLines.size() != elements) std::abort();
  if (type == 5 && rig.files.files["PCBOARD.SYS"].size() != bytes.size()) std::abort();
}

// The bytes as the configuration file. No drop file exists, so a readable configuration
// ends the start-up at the drop file, before the console and the line are touched.
void FuzzConfig(std::string_view bytes) {
  Rig rig;
  rig.files.files["T.CFG"] = std::string(bytes);
  door::Door d(rig.p);
  bool refused = false;
  try {
    d.DoorStart("T.CFG -P1");
  } catch (const door::ProgramEnd& e) {
    if (e.status != door::kExitStartupRefused) std::abort();
    refused = true;
  }
  if (!refused) std::abort();
  // A local session reads the same file and needs no drop file: it may start and end.
  door::Door local(rig.p);
  try {
    local.DoorStart("T.CFG LOCAL");
  } catch (const door::ProgramEnd& e) {
    if (e.status != door::kExitStartupRefused) std::abort();
    return;
  }
  local.DoorEnd();
  if (rig.files.files.size() != 1) std::abort();  // a local session writes no drop file
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Byte 0 picks the file, bytes 1-2 the minutes written back.
  const int type = data[0] % 9;
  const auto minutes = static_cast<int16_t>(data[1] | (data[2] << 8));
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  if (type == 0) {
    FuzzConfig(bytes);
  } else {
    FuzzDropFile(type, bytes, minutes);
  }
  return 0;
}
