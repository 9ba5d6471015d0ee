// A board's part in the league across boards, over its data folder: what came is checked and
// taken or moved aside, what should go is sealed and handed to the mail. Every operation holds
// NATIONAL.LCK, so the timed event and the nodes' session ends never cross.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "league/standings.h"
#include "national/config.h"
#include "national/membership.h"
#include "national/roster.h"
#include "national/sections.h"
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
// its coordinator): sequences, times (UTC seconds, each by the clock named) and refusals.
struct PeerState {
  // The newest packet taken from that board: its sequence, when that board made it (its clock)
  // and when this board took it (this board's clock), its month and format version.
  uint64_t heardSequence = 0;
  int64_t heardMade = 0;
  int64_t heardArrived = 0;
  // The newest packet made here for that board and handed to the mail.
  uint64_t sentSequence = 0;
  int64_t sentAt = 0;
  int rejected = 0;
  int64_t rejectedAt = 0;
  int heardSeason = 0;
  int heardVersion = 0;
  // That board's word on the newest packet of this board's it took: the sequence, its month,
  // when this board made it, when that board took it (its clock), and when the word came.
  uint64_t ackSequence = 0;
  int ackSeason = 0;
  int64_t ackMade = 0, ackTaken = 0, ackHeard = 0;
  // The count of the last name given to a packet for that board (national/packet.h).
  uint32_t nameCount = 0;
  // Of the standings last sent there: what is sent again only when changed, not yet taken, or a
  // day old.
  std::string sentDigest;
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
  int superseded = 0;  // older packets of a board beside a newer one of the same run
  int held = 0;        // taken for a month this board's clock has not reached
  int requests = 0;    // the coordinator: new requests to join, kept for its sysop
  int left = 0;        // the coordinator: boards that left by their notice, off the roster
  std::vector<std::string> problems;  // what kept the run from doing all it should
  bool setUp = false;                 // the set-up stopped the run (a folder, the roster, the key)
  int busy = 0;                       // of the problems: the mailer held a node, try again later
  std::vector<std::string> notes;     // worth saying, though nothing failed
};

// The timed event: takes what came, settles what is due, writes the bulletins and hands the
// mail what should go. own: this board's standings (nullopt: no league data here yet).
RunResult Run(Board& b, const std::optional<league::Standings>& own);
// A session's end: this board's standings sent when due (the coordinator's own register
// kept); nothing on a node that may not read the key. An empty text when done, else why not.
std::string SessionEnd(Board& b, const league::Standings& own);

// What a board holds of the national standings (NATIONAL.HLD), for its screen and bulletins;
// the boards' addresses filled in from the roster it came with.
std::optional<NationalBody> HeldNational(platform::Files& files);

// A line in NATIONAL.LOG, its control bytes shown as '?'.
void NationalLog(platform::Files& files, int64_t now, std::string_view line);

// ---- joining and leaving by mail ----
// What the coordinator does with a board taken off its roster (the caller holds NATIONAL.LCK
// and has written the roster): its standings held for the months still open are dropped (a
// settled month keeps its players), and it is owed one last answer (in m, for the caller to
// save). The log line that says so.
std::string DropMember(platform::Files& files, Membership& m, const RosterEntry& board,
                       std::string_view how);

// A new board's request to join, to the coordinator NATIONAL.CFG names (name and town in CP437).
// kBusy: the mailer held the node; kSetUp: the key or the mail's folders stop it.
Outcome SendJoin(Board& b, const JoinRequest& request);
// A member's notice that it leaves; it sends no standings after it.
Outcome SendLeave(Board& b);

// The status report and the set-up check, as plain lines.
std::string StatusText(platform::Files& files, const Config& config, int64_t now);
// now: for the hand-overs in effect (0: none is).
std::vector<std::string> CheckSetUp(platform::Files& files, int64_t now = 0);

// "3 hours", "2 days": how long ago, for people.
std::string Age(int64_t seconds);

// The league month (season) of a moment, by the UTC calendar.
int SeasonAt(int64_t utc);
// A season for people: "March 2027".
std::string SeasonName(int season);
// How far, at the least, a board's clock runs ahead of this board's (made after it arrived),
// and behind (its word on a packet of this board's: taken before it was made); 0 when not
// known to. Each holds whatever the mail's delays: a delay only makes it smaller.
int64_t AheadAtLeast(const PeerState& p);
int64_t BehindAtLeast(const PeerState& p);
// Of a board whose packet for season came before that month began here: "board 2's clock runs
// at least 23 hours ahead of this board's" (by the time it was made, or the month it is in).
std::string RunsAhead(const PeerState& p, int board, int season);
// The (season, board) of every register the coordinator holds, from the files' names.
std::vector<std::pair<int, int>> HeldRegisters(platform::Files& files);

}  // namespace national
