// What the packets carry and what the coordinator makes of them. Each board's standings for a
// season are one register whose version is the packet's sequence: the newest replaces the
// older, so the merge is a pure function of the registers held, whatever came when.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "league/standings.h"
#include "national/roster.h"
#include "national/sections.h"

namespace national {

// A board's standings, as it sends them.
std::string EncodeBoardStandings(const league::Standings& s);
std::optional<league::Standings> DecodeBoardStandings(std::string_view body);

struct Champion {
  int year = 0, month = 0;
  std::string name;
  int board = 0;
  std::string board_name;
  double cash = 0;
  bool operator==(const Champion&) const = default;
};

// What the coordinator sends a board: the roster it signed, the national standings (the top
// of the list and the board's own players' places) and every month's champion.
struct NationalBody {
  Roster roster;
  league::NationalStandings standings;
  std::vector<Champion> champions;  // oldest first
  // The last settled month's top of the list, once a newer month is under way.
  std::optional<league::NationalStandings> settled;
  // Beside the standings, in a packet of version 2 on (never in their own encoding).
  Extras extras;
};
std::string EncodeNationalBody(const NationalBody& b);
std::optional<NationalBody> DecodeNationalBody(std::string_view body);

// One board's register for one season.
struct Held {
  int board = 0;
  int season = 0;
  uint64_t sequence = 0;
  int64_t made = 0;
  league::Standings standings;
};

// The registers: at most one per (season, board), the highest sequence.
class Registers {
 public:
  // True when it was taken (no register yet, or an older one).
  bool Offer(Held h);
  const Held* Find(int season, int board) const;
  std::vector<int> Seasons() const;  // oldest first
  void DropSeason(int season);
  void DropBoard(int board);
  const std::map<std::pair<int, int>, Held>& all() const { return held_; }

 private:
  std::map<std::pair<int, int>, Held> held_;  // (season, board)
};

// Every player of a season's registers from the boards of the roster, ranked by cash (most
// first), then board index, then the rest of the row: the same list on every board.
league::NationalStandings MergeSeason(const Registers& r, const Roster& roster, int league,
                                      int season, bool settled, int64_t made);
// The view a board is sent: the first `top` players and the board's own players' places
// (found in full unless given).
league::NationalStandings ForBoard(const league::NationalStandings& full, int board, int top,
                                   const std::vector<league::NationalPlace>* places = nullptr);
// The first of a settled season; nullopt when nobody pulled.
std::optional<Champion> ChampionOf(const league::NationalStandings& full);

// UTC seconds of the first moment after the season's month, and when the season settles.
int64_t SeasonEnd(int season);
int64_t SettlesAt(int season, int graceDays);

}  // namespace national
