// The README's picture: a real session of the door, its caller's screen caught through libvterm
// mid-run, drawn as a page of coloured cells and photographed by headless Chromium, as the web
// tests photograph their pages. The picture goes to build/<preset>/tests/web-output/; docs/
// keeps a copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/programs.h"
#include "support/session_runner.h"

namespace {

constexpr int kWait = 8000;

std::string OutputDir() {
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path dir = exe.parent_path() / "web-output";
  std::filesystem::create_directories(dir);
  return dir.string();
}

// The PC's sixteen text colours.
constexpr const char* kPalette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa",
                                      "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
                                      "#555555", "#5555ff", "#55ff55", "#55ffff",
                                      "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

std::string Escaped(const std::string& utf8) {
  if (utf8 == "<") return "&lt;";
  if (utf8 == ">") return "&gt;";
  if (utf8 == "&") return "&amp;";
  return utf8;
}

// The screen as a page: one span per run of cells of the same colours.
std::string Page(const fakes::VtermScreen& s) {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
      "body{margin:0;background:#000}"
      "pre{margin:0;padding:8px;font:16px/16px 'DejaVu Sans Mono',monospace}"
      "</style></head><body><pre>";
  for (int r = 1; r <= 24; ++r) {
    int fg = -1, bg = -1;
    for (int c = 1; c <= s.cols(); ++c) {
      const fakes::CellLook cell = s.Cell(r, c);
      if (cell.fg != fg || cell.bg != bg) {
        if (fg >= 0) html += "</span>";
        fg = cell.fg;
        bg = cell.bg;
        html += std::string("<span style=\"color:") + kPalette[fg & 15] +
                ";background:" + kPalette[bg & 15] + "\">";
      }
      html += Escaped(cell.text);
    }
    html += "</span>\n";
  }
  return html + "</pre></body></html>\n";
}

TEST(ScreenPicture, ARealSessionMidRun) {
  const std::string chromium = fakes::Found({"/usr/bin/chromium", "/usr/bin/chromium-browser"});
  REQUIRE_TOOL(chromium, "chromium");
  fakes::SessionRunner r;
  for (const char* name : fakes::kShippedArt) r.WriteFile(name, fakes::ShippedArt(name));
  fakes::DoorSysCaller caller;
  caller.name = "BILLY BOB";
  r.WriteFile("DOOR.SYS", fakes::MakeDoorSys(caller));
  r.Start();
  ASSERT_TRUE(r.WaitFor("press any key...", kWait));
  r.Type("x");
  ASSERT_TRUE(r.WaitFor("{Q} Quit!", kWait));
  r.Type("1");
  ASSERT_TRUE(r.WaitFor("Do ya wanna still go for it?", kWait));
  r.Type("y");
  ASSERT_TRUE(r.WaitFor("<Paused>", kWait)) << r.screen().Dump();
  r.Pump(200);

  const std::string dir = OutputDir();
  const std::string page = dir + "/talvo-session.html", png = dir + "/talvo-session.png";
  std::ofstream(page, std::ios::binary) << Page(r.screen());
  fakes::TempDir t;
  std::filesystem::remove(png);
  const fakes::Ran shot = fakes::RunProgram(
      {chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
       "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
       "--disable-component-update", "--hide-scrollbars", "--user-data-dir=" + t.File("profile"),
       "--screenshot=" + png, "--window-size=788,400", "file://" + page},
      t.File("out"), 90000, {"HOME=" + t.path()});
  EXPECT_EQ(shot.status, 0);
  std::ifstream f(png, std::ios::binary);
  std::string magic(8, '\0');
  f.read(magic.data(), 8);
  EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n") << png;
  // The page shows what the caller saw: the pull under way, his name and the gauge.
  std::ifstream in(page, std::ios::binary);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* text : {"BILLY BOB", "&lt;Paused&gt;", "GAUGE", "Engine Torque"})
    EXPECT_NE(html.find(text), std::string::npos) << text;
  r.Signal(SIGHUP);
  r.WaitExit(kWait);
  std::printf("screenshot: %s\n", png.c_str());
}

}  // namespace
