/*
 * Ties a scratch folder's life to its TempDir object, and sets up a Door's session fields directly
 * so a test can start mid-session, then read the local screen back as text.
 */
#include "support/fakes.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fakes {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl holds the real folder name only after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With ec, a failed removal can't throw out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(std::string_view name, std::string_view data) const {
  std::ofstream f(File(name), std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string TempDir::Read(std::string_view name) const {
  std::ifstream f(File(name), std::ios::binary);
  std::ostringstream s;
  // A missing file reads as "", just like an empty one; Has tells them apart.
  s << f.rdbuf();
  return s.str();
}

bool TempDir::Has(std::string_view name) const { return std::filesystem::exists(File(name)); }

void Harness::StartSession(int graphicsMode, bool remote) {
  auto& i = door->info;
  i.GraphicsMode = static_cast<int16_t>(graphicsMode);
  i.ComPort = remote ? 1 : 0;
  i.NodeNumber = 1;
  i.UserName = "JOHN DOE";
  i.SysopName = "THE SYSOP";
  i.BbsName = "TEST BBS";
  i.UserLocation = "SOMEWHERE";
  i.BaudRate = "2400";
  i.SecurityLevel = 100;
  i.MinutesLeft = 60;
  door->InitLocalScreen();
  door->SetWindow(1, 1, 80, 23);
  door->Clock().Restart(door->NowMs());
}

std::string Harness::Row(int row) const {
  std::string s;
  // Screen columns count from 1, so column 5 lands at s[4].
  for (int c = 1; c <= 80; ++c) s += static_cast<char>(door->Screen().Get(row, c).ch);
  return s;
}

}  // namespace fakes
