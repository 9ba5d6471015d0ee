// NATIONAL.CFG: how a board takes part in a league across boards, parsed into a value; what
// is wrong with it comes back in plain words, never half a set-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "national/keys.h"
#include "national/transport.h"
#include "platform/files.h"

namespace national {

inline constexpr std::string_view kConfigFile = "NATIONAL.CFG";
// Board indexes and league numbers travel in two base-36 digits of a packet's name.
inline constexpr int kMaxIndex = 36 * 36 - 1;

struct Config {
  int league = 0;  // 1..kMaxIndex
  // This board's index in the roster and the coordinator's; 0 on a member that has not been
  // told (a board joining by mail learns both from the coordinator's first signed answer).
  int board = 0;
  int coordinator = 0;
  std::optional<PublicKey> coordinatorKey;       // members: whose roster and standings they take
  // members: the coordinator's key as its sysop read it out; a key whose fingerprint this is
  // is taken for the coordinator's (its packets carry it)
  std::optional<std::string> coordinatorFingerprint;
  std::optional<FtnAddress> coordinatorAddress;  // members: where their standings go
  TransportConfig transport;
  int graceDays = 3;  // coordinator: days after a month's end before it is settled
  // members: hours a packet may wait untaken by the coordinator before it is sent again
  int resendHours = 6;
  bool IsCoordinator() const { return board != 0 && board == coordinator; }
};

struct ParsedConfig {
  std::optional<Config> config;
  std::vector<std::string> problems;  // one plain sentence each
};

ParsedConfig ParseConfig(std::string_view text);
// NATIONAL.CFG of the data folder; no file means the board is in no league (no problems).
ParsedConfig LoadConfig(platform::Files& files);

}  // namespace national
