// Random bytes as each drop-file format and as the configuration file, through the codecs with
// no door: decode, write back, decode again. Nothing may crash, a write-back of no change gives
// the bytes back, and a write-back must keep the file's shape.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/dropfile.h"
#include "door/options.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void FuzzDropFile(int type, std::string_view bytes, int16_t minutes) {
  // The check the door makes first never crashes, and what it lets through decodes.
  const std::string fault = door::DropFileFault(type, bytes);
  auto file = door::DecodeDropFile(type, 1, 1, bytes);
  if (fault.empty()) Check(file.has_value());
  if (!file) {
    Check(type == 5 && bytes.size() < 128);  // only a short PCBOARD.SYS is refused
    return;
  }
  door::SessionInfo session;
  door::TakeSessionFields(*file, session);
  // A session that changed nothing gives the file back byte for byte, or nothing to write.
  auto same = door::EncodeDropFile(*file, session);
  Check(type == 5 ? !same : same && *same == bytes);

  session.MinutesLeft = minutes;
  auto written = door::EncodeDropFile(*file, session);
  if (!written) {
    Check(type == 5 && minutes == file->MinutesLeft);
    return;
  }
  if (type == 5) Check(written->size() == bytes.size());

  auto again = door::DecodeDropFile(type, 1, 1, *written);
  Check(again.has_value());
  Check(again->Lines.size() == file->Lines.size());

  // Either name a kind may give is read as safely, and is one of the file's own lines (a
  // DORINFO or GTUSER name is two joined).
  for (door::PlayerName p : {door::PlayerName::kHandle, door::PlayerName::kRealName}) {
    auto picked = door::DecodeDropFile(type, 1, 1, bytes, p);
    Check(picked.has_value() && !picked->NameFrom.empty());
    Check(bytes.find(picked->UserName) != std::string_view::npos || type == 1 || type == 6 ||
          type == 5);
  }
}

// The bytes as the configuration file, for a remote and a local start-up.
void FuzzConfig(std::string_view bytes) {
  for (bool local : {false, true}) {
    door::StartOptions o;
    o.ConfigName = "T.CFG";
    o.Local = local;
    const door::Refusal r = door::ParseConfig(bytes, o);
    if (!r && !local) Check(o.DropFileType >= 0 && o.DropFileType <= 8);  // 0: by its name
    if (r) Check(!r.lines.empty() && !r.lines[0].empty());
  }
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
