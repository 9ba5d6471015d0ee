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

WebConfig ReadConfig(std::string_view text) {
  WebConfig c;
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

WebConfig ReadWebConfig(platform::Files& data) {
  WebConfig c;
  if (auto name = data.FindNoCase(kConfigFile))
    if (auto text = data.ReadAll(*name)) c = ReadConfig(*text);
  return c;
}

std::optional<league::NationalStandings> HeldForWeb(platform::Files& data) {
  if (!data.FindNoCase(national::kConfigFile)) return std::nullopt;
  std::optional<national::NationalBody> held = national::HeldNational(data);
  if (!held) return std::nullopt;
  return std::move(held->standings);
}

int Web(platform::Files& data, platform::Files& here, std::optional<std::string> to,
        platform::Clock& clock, int lockWaitMs, Output& o) {
  const WebConfig config = ReadWebConfig(data);
  const std::string folder = to ? *to : config.webFolder;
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
  Output faults;
  const auto s = league::RebuildOutputs(
      data, clock, lockWaitMs,
      [&faults](const std::string& l) { faults.err += "talvo-sysop: " + Shown(l) + "\n"; }, where,
      config.board);
  o.err += faults.err;
  if (!s) return faults.err.find("stayed locked") != std::string::npos ? kBusy : kFileError;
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
