// The record decoders, and a whole load and bulletin over a garbage player file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "game/game.h"
#include "tests/support/fakes.h"

namespace {

// One scratch folder for the whole run; every input rewrites the files in it.
struct Scratch {
  std::string dir;
  Scratch() {
    // In memory where the system has it: every load flushes its files, and a disk's flush
    // costs the fuzzer most of its runs.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "talvo-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
};

void RoundTrip(std::string_view in) {
  // Decoding then encoding gives back the bytes, short input read as zeros.
  std::string player = league::EncodePlayer(league::DecodePlayer(in));
  std::string pot = league::EncodePot(league::DecodePot(in));
  for (std::size_t i = 0; i < player.size(); ++i)
    if (player[i] != (i < in.size() ? in[i] : '\0')) std::abort();
  for (std::size_t i = 0; i < pot.size(); ++i)
    if (pot[i] != (i < in.size() ? in[i] : '\0')) std::abort();
}

void LoadAndScore(std::string_view in) {
  static Scratch scratch;
  platform::RealFiles files(scratch.dir);
  files.WriteAll("PLAYERS.DAT", in);
  if (in.size() >= 55) {
    files.WriteAll("PULLPOT.DAT", in.substr(in.size() - 55));
  } else {
    files.Remove("PULLPOT.DAT");
  }
  files.WriteAll("NUMONTH.DAT", "12-01-2026\r\n");
  files.WriteAll("HIGHPLYR.TXT", "leader\r\n");
  fakes::FakeSystem system;
  fakes::FakeClock clock;
  fakes::FakeSpeaker speaker;
  fakes::FakeShell shell;
  fakes::FakeRandom random;
  platform::Platform p{&system, &clock, &speaker, &shell, &random, &files};
  door::Door door(p);
  // The first record's name, so a garbage file is sometimes the caller's own.
  door.info.UserName = std::string(in.substr(0, in.size() < 23 ? in.size() : 23));
  door.info.SysopName = "SYSOP";
  door.info.GraphicsMode = door::kAnsi;
  door.info.ComPort = 1;
  door.InitLocalScreen();
  door.SetWindow(1, 1, 80, 23);
  game::Game g(door);
  try {
    g.SetDateValues();
    g.LoadPlayer();
    g.SavePlayer();
    g.ReloadPlayer();
    g.WriteScores();
  } catch (const door::ProgramEnd&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  RoundTrip(in);
  if (size <= 64 * 94) LoadAndScore(in);
  return 0;
}
