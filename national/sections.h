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
//   tag 5  the signer: the 32 bytes of the public key the packet is signed by (a request to join,
//          which no roster knows yet; the coordinator's packets, for a member that was told the
//          key's fingerprint alone)
//   tag 6  a request to join (kind 3): str name, u16 zone, net, node, point, str town
//   tag 7  a notice of leaving (kind 4): i64 when its sysop gave it
//   tag 8  hand-overs, oldest first: u8 count, then each: u16 league, u16 from, key[32] from's,
//          u16 to, key[32] to's, u16 zone, net, node, point (to's address), i64 from when,
//          i64 made, and 64 bytes of Ed25519 by from's key over "talvo hand-over" and the rest
//   tag 9  a part of a transfer (kind 5): u16 part, u16 parts, u16 count, then each held packet
//          as u32 length and its bytes, as its board signed it
//   tag 10 the league held (kind 5): a national body (tag 2's layout) of the roster, the
//          champions and the last settled month
//
// A version-1 body is the standings alone. Strings are u8 length and bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "national/packet.h"
#include "national/transport.h"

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

// A board's request to join: what it asks to be put in the roster as.
struct JoinRequest {
  std::string name;  // CP437, as every board shows it
  FtnAddress address;
  std::string town;
  bool operator==(const JoinRequest&) const = default;
};

// A coordinator's word that another board of the roster coordinates the league from a moment
// on. It is signed apart from any packet, by the key of the board that hands over, so every
// board that trusts that key can check it whoever brought it.
struct Handover {
  int league = 0;
  int from = 0;
  PublicKey fromKey{};
  int to = 0;
  PublicKey toKey{};
  FtnAddress toAddress;
  int64_t effective = 0;  // UTC seconds: the successor coordinates from then on
  int64_t made = 0;
  std::array<unsigned char, 64> signature{};
  bool operator==(const Handover&) const = default;
};
// What a hand-over's signature is made over.
std::string HandoverSignedBytes(const Handover& h);
// Hand-overs as tag 8 holds them (and NATHELD/HANDOVER.HLD); nullopt when they do not read.
std::string EncodeHandovers(const std::vector<Handover>& all);
std::optional<std::vector<Handover>> DecodeHandovers(std::string_view bytes);

// What a body holds besides its main section.
struct Extras {
  std::vector<Ack> acks;
  std::optional<Calendar> calendar;
  std::optional<PublicKey> signer;
  std::vector<Handover> handovers;
  std::string league;  // a transfer's tag 10 (a national body), when there is one
  bool operator==(const Extras&) const = default;
};

// The body of a packet of this kind and version around the bytes of its main section: the
// standings (kinds 1 and 2), the request (3), the notice (4), the part (5). Version 1: the
// standings alone, the extras left out.
std::string WrapBody(Kind kind, int version, std::string_view main, const Extras& extras);

struct OpenedBody {
  std::string_view standings;  // the main section's bytes
  Extras extras;
};
// nullopt when the body does not read, or holds no main section of its kind.
std::optional<OpenedBody> OpenBody(Kind kind, int version, std::string_view body);

// Of a body not yet checked, only what says which key signed it: the signer (tag 5) and the
// hand-overs (tag 8, each of which carries its own signature). Nothing when it does not read.
std::optional<PublicKey> PeekSigner(int version, std::string_view body);
std::vector<Handover> PeekHandovers(int version, std::string_view body);

// The main sections of kinds 3, 4 and 5.
std::string EncodeJoin(const JoinRequest& r);
std::optional<JoinRequest> DecodeJoin(std::string_view bytes);
std::string EncodeLeave(int64_t when);
std::optional<int64_t> DecodeLeave(std::string_view bytes);
struct TransferPart {
  int part = 1, parts = 1;
  std::vector<std::string> packets;  // held packets, as their boards signed them
};
std::string EncodeTransferPart(const TransferPart& p);
std::optional<TransferPart> DecodeTransferPart(std::string_view bytes);

}  // namespace national
