// The league's web pages from the real programs: nodes playing on one folder write them at
// every session's end while a reader (a web server) reads them in a loop; the sysop's tool
// writes them on demand.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/cp437.h"
#include "base/text.h"
#include "game/game.h"
#include "support/programs.h"
#include "support/session_runner.h"

namespace {

using fakes::SessionRunner;

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// This month as the door's clock sees it, so the sessions play in the month the fixture is in.
struct Month {
  int month, day, year;
};
Month Now() {
  const time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_mon + 1, local.tm_mday, local.tm_year + 1900};
}

// One node: its own configuration and drop file in the shared folder, the runner's folder a
// link to it.
std::unique_ptr<SessionRunner> NodeRunner(const fakes::TempDir& shared, int node,
                                          const std::string& caller) {
  auto r = std::make_unique<SessionRunner>();
  std::filesystem::remove_all(r->dir().path());
  std::filesystem::create_directory_symlink(shared.path(), r->dir().path());
  const std::string sub = "NODE" + std::to_string(node);
  std::filesystem::create_directories(shared.File(sub));
  fakes::DoorSysCaller c;
  c.name = caller;
  c.node = node;
  shared.Write(sub + "/DOOR.SYS", fakes::MakeDoorSys(c));
  shared.Write("TALVO" + std::to_string(node) + ".CFG",
               "HZB Nationals <BBS>\r\nThe Sysop\r\n" + sub + "/\r\n2\r\nWebFolder=web\r\n");
  return r;
}

// The names in SCORES.TXT's order: the bulletin is the ranking the pages must show.
std::vector<std::string> BulletinNames(const std::string& scores) {
  std::vector<std::string> names;
  for (const std::string& line : base::TextLines(scores))
    if (line.size() >= 67 && line.substr(3, 3) == ".) ")
      names.emplace_back(base::TrimRight(line.substr(6, 23)));
  return names;
}

TEST(WebPages, NodesWriteThemAtEverySessionEndAndAReaderNeverGetsPart) {
  fakes::TempDir shared;
  const Month m = Now();
  char marker[40];
  std::snprintf(marker, sizeof marker, "%02d-01-%04d", m.month, m.year);
  shared.Write("NUMONTH.DAT", std::string(marker) + "\r\n");
  shared.Write("HIGHPLYR.TXT", " 1.) OLD TIMER $20,000\r\n");
  std::string players;
  const std::vector<std::pair<std::string, double>> earlier = {
      {"OLD TIMER", 20000}, {"</td><b>BOLD</b>", 15000.75}, {"a & b &amp; c", 500}};
  for (const auto& [name, cash] : earlier)
    players += league::EncodePlayer(fakes::NewPlayer(name, cash, m.month, 1, m.year));
  shared.Write("PLAYERS.DAT", players);

  // The reader: every whole read must be a whole file, the old one or the new one.
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, partial{0};
  std::set<std::string> seen;
  std::string bad;
  std::thread reader([&] {
    while (!stop) {
      for (const char* file : {"web/standings.json", "web/standings.html"}) {
        const std::string path = shared.File(file);
        if (!std::filesystem::exists(path)) continue;
        // Once there, a page is only ever replaced, never gone or empty.
        const std::string text = Slurp(path);
        ++reads;
        const bool json = std::string_view(file).ends_with(".json");
        const bool whole = json
                               ? text.starts_with("{\n  \"schema\": \"talvo-standings\"") &&
                                     text.ends_with("\n}\n")
                               : text.starts_with("<!DOCTYPE html>") && text.ends_with("</html>\n");
        if (!whole) {
          ++partial;
          bad = text;
        }
        if (json) seen.insert(text);
      }
    }
  });

  // Four nodes at once, two callers each, each of whom quits at the menu.
  const std::vector<std::vector<std::string>> callers = {{"<script>alert(1)</scrip", "PULLER 1"},
                                                         {"\"}],\"x\":{\"", "PULLER 2"},
                                                         {"JOHN DOE", "PULLER 3"},
                                                         {"TAB\tCALLER", "PULLER 4"}};
  int sessions = 0;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<SessionRunner>> nodes;
    for (int n = 0; n < 4; ++n) {
      nodes.push_back(NodeRunner(shared, n + 1, callers[n][round]));
      nodes.back()->Start({"TALVO" + std::to_string(n + 1) + ".CFG", "STDIO"});
      ++sessions;
    }
    std::vector<bool> atMenu(4, false);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int step = 0; std::chrono::steady_clock::now() < giveUp; ++step) {
      bool running = false;
      for (int n = 0; n < 4; ++n) {
        SessionRunner& r = *nodes[n];
        if (!r.Running()) continue;
        running = true;
        if (!atMenu[n]) atMenu[n] = r.screen().Dump().find("Choose") != std::string::npos;
        r.Type(!atMenu[n] || step % 2 ? "\r" : "q");
        r.Pump(40);
      }
      if (!running) break;
    }
    for (auto& r : nodes) {
      if (r->Running()) {
        ADD_FAILURE() << "a node never ended:\n" << r->screen().Dump();
        r->Signal(SIGKILL);
      }
      EXPECT_EQ(r->WaitExit(5000), 0) << r->errors();
    }
  }
  // A little longer, so the reader reads the last pages too.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop = true;
  reader.join();
  EXPECT_EQ(partial, 0) << "a partial file was read:\n" << bad;
  EXPECT_GT(reads, 0);
  EXPECT_GE(seen.size(), 2u) << "the reader never saw the pages change";
  std::printf("web: %d sessions, %d reads of the pages, %zu versions of standings.json\n", sessions,
              reads.load(), seen.size());

  // The last pages: valid against the schema, every stored player in the bulletin's order
  // with his stored cash.
  const std::string python = fakes::Python();
  REQUIRE_TOOL(python, "python3 with python3-jsonschema");
  const std::string summary =
      fakes::CheckJson(python, std::string(TALVO_SOURCE_DIR) + "/docs/standings.schema.json",
                       shared.File("web/standings.json"), shared);
  const std::vector<std::string> lines = base::TextLines(summary);
  const std::string all = shared.Read("PLAYERS.DAT");
  ASSERT_EQ(all.size() % league::kPlayerRecordSize, 0u);
  const std::size_t count = all.size() / league::kPlayerRecordSize;
  EXPECT_EQ(count, earlier.size() + 8);
  ASSERT_GE(lines.size(), count + 1);
  EXPECT_EQ(lines[0], fakes::Hex("HZB Nationals <BBS>") + " null 10000");
  const std::vector<std::string> bulletin = BulletinNames(shared.Read("SCORES.TXT"));
  ASSERT_EQ(bulletin.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(bulletin[i]);
    const std::string shown = base::Cp437ToUtf8(base::Printable(bulletin[i]));
    ASSERT_EQ(lines[i + 1].substr(0, lines[i + 1].find(' ')), fakes::Hex(shown));
    for (std::size_t at = 0; at < all.size(); at += league::kPlayerRecordSize) {
      const league::PlayerRecord r =
          league::DecodePlayer(std::string_view(all).substr(at, league::kPlayerRecordSize));
      if (base::TrimRight(league::Text(r.name)) != bulletin[i]) continue;
      const std::string cash = std::to_string(static_cast<int64_t>(r.cash));
      EXPECT_EQ(lines[i + 1].substr(lines[i + 1].find(' ') + 1, cash.size() + 1), cash + " ");
    }
  }
  const std::string html = shared.Read("web/standings.html");
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/scrip"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // Outside a league the nodes write the board's pages alone.
  EXPECT_FALSE(shared.Has("web/national.json"));
  EXPECT_FALSE(shared.Has("web/national.html"));
}

struct Tool {
  int status = -1;
  std::string out;
};

// talvo-sysop with these arguments, run in dir; standard output and error together.
Tool Sysop(const fakes::TempDir& dir, std::vector<std::string> args) {
  std::vector<std::string> argv = {TALVO_SYSOP_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> shArgs = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\" 2>&1", dir.path()};
  shArgs.insert(shArgs.end(), argv.begin(), argv.end());
  const fakes::Ran ran = fakes::RunProgram(shArgs, dir.File("tool.out"), 20000);
  return {ran.status, ran.out};
}

TEST(WebPages, SysopToolWritesThemOnDemand) {
  fakes::TempDir dir;
  const Month m = Now();
  dir.Write("PLAYERS.DAT",
            league::EncodePlayer(fakes::NewPlayer("JOHN DOE", 12345.67, m.month, m.day, m.year)) +
                league::EncodePlayer(fakes::NewPlayer("MARY ANNE", 99999, m.month, m.day, m.year)));
  char marker[40];
  std::snprintf(marker, sizeof marker, "%02d-01-%04d\r\n", m.month, m.year);
  dir.Write("NUMONTH.DAT", marker);

  // No folder named anywhere: refused, nothing written.
  Tool t = Sysop(dir, {"web"});
  EXPECT_EQ(t.status, 2) << t.out;
  EXPECT_NE(t.out.find("no web folder"), std::string::npos) << t.out;
  EXPECT_EQ(Sysop(dir, {"web", "--to"}).status, 2);
  EXPECT_EQ(Sysop(dir, {"web", "extra"}).status, 2);

  // --to, relative to where the tool runs.
  t = Sysop(dir, {"web", "--to", "out"});
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("2 players"), std::string::npos) << t.out;
  const std::string json = dir.Read("out/standings.json");
  EXPECT_LT(json.find("MARY ANNE"), json.find("JOHN DOE"));
  EXPECT_NE(json.find("\"cash\": 12345,"), std::string::npos) << json;
  EXPECT_TRUE(dir.Read("out/standings.html").ends_with("</html>\n"));

  // WebFolder= of TALVO.CFG, relative to the data folder; the board's name from line 1.
  std::filesystem::create_directories(dir.File("data"));
  for (const char* f : {"PLAYERS.DAT", "NUMONTH.DAT"})
    std::filesystem::copy_file(dir.File(f), dir.File(std::string("data/") + f));
  dir.Write("data/TALVO.CFG", "The Barn\r\nThe Sysop\r\n\r\n2\r\nWebFolder = pages\r\n");
  t = Sysop(dir, {"--data", "data", "web"});
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(dir.Read("data/pages/standings.json").find("\"board\": \"The Barn\""),
            std::string::npos);
  EXPECT_NE(dir.Read("data/pages/standings.html").find("The Barn"), std::string::npos);
  // A board in no league gets no national pages.
  EXPECT_FALSE(dir.Has("data/pages/national.json"));
  EXPECT_EQ(t.out.find("national"), std::string::npos) << t.out;
}

}  // namespace
