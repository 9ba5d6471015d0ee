// A board's standings as its readers draw them: the results screen, the bulletins, the web
// page and the national packet all take this one value, computed once from the records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/records.h"

namespace league {

// One player as the standings show him. Texts are the stored CP437 bytes with their padding
// blanks trimmed (control bytes kept: each reader shows them its own safe way).
struct StandingsRow {
  std::string name;
  double cash = 0;
  int pulls = 0;
  int full_pulls = 0;
  int tons = 0;
  int motor_grade = 0;
  std::string last_played;  // "mm-dd-yyyy" as stored
  int runs_today = 0;       // the runs of the day he last played
  // The stored bytes themselves, padding kept, as the bulletins' columns show them.
  std::string stored_name;         // 23 bytes
  std::string stored_last_played;  // 10 bytes
};

struct Standings {
  std::string board;  // the BBS name (TALVO.CFG line 1), CP437
  int month = 0;      // the league's month, 1-12, and its year, from the month marker
  int year = 0;
  std::string king;  // trimmed; empty while nobody is king
  double purse = 0;
  // Ranked as the bulletin ranks them: most cash first, ties in the bulletin's own order.
  std::vector<StandingsRow> players;
};

// The standings of the records as stored: every player ranked, the purse and the king from
// the purse record (none: nobody is king, no purse), the month from the month marker's text.
Standings ComputeStandings(std::vector<PlayerRecord> players, const std::optional<PotRecord>& pot,
                           std::string_view board, std::string_view monthMarker);

// The league across boards, as the coordinator merged it and every board shows it.
struct NationalBoard {
  int index = 0;     // the board's number in the league's roster
  std::string name;  // CP437, as the roster gives it
  std::string location;
  int64_t last_heard = 0;  // UTC seconds of its newest standings; 0 when never heard
  int players = 0;
  std::string address;  // its mail address, from the roster the standings came with
};

struct NationalRow {
  std::string name;  // CP437, as the board sent it (control bytes kept: readers show '?')
  int board = 0;     // the board's index
  std::string board_name;
  double cash = 0;
  int pulls = 0;
  int full_pulls = 0;
  int tons = 0;
  int motor_grade = 0;
  std::string last_played;
};

// One of the receiving board's own players and his place in the whole league.
struct NationalPlace {
  std::string name;
  int place = 0;  // 1 = first
};

struct NationalStandings {
  int league = 0;
  int month = 0, year = 0;  // the season
  bool settled = false;     // the season's end and its grace days are past: final
  int64_t made = 0;         // UTC seconds when the coordinator merged them
  std::vector<NationalBoard> boards;
  // Ranked by cash, most first; ties by board index, then name, so every board ranks alike.
  // A packet carries the top of the list (players); total_players counts them all.
  std::vector<NationalRow> players;
  int total_players = 0;
  // The receiving board's own players' places, as the coordinator ranked them.
  std::vector<NationalPlace> places;
};

}  // namespace league
