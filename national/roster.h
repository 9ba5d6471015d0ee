// The league's boards as the coordinator keeps them: index, name, mail address, location and
// public key. The coordinator's copy is NATROST.TXT; members take it only inside a packet the
// coordinator signed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "national/config.h"
#include "national/keys.h"
#include "national/transport.h"
#include "national/wire.h"
#include "platform/files.h"

namespace national {

inline constexpr std::string_view kRosterFile = "NATROST.TXT";

struct RosterEntry {
  int index = 0;
  std::string name;  // CP437
  FtnAddress address;
  std::string location;
  PublicKey key{};
  bool operator==(const RosterEntry&) const = default;
};

struct Roster {
  std::vector<RosterEntry> boards;  // by index
  const RosterEntry* Find(int index) const;
  bool operator==(const Roster&) const = default;
};

// The roster file: one board a line, index, address, key, name, location split by tabs.
std::string FormatRoster(const Roster& r);
// nullopt, with the line that is wrong in why, when a line does not read.
std::optional<Roster> ParseRoster(std::string_view text, std::string* why = nullptr);
// The coordinator's roster; an empty one when there is no file yet.
std::optional<Roster> LoadRoster(platform::Files& files, std::string* why = nullptr);

void EncodeRoster(Writer& w, const Roster& r);
Roster DecodeRoster(Reader& r);

// A name or location fit for the roster: printable, no tab, at most 40 bytes.
std::string RosterTextProblem(std::string_view what, std::string_view text);

// ---- the coordinator's changes ----
// Each takes NATIONAL.LCK, as every run does before it reads the roster, re-reads NATROST.TXT,
// changes it and writes it whole; nothing is changed unless the result is kDone.
struct RosterChange {
  enum Kind {
    kDone,
    kNotCoordinator,  // only the coordinator keeps the roster
    kNotLocked,       // NATIONAL.LCK could not be had
    kUnreadable,      // NATROST.TXT does not read: why says where
    kIndexTaken,      // a board has that index: it must be removed first
    kKeyTaken,        // a board has that key: board is that one
    kNoBoard,         // no board of that index to remove
    kNotWritten,      // NATROST.TXT could not be written
  };
  Kind kind = kDone;
  RosterEntry board;  // the board added or removed
  std::string why;
};
// board's name and location are to pass RosterTextProblem.
RosterChange AddBoard(platform::Files& files, const Config& config, const RosterEntry& board);
RosterChange RemoveBoard(platform::Files& files, const Config& config, int index);
// The same for a caller that holds NATIONAL.LCK already (a run, a request approved).
RosterChange AddBoardLocked(platform::Files& files, const Config& config, const RosterEntry& board);
RosterChange RemoveBoardLocked(platform::Files& files, const Config& config, int index);
// The lowest index no board of the roster has.
int FreeIndex(const Roster& r);

}  // namespace national
