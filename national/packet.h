// One packet, whatever carries it: a header (league, format version, season, source,
// destination, sequence, time made, body length, SHA-256 of the body), the body, and the
// source board's Ed25519 signature over both. Every check runs before a byte of the body is
// used, in a fixed order, and the first that fails names itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "national/keys.h"

namespace national {

// Versions this program reads. It writes the newest, but the coordinator answers a member whose
// newest packet was of an older version in that version, so members upgrade when they will. A
// newer board's packets wait (rejected with the reason, or, under a name this board does not
// know, left in the inbound) until this board is upgraded; older ones are always taken.
// Version 2: names that never repeat, and bodies of sections (national/sections.h).
inline constexpr int kFormatVersion = 2;
inline constexpr int kKnownVersions[] = {1, 2};
inline constexpr int64_t kMaxPacketBytes = 1 << 20;
inline constexpr int kHeaderBytes = 68;
inline constexpr int kSignatureBytes = 64;

enum class Kind : uint8_t {
  kBoard = 1,     // a member's standings, to the coordinator
  kNational = 2,  // the coordinator's roster and national standings, to a member
  // A board's request to join, signed by the key it asks to be known by. It has no index yet:
  // source and destination are 0, the league's coordinator whichever board that is.
  kJoin = 3,
  kLeave = 4,     // a member's notice that it leaves, to the coordinator
  // What a coordinator that hands the league over holds, to its successor: the standings held
  // for the months still open (each the packet its board signed), the settled months, the roster.
  kTransfer = 5,
};
// A transfer's part carries whole packets of the boards: room for one of the largest besides.
inline constexpr int64_t kMaxTransferBytes = 2 * kMaxPacketBytes;

// A season is a league month: year * 12 + month - 1, so seasons compare in time order.
inline int SeasonOf(int year, int month) { return year * 12 + month - 1; }
inline int SeasonYear(int season) { return season / 12; }
inline int SeasonMonth(int season) { return season % 12 + 1; }

struct Header {
  int version = kFormatVersion;
  Kind kind = Kind::kBoard;
  int league = 0;
  int year = 0, month = 0;
  int source = 0, destination = 0;
  uint64_t sequence = 0;
  int64_t made = 0;  // UTC seconds
  uint32_t bodyBytes = 0;
  std::array<unsigned char, 32> sha256{};
  int season() const { return SeasonOf(year, month); }
};

// The file names, 8.3 and safe on every DOS and mailer, in base-36 digits (0-9, A-Z; a mailer's
// lower case is taken too):
//   SSDDNNNN.TVP  version 2 on: source and destination board, two digits each, then a count of
//                 four digits the source keeps for each destination: one more for every packet,
//                 never below the minutes since 1970, so a name comes back after 36^4 minutes
//                 (three years) at the earliest, and a lost NATSTATE.TXT brings back none older
//                 than the packets of the last minutes
//   LLSSDDQQ.TVN  version 1: league, source, destination, the sequence's last two digits
// binkd's ".1", ".2", ... after a name it already had in the inbound leave the name as it is.
inline constexpr uint32_t kNameCounts = 36 * 36 * 36 * 36;
std::string PacketName(int source, int destination, uint32_t count);
std::string PacketNameV1(int league, int source, int destination, uint64_t sequence);
// A board's index as two base-36 digits.
std::string BoardDigits(int index);
struct NameParts {
  int version = 2;  // whose layout: 1 or 2
  int league = 0;   // version 1 only
  int source = 0, destination = 0;
  int count = 0;  // version 2: the count; version 1: the sequence mod 36^2
};
// nullopt for every name that is not exactly one of the patterns (either letter case): such a
// file is never opened.
std::optional<NameParts> ParsePacketName(std::string_view name);

// The whole packet: header with the body's length and hash filled in, body, signature.
std::string SealPacket(Header header, std::string_view body, const SecretKey& key);
// Whether a whole packet as SealPacket makes it is signed by key (its last kSignatureBytes over
// everything before them). The signature alone: the body's hash and the header are not checked.
bool SignedBy(std::string_view packet, const PublicKey& key);

// What the receiver knows, for the checks it cannot make alone.
struct Expect {
  int league = 0;
  // This board's index; 0 while it does not know it (a board that asked to join), and then the
  // destination is the caller's to check, against the roster the packet brings.
  int self = 0;
  // The key that must have signed a packet of this header: the roster's (or NATIONAL.CFG's) for
  // its source; nullopt: no such board. body is not checked yet: only what it says of the key
  // that signed it may be looked at (national/sections.h, PeekSigner).
  std::function<std::optional<PublicKey>(const Header&, std::string_view body)> keyFor;
  // Why a season is refused (empty: taken), and why a sequence is: already held, or older.
  std::function<std::string(const Header&)> season;
  std::function<std::string(const Header&)> sequence;
};

struct Verdict {
  bool ok = false;
  std::string check;  // the check that failed: league, version, size, signature, destination,
                      // season, sequence
  std::string why;
  Header header;
  std::string_view body;  // into the bytes given
};

// The checks, in order: league, version, size, signature, destination, season, sequence.
Verdict CheckPacket(std::string_view name, std::string_view bytes, const Expect& expect);
// The header alone, with no check but that its bytes are there (for a packet already held).
std::optional<Header> ReadHeader(std::string_view bytes);

}  // namespace national
