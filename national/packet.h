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

// Versions this program reads; it writes the newest. A newer board's packets wait (rejected
// with the reason) until this board is upgraded; older ones are always taken.
inline constexpr int kFormatVersion = 1;
inline constexpr int kKnownVersions[] = {1};
inline constexpr int64_t kMaxPacketBytes = 1 << 20;
inline constexpr int kHeaderBytes = 68;
inline constexpr int kSignatureBytes = 64;

enum class Kind : uint8_t {
  kBoard = 1,     // a member's standings, to the coordinator
  kNational = 2,  // the coordinator's roster and national standings, to a member
};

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

// The file name: LLSSDDQQ.TVN, league, source, destination and the sequence's last two
// digits, each two base-36 digits (0-9, A-Z). Eight and three, safe on every DOS and mailer.
std::string PacketName(int league, int source, int destination, uint64_t sequence);
// The part of the name a newer packet to the same board shares with the one it replaces.
std::string PacketPrefix(int league, int source, int destination);
struct NameParts {
  int league = 0, source = 0, destination = 0, sequence = 0;  // sequence mod 36^2
};
// nullopt for every name that is not exactly the pattern (either letter case): such a file is
// never opened.
std::optional<NameParts> ParsePacketName(std::string_view name);

// The whole packet: header with the body's length and hash filled in, body, signature.
std::string SealPacket(Header header, std::string_view body, const SecretKey& key);

// What the receiver knows, for the checks it cannot make alone.
struct Expect {
  int league = 0;
  int self = 0;  // this board's index
  // The key the roster (or NATIONAL.CFG) holds for a source; nullopt: no such board.
  std::function<std::optional<PublicKey>(int source)> keyFor;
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
