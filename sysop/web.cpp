/*
 * Turns the words after "web" into a page rebuild and an exit status. WebCommand parses the words
 * and hands over to Web, which settles the folder, insists on a league, and passes a Publishing
 * record to league::RebuildOutputs. Messages gather in the Output, and what the rebuild reports
 * decides the status.
 */
#include "sysop/web.h"

#include "base/cp437.h"
#include "base/text.h"
#include "league/admin.h"
#include "league/web.h"
#include "national/config.h"
#include "national/node.h"
#include "platform/linux_basics.h"

namespace sysop {

namespace {

int Refuse(Output& o, std::string_view why, int status = kRefused) {
  o.err += "talvo-sysop: " + std::string(why) + "\n";
  return status;
}

}  // namespace

std::optional<base::BoardConfig> ReadBoardConfig(platform::Files& folder, std::string* file) {
  // The name is looked up first because the spelling on disk may differ. On nullopt, *file is left
  // untouched.
  const auto name = folder.FindNoCase(base::kBoardConfigFile);
  if (!name) return std::nullopt;
  const auto text = folder.ReadAll(*name);
  if (!text) return std::nullopt;
  if (file) *file = *name;
  return base::ParseBoardConfig(*text);
}

std::optional<league::NationalStandings> HeldForWeb(platform::Files& data) {
  // Without NATIONAL.CFG the held standings are not even asked for.
  if (!data.FindNoCase(national::kConfigFile)) return std::nullopt;
  std::optional<national::NationalBody> held = national::HeldNational(data);
  if (!held) return std::nullopt;
  return std::move(held->standings);
}

int Web(platform::Files& data, platform::Files& here, std::optional<std::string> to,
        platform::Clock& clock, int lockWaitMs, Output& o) {
  const base::BoardConfig config = ReadBoardConfig(data).value_or(base::BoardConfig{});
  // An empty --to still counts as given, so it is refused below even when WebFolder= is set.
  const std::string folder = to ? *to : config.WebFolder();
  if (folder.empty())
    return Refuse(o, "no web folder: give --to DIR, or set WebFolder= in TALVO.CFG");
  if (!league::HasLeague(data))
    return Refuse(o, "no league here: no PLAYERS.DAT, PULLPOT.DAT or NUMONTH.DAT");

  // As a node at its session's end, but the pages alone.
  league::Publishing where;
  where.bulletins = false;
  where.webFolder = folder;
  where.webBase = to ? &here : &data;
  where.now = clock.UtcSeconds();
  where.national = HeldForWeb(data);
  // Faults are kept apart from o.err because they alone decide the status; lines from the last
  // callback go straight to o.err and leave it unchanged.
  Output faults;
  const auto s = league::RebuildOutputs(
      data, clock, lockWaitMs,
      [&faults](const std::string& l) { faults.err += "talvo-sysop: " + Shown(l) + "\n"; }, where,
      config.bbsName, [&o](const std::string& l) { o.err += "talvo-sysop: " + Shown(l) + "\n"; });
  o.err += faults.err;
  // Busy is told from other failures only by the words "stayed locked" in the message; rewording
  // that message would turn kBusy into kFileError.
  if (!s) return faults.err.find("stayed locked") != std::string::npos ? kBusy : kFileError;
  // A result with faults still fails, and no "wrote" line is printed.
  if (!faults.err.empty()) return kFileError;
  const std::size_t count = s->players.size();
  o.out += "wrote " + std::string(league::kStandingsJson) + " and " +
           std::string(league::kStandingsHtml) + " into " + Shown(folder) + ": " +
           std::to_string(count) + (count == 1 ? " player" : " players") + "\n";
  if (where.national) {
    const std::size_t n = where.national->players.size();
    o.out += "wrote " + std::string(league::kNationalJson) + " and " +
             std::string(league::kNationalHtml) + " into " + Shown(folder) + ": " +
             std::to_string(n) + (n == 1 ? " national player" : " national players") + "\n";
  }
  return kOk;
}

int WebCommand(const std::vector<std::string>& words, platform::Files& data, platform::Clock& clock,
               int lockWaitMs, Output& o) {
  std::optional<std::string> to;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // A --to without a folder, or a second one, falls through to the refusal: "--to a --to b"
    // stops at the second --to.
    if (words[i] == "--to" && i + 1 < words.size() && !to) {
      to = words[++i];
      continue;
    }
    return Refuse(o, "web takes only --to DIR, not \"" + Shown(words[i]) + "\"");
  }
  platform::RealFiles here;
  return Web(data, here, to, clock, lockWaitMs, o);
}

}  // namespace sysop
