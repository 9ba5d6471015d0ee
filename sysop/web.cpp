#include "sysop/web.h"

#include "base/cp437.h"
#include "base/text.h"
#include "game/league.h"
#include "game/records.h"
#include "game/web.h"
#include "league/web.h"
#include "platform/linux_basics.h"

namespace sysop {

namespace {

constexpr std::string_view kConfigFile = "TALVO.CFG";

int Refuse(Output& o, std::string_view why, int status = kRefused) {
  o.err += "talvo-sysop: " + std::string(why) + "\n";
  return status;
}

std::string Shown(std::string_view text) { return base::Cp437ToUtf8(text, /*glyphs=*/true); }

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// What the tool needs of TALVO.CFG, read as the door reads it: line 1 the board's name, the
// Name=Value settings after line 4.
struct Config {
  std::string board;
  std::string webFolder;
};

Config ReadConfig(std::string_view text) {
  Config c;
  const std::vector<std::string> lines = base::TextLines(text);
  if (!lines.empty()) c.board = lines[0];
  for (std::size_t n = 4; n < lines.size(); ++n) {
    const std::string_view line = TrimSpace(lines[n]);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (base::UpperAscii(TrimSpace(line.substr(0, eq))) == "WEBFOLDER")
      c.webFolder = std::string(TrimSpace(line.substr(eq + 1)));
  }
  return c;
}

}  // namespace

int Web(platform::Files& data, platform::Files& here, std::optional<std::string> to,
        platform::Clock& clock, int lockWaitMs, Output& o) {
  Config config;
  if (auto name = data.FindNoCase(kConfigFile))
    if (auto text = data.ReadAll(*name)) config = ReadConfig(*text);
  platform::Files& base = to ? here : data;
  const std::string folder = to ? *to : config.webFolder;
  if (folder.empty())
    return Refuse(o, "no web folder: give --to DIR, or set WebFolder= in TALVO.CFG");
  if (!data.Exists(game::kPlayersFile) && !data.Exists(game::kPotFile) &&
      !data.Exists(game::kMonthFile))
    return Refuse(o, "no league here: no PLAYERS.DAT, PULLPOT.DAT or NUMONTH.DAT");

  // As a node at its session's end: the bulletins lock for the whole write, so the pages
  // last written are the newest, and the data lock for the reading only.
  game::LeagueLocks locks(data);
  platform::LockResult bulletins = locks.Bulletins();
  if (!bulletins.lock)
    return Refuse(o, "cannot open or lock TALVO.LCK; nothing was done", kFileError);
  std::vector<game::PlayerRecord> players;
  game::PotRecord pot = game::NewMonthPot(clock.Today().day, 0);
  std::string marker;
  {
    platform::LockResult held = LockLeague(data, clock, lockWaitMs);
    if (!held.lock && held.busy)
      return Refuse(o, "the league stayed locked (TALVO.LCK); nothing was done, try again", kBusy);
    if (!held.lock) return Refuse(o, "cannot open or lock TALVO.LCK; nothing was done", kFileError);
    if (data.Exists(game::kPlayersFile)) {
      auto all = data.ReadAll(game::kPlayersFile);
      if (!all) return Refuse(o, "cannot read PLAYERS.DAT", kFileError);
      // As the next call will see it: mended in memory, never written here.
      game::RepairPlayers(*all);
      for (std::size_t at = 0; at + game::kPlayerRecordSize <= all->size();
           at += game::kPlayerRecordSize)
        players.push_back(
            game::DecodePlayer(std::string_view(*all).substr(at, game::kPlayerRecordSize)));
    }
    if (data.Exists(game::kPotFile)) {
      auto bytes = data.ReadAt(game::kPotFile, 0, game::kPotRecordSize);
      if (!bytes) return Refuse(o, "cannot read PULLPOT.DAT", kFileError);
      pot = game::DecodePot(*bytes);
      game::MendPot(pot);
    }
    marker = data.ReadAll(game::kMonthFile).value_or("");
  }
  const platform::Date today = clock.Today();
  const std::size_t count = players.size();
  const league::Standings s = game::StandingsFromRecords(config.board, std::move(players), pot,
                                                         marker, today.month, today.year);
  const league::WebWrite done = league::WriteWebPages(base, folder, s, clock.UtcSeconds());
  if (!done.ok) return Refuse(o, Shown(done.failure), kFileError);
  o.out += "wrote " + std::string(league::kStandingsJson) + " and " +
           std::string(league::kStandingsHtml) + " into " + Shown(folder) + ": " +
           std::to_string(count) + (count == 1 ? " player" : " players") + "\n";
  return kOk;
}

std::optional<int> WebMain(const std::vector<std::string>& args, platform::Clock& clock,
                           Output& o) {
  std::string dir;
  int waitMs = 10000;
  std::size_t i = 0;
  // The options before the command, as Main reads them.
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a != "--data" && a != "--wait") break;
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& v = args[++i];
    if (a == "--data") {
      dir = v;
    } else {
      const bool digits =
          !v.empty() && v.size() <= 4 && v.find_first_not_of("0123456789") == std::string::npos;
      if (!digits) return std::nullopt;
      waitMs = std::stoi(v) * 1000;
    }
  }
  if (i >= args.size() || args[i] != "web") return std::nullopt;
  std::optional<std::string> to;
  for (++i; i < args.size(); ++i) {
    if (args[i] == "--to" && i + 1 < args.size() && !to) {
      to = args[++i];
      continue;
    }
    return Refuse(o, "web takes only --to DIR, not \"" + Shown(args[i]) + "\"");
  }
  platform::RealFiles data(dir), here;
  return Web(data, here, to, clock, waitMs, o);
}

}  // namespace sysop
