// The body of a packet from format version 2 on: sections, each a tag (one byte), a length
// (four bytes) and that many bytes, to the body's end. A reader skips the tags it does not know,
// so a later program adds sections (a roster change, a request to join) without a new format;
// a tag twice, or a section cut short, and the body does not read.
//
//   tag 1  a board's standings (to the coordinator): what a version-1 board packet's body is
//   tag 2  the national standings (to a member): what a version-1 national packet's body is
//   tag 3  acknowledgements: for each board, the newest of its packets the sender has taken:
//          u16 count, then per board u16 index, u64 sequence, i32 season, i64 made (by that
//          board's clock), i64 taken (by the sender's)
//   tag 4  the coordinator's calendar: i32 its month (season) by its own clock, u8 grace days
//
// A version-1 body is the standings alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "national/packet.h"

namespace national {

struct Ack {
  int board = 0;
  uint64_t sequence = 0;
  int season = 0;
  int64_t made = 0;   // by the clock of the board that made the packet
  int64_t taken = 0;  // by the clock of the board that took it
  bool operator==(const Ack&) const = default;
};

struct Calendar {
  int season = 0;  // the coordinator's month, by its own clock
  int graceDays = 0;
  bool operator==(const Calendar&) const = default;
};

// What a body holds besides its standings.
struct Extras {
  std::vector<Ack> acks;
  std::optional<Calendar> calendar;
  bool operator==(const Extras&) const = default;
};

// The body of a packet of this kind and version around its standings' bytes (version 1: the
// standings alone, the extras left out).
std::string WrapBody(Kind kind, int version, std::string_view standings, const Extras& extras);

struct OpenedBody {
  std::string_view standings;
  Extras extras;
};
// nullopt when the body does not read, or holds no standings of its kind.
std::optional<OpenedBody> OpenBody(Kind kind, int version, std::string_view body);

}  // namespace national
