// A board's part in the league across boards, over its data folder: what came is checked and
// taken or moved aside, what should go is sealed and handed to the mail. Every operation holds
// NATIONAL.LCK, so the timed event and the nodes' session ends never cross.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/standings.h"
#include "national/config.h"
#include "national/roster.h"
#include "national/standings.h"
#include "national/transport.h"
#include "platform/files.h"

namespace national {

inline constexpr std::string_view kStateFile = "NATSTATE.TXT";
inline constexpr std::string_view kLogFile = "NATIONAL.LOG";
inline constexpr std::string_view kLockFile = "NATIONAL.LCK";
// Packets a board holds: the coordinator one per board and season, every board the newest
// national standings it was sent (NATIONAL.HLD), the coordinator the champions (CHAMPS.DAT).
inline constexpr std::string_view kHeldFolder = "NATHELD";
inline constexpr std::string_view kNationalHeld = "NATIONAL.HLD";
inline constexpr std::string_view kChampionsHeld = "CHAMPS.DAT";
// How many of the national list a board is sent (and shows); its own players' places come
// besides.
inline constexpr int kTopSent = 100;

// What the board remembers of each other board (the coordinator of every board, a member of
// its coordinator): sequences, times (UTC seconds) and refusals.
struct PeerState {
  uint64_t heardSequence = 0;
  int64_t heardMade = 0;     // the newest packet taken: when its board made it
  int64_t heardArrived = 0;  // and when this board took it
  uint64_t sentSequence = 0;
  int64_t sentAt = 0;
  int rejected = 0;
  int64_t rejectedAt = 0;
  bool operator==(const PeerState&) const = default;
};

struct State {
  uint64_t next = 1;  // the sequence the next packet made here gets; never handed out twice
  std::map<int, PeerState> peers;
  bool operator==(const State&) const = default;
};

std::string FormatState(const State& s);
std::optional<State> ParseState(std::string_view text);

struct Board {
  platform::Files& files;  // the data folder
  const Config& config;
  Transport* transport = nullptr;  // nullptr: no mail
  int64_t now = 0;                 // UTC seconds
};

struct RunResult {
  int taken = 0, rejected = 0, sent = 0;
  std::vector<std::string> problems;  // what kept the run from doing all it should
};

// The timed event: takes what came, settles what is due, writes the bulletins and hands the
// mail what should go. own: this board's standings (nullopt: no league data here yet).
RunResult Run(Board& b, const std::optional<league::Standings>& own);
// A session's end: this board's waiting standings replaced by fresh ones (the coordinator's
// own register). An empty text when done, else why not.
std::string SessionEnd(Board& b, const league::Standings& own);

// What a board holds of the national standings (NATIONAL.HLD), for its screen and bulletins.
std::optional<NationalBody> HeldNational(platform::Files& files);

// The status report and the set-up check, as plain lines.
std::string StatusText(platform::Files& files, const Config& config, int64_t now);
std::vector<std::string> CheckSetUp(platform::Files& files);

// "3 hours", "2 days": how long ago, for people.
std::string Age(int64_t seconds);

}  // namespace national
