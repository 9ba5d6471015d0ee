// The league on the board's web site: the standings as a page in the game's look and as JSON
// for other programs, written into a folder a web server serves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "league/standings.h"
#include "platform/files.h"

namespace league {

// The files in the web folder.
inline constexpr std::string_view kStandingsJson = "standings.json";
inline constexpr std::string_view kStandingsHtml = "standings.html";
inline constexpr std::string_view kNationalJson = "national.json";
inline constexpr std::string_view kNationalHtml = "national.html";
// The version of the JSON files' schema (docs/standings.schema.json, docs/national.schema.json):
// raised when a field changes meaning or goes; new fields keep it.
inline constexpr int kWebSchemaVersion = 1;

// Pure: the value and the moment written (UTC seconds) in, the file's text out. Names and
// every other stored text are CP437 turned into UTF-8, control bytes shown as '?'; money is
// whole dollars (truncated toward zero, as the game shows it) as a JSON integer.
std::string StandingsJson(const Standings& s, int64_t written);
std::string StandingsHtml(const Standings& s, int64_t written);
std::string NationalJson(const NationalStandings& n, int64_t written);
std::string NationalHtml(const NationalStandings& n, int64_t written);

// "2026-12-24T21:02:43Z".
std::string IsoUtc(int64_t seconds);

struct WebWrite {
  bool ok = false;
  std::string failure;  // what went wrong, for the sysop: names the folder or the file
};

// Writes standings.json and standings.html (and national.json and national.html when national
// is given) into folder: a name relative to files' folder or an absolute path, made when it is
// missing but its parent is there. Each file is replaced whole, so a web server reading it at
// any moment gets the old file or the new one, never a part. Stops at the first failure.
WebWrite WriteWebPages(platform::Files& files, std::string_view folder, const Standings& s,
                       int64_t now, const NationalStandings* national = nullptr);
// national.json and national.html alone, as WriteWebPages writes them: for when the national
// standings change and the board's own did not.
WebWrite WriteNationalPages(platform::Files& files, std::string_view folder,
                            const NationalStandings& national, int64_t now);

}  // namespace league
