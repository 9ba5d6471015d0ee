/*
 * Builds and names packets for the mail, and checks those that arrive. On the way out, SealPacket
 * fills in the body's length and hash, encodes the header, appends the body and signs the two
 * together. On the way in, CheckPacket takes the file's name apart, reads the header and runs its
 * checks in order, asking the caller's functions in Expect for the key, the season and the
 * sequence. The first failure ends the work with a Verdict that names the check. Nothing is kept
 * between calls: the name counts and sequences come from the caller.
 */
#include "national/packet.h"

#include <algorithm>
#include <cstring>

#include "national/wire.h"

namespace national {

namespace {

// The first four bytes of every packet, which ReadHeader compares before it reads a field.
constexpr std::string_view kMagic = "TVNP";
constexpr std::string_view kExtension = ".TVP";
constexpr std::string_view kExtensionV1 = ".TVN";
// The order must agree with Digit, which turns these characters back into values.
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Writes exactly two digits, high one first: 35 gives "0Z", 36 gives "10". Two digits hold 0 to
// 1295; a larger value wraps round.
void Base36(std::string& out, int v) {
  out += kDigits[(v / 36) % 36];
  out += kDigits[v % 36];
}

// The value of a base-36 digit in either letter case, or -1, by which ParsePacketName refuses the
// name.
int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

// The order and widths of the fields are the wire format: with the magic they add up to the 68 of
// kHeaderBytes, and ReadHeader takes them back in the same order. A change here must be made there
// too.
std::string EncodeHeader(const Header& h) {
  Writer w;
  w.Raw(kMagic);
  w.U16(static_cast<uint32_t>(h.version));
  w.U8(static_cast<uint32_t>(h.kind));
  w.U8(static_cast<uint32_t>(h.month));
  w.U16(static_cast<uint32_t>(h.year));
  w.U16(static_cast<uint32_t>(h.league));
  w.U16(static_cast<uint32_t>(h.source));
  w.U16(static_cast<uint32_t>(h.destination));
  w.U64(h.sequence);
  w.I64(h.made);
  w.U32(h.bodyBytes);
  w.Raw(std::string_view(reinterpret_cast<const char*>(h.sha256.data()), h.sha256.size()));
  return std::move(w.bytes());
}

// The verdict keeps ok false, a default header and an empty body, so a refused packet's contents
// never reach the caller through it.
Verdict Fail(std::string check, std::string why) {
  Verdict v;
  v.check = std::move(check);
  v.why = std::move(why);
  return v;
}

std::string N(int64_t v) { return std::to_string(v); }

}  // namespace

std::string BoardDigits(int index) {
  std::string s;
  Base36(s, index);
  return s;
}

// The count is split into two pairs of digits: source 2, destination 0 and count 1297 give
// "02000101.TVP", as 1297 is 1 * 1296 + 1. The remainder taken first keeps the upper pair within
// two digits.
std::string PacketName(int source, int destination, uint32_t count) {
  std::string s = BoardDigits(source) + BoardDigits(destination);
  count %= kNameCounts;
  Base36(s, static_cast<int>(count / (36 * 36)));
  Base36(s, static_cast<int>(count % (36 * 36)));
  return s + std::string(kExtension);
}

std::string PacketNameV1(int league, int source, int destination, uint64_t sequence) {
  std::string s = BoardDigits(league) + BoardDigits(source) + BoardDigits(destination);
  Base36(s, static_cast<int>(sequence % (36 * 36)));
  return s + std::string(kExtensionV1);
}

std::optional<NameParts> ParsePacketName(std::string_view name) {
  // binkd's suffix for a second file of one name: ".1" to ".99999", no leading zero.
  if (name.size() > 12) {
    const std::string_view tail = name.substr(12);
    if (tail.size() < 2 || tail.size() > 6 || tail[0] != '.' || tail[1] == '0' ||
        !std::all_of(tail.begin() + 1, tail.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    name = name.substr(0, 12);
  }
  // Eight digits and a four-character extension; the fixed length keeps the indexing below in
  // bounds.
  if (name.size() != 12) return std::nullopt;
  int d[8];
  for (int i = 0; i < 8; ++i)
    if ((d[i] = Digit(name[i])) < 0) return std::nullopt;
  auto is = [&](std::string_view ext) {
    for (std::size_t i = 0; i < ext.size(); ++i) {
      const char c = name[8 + i];
      // Only the extension's letters may come in lower case; the dot must match as it is.
      if (c != ext[i] && !(ext[i] >= 'A' && ext[i] <= 'Z' && c == ext[i] - 'A' + 'a')) return false;
    }
    return true;
  };
  auto pair = [&](int at) { return d[at] * 36 + d[at + 1]; };
  if (is(kExtension)) return NameParts{2, 0, pair(0), pair(2), pair(4) * 36 * 36 + pair(6)};
  if (is(kExtensionV1)) return NameParts{1, pair(0), pair(2), pair(4), pair(6)};
  return std::nullopt;
}

// The hash must be in the header before it is encoded, and the signature comes last because it
// covers everything before it.
std::string SealPacket(Header h, std::string_view body, const SecretKey& key) {
  h.bodyBytes = static_cast<uint32_t>(body.size());
  h.sha256 = Sha256(body);
  std::string out = EncodeHeader(h);
  out += body;
  const auto sig = Sign(key, out);
  out.append(reinterpret_cast<const char*>(sig.data()), sig.size());
  return out;
}

bool SignedBy(std::string_view packet, const PublicKey& key) {
  // Without this the subtraction below would wrap round on a packet shorter than its signature.
  if (packet.size() < static_cast<std::size_t>(kHeaderBytes + kSignatureBytes)) return false;
  return Verify(key, packet.substr(0, packet.size() - kSignatureBytes),
                packet.substr(packet.size() - kSignatureBytes));
}

std::optional<Header> ReadHeader(std::string_view bytes) {
  if (bytes.size() < static_cast<std::size_t>(kHeaderBytes) || bytes.substr(0, 4) != kMagic)
    return std::nullopt;
  // The reader gets just the 64 bytes after the magic, so no field is read from the body.
  Reader r(bytes.substr(4, kHeaderBytes - 4));
  Header h;
  h.version = static_cast<int>(r.U16());
  h.kind = static_cast<Kind>(r.U8());
  h.month = static_cast<int>(r.U8());
  h.year = static_cast<int>(r.U16());
  h.league = static_cast<int>(r.U16());
  h.source = static_cast<int>(r.U16());
  h.destination = static_cast<int>(r.U16());
  h.sequence = r.U64();
  h.made = r.I64();
  h.bodyBytes = r.U32();
  std::string_view sha = r.Raw(32);
  std::copy(sha.begin(), sha.end(), h.sha256.begin());
  return h;
}

Verdict CheckPacket(std::string_view name, std::string_view bytes, const Expect& e) {
  const std::optional<NameParts> parts = ParsePacketName(name);
  if (!parts) return Fail("name", "not a packet's name");

  // league: the name and the header say this league. A file too short for a header, or one
  // of another program, is no packet of this league either.
  const std::optional<Header> read = ReadHeader(bytes);
  if (!read) return Fail("league", "no packet header (" + N(bytes.size()) + " bytes)");
  const Header& h = *read;
  // Only a version 1 name carries a league, so for version 2 the header alone decides.
  if (h.league != e.league || (parts->version == 1 && parts->league != e.league))
    return Fail("league", "for league " + N(h.league) +
                              (parts->version == 1 ? " (name says " + N(parts->league) + ")" : "") +
                              "; this board is in league " + N(e.league));

  // version: every version this program knows is taken.
  if (std::find(std::begin(kKnownVersions), std::end(kKnownVersions), h.version) ==
      std::end(kKnownVersions))
    return Fail("version", "format version " + N(h.version) + "; this program reads up to " +
                               N(kFormatVersion) + " (upgrade it)");
  if ((h.version >= 2 ? 2 : 1) != parts->version)
    return Fail("version", "format version " + N(h.version) + " under a name of version " +
                               N(parts->version) + "'s pattern");

  // size: what the header says, and never more than the most a packet may be.
  const int64_t want = int64_t{kHeaderBytes} + h.bodyBytes + kSignatureBytes;
  const int64_t most = h.kind == Kind::kTransfer ? kMaxTransferBytes : kMaxPacketBytes;
  if (static_cast<int64_t>(bytes.size()) > most || want > most)
    return Fail("size", "more than " + N(most) + " bytes");
  if (static_cast<int64_t>(bytes.size()) != want)
    return Fail("size", N(bytes.size()) + " bytes where the header says " + N(want) +
                            (static_cast<int64_t>(bytes.size()) < want ? " (cut short)" : ""));

  // signature: by the key the roster holds for the board the packet says it is from.
  if (h.source != parts->source)
    return Fail("signature",
                "the name says board " + N(parts->source) + ", the header board " + N(h.source));
  // The size check above has made this range exact: the body ends where the signature begins.
  const std::string_view body = bytes.substr(kHeaderBytes, h.bodyBytes);
  // With no keyFor given there is no key, and the packet is refused rather than taken unsigned.
  const std::optional<PublicKey> key = e.keyFor ? e.keyFor(h, body) : std::nullopt;
  if (!key)
    return Fail("signature", h.kind == Kind::kJoin && h.source == 0
                                 ? std::string("a request to join without the key it is signed by")
                                 : "board " + N(h.source) + " has no key in the roster");
  if (!SignedBy(bytes, *key))
    return Fail("signature", h.kind == Kind::kJoin && h.source == 0
                                 ? std::string("not signed by the key it asks to join with")
                                 : "not signed by board " + N(h.source) + "'s key");
  if (Sha256(body) != h.sha256) return Fail("signature", "the body does not match its SHA-256");

  // destination: this board, in the header and the name; a request to join, the coordinator.
  const int to = h.kind == Kind::kJoin ? 0 : e.self;
  // A board that does not know its index yet (self 0) skips this, except for a request to join,
  // which must name 0 in both places.
  if ((to != 0 || h.kind == Kind::kJoin) && (h.destination != to || parts->destination != to))
    return Fail("destination", h.kind == Kind::kJoin
                                   ? "a request to join for board " + N(h.destination) +
                                         ": requests are for board 0, the coordinator"
                                   : "for board " + N(h.destination) + ", this is board " +
                                         N(e.self));

  // Must come before the season function: Header::season() would turn month 13 of 2027 into
  // January 2028 without complaint.
  if (h.month < 1 || h.month > 12) return Fail("season", "month " + N(h.month));
  if (e.season) {
    std::string why = e.season(h);
    if (!why.empty()) return Fail("season", std::move(why));
  }

  // Sequence 1300 must stand under a name ending in "04", as 1300 - 1296 is 4. A version 2 name
  // holds a separate count, which the header has nothing to compare with.
  if (parts->version == 1 && static_cast<int>(h.sequence % (36 * 36)) != parts->count)
    return Fail("sequence", "the name's sequence is not the header's " + N(h.sequence));
  if (e.sequence) {
    std::string why = e.sequence(h);
    if (!why.empty()) return Fail("sequence", std::move(why));
  }

  Verdict v;
  v.ok = true;
  v.header = h;
  // A view into the caller's bytes, which must outlive the verdict.
  v.body = body;
  return v;
}

}  // namespace national
