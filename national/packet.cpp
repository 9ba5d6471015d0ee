/*
 * Builds sealed packets, takes them apart and handles the eight-and-three names they travel under.
 * Sealing puts the body's length and hash into the header, then signs header and body as one run
 * of bytes. Checking goes from the name to the header, the sizes and the signature, then to the
 * caller's own season and sequence rules, and returns at the first failure with that check's name
 * and a reason. No state is kept between calls; the body in a passed verdict is a view into the
 * bytes the caller gave, which must outlive it.
 */
#include "national/packet.h"

#include <algorithm>
#include <cstring>

#include "national/wire.h"

namespace national {

namespace {

constexpr std::string_view kMagic = "TVNP";
constexpr std::string_view kExtension = ".TVN";
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Two digits cover 0 to 1295; from 1296 on the high digit wraps and texts repeat. For 75 the
// digits are 2 and 3, giving "23". v must not be negative, as it indexes the table.
void Base36(std::string& out, int v) {
  out += kDigits[(v / 36) % 36];
  out += kDigits[v % 36];
}

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

// The widths add up to kHeaderBytes: 4+2+1+1+2+2+2+2+8+8+4+32 = 68. A field added, moved or
// widened here needs the same change in ReadHeader and in that constant, and it changes the signed
// bytes too.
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

// A failed verdict keeps its default header and an empty body, so the caller gets no half-checked
// fields from it.
Verdict Fail(std::string check, std::string why) {
  Verdict v;
  v.check = std::move(check);
  v.why = std::move(why);
  return v;
}

std::string N(int64_t v) { return std::to_string(v); }

}  // namespace

std::string PacketPrefix(int league, int source, int destination) {
  std::string s;
  Base36(s, league);
  Base36(s, source);
  Base36(s, destination);
  return s;
}

std::string PacketName(int league, int source, int destination, uint64_t sequence) {
  std::string s = PacketPrefix(league, source, destination);
  // Only the sequence modulo 1296 fits in the name: 1300 becomes 4 and is written "04". The full
  // number is in the header alone.
  Base36(s, static_cast<int>(sequence % (36 * 36)));
  return s + std::string(kExtension);
}

std::optional<NameParts> ParsePacketName(std::string_view name) {
  // The exact length comes first, so the fixed indexes below stay inside the name.
  if (name.size() != 12) return std::nullopt;
  int d[8];
  for (int i = 0; i < 8; ++i)
    if ((d[i] = Digit(name[i])) < 0) return std::nullopt;
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    const char c = name[8 + i];
    const char want = kExtension[i];
    // A capital in the extension also matches its small letter; the dot has to match as it is.
    if (c != want && !(want >= 'A' && want <= 'Z' && c == want - 'A' + 'a')) return std::nullopt;
  }
  // "0102030A.TVN" gives league 1, source 2, destination 3 and sequence 10.
  return NameParts{d[0] * 36 + d[1], d[2] * 36 + d[3], d[4] * 36 + d[5], d[6] * 36 + d[7]};
}

// The header is a copy, so whatever length and hash the caller left in it are replaced here. The
// signature is made while out holds just header and body, and is appended last.
std::string SealPacket(Header h, std::string_view body, const SecretKey& key) {
  h.bodyBytes = static_cast<uint32_t>(body.size());
  h.sha256 = Sha256(body);
  std::string out = EncodeHeader(h);
  out += body;
  const auto sig = Sign(key, out);
  out.append(reinterpret_cast<const char*>(sig.data()), sig.size());
  return out;
}

std::optional<Header> ReadHeader(std::string_view bytes) {
  // With the length tested first, the reader below has the 64 bytes that the fields after the
  // magic take.
  if (bytes.size() < static_cast<std::size_t>(kHeaderBytes) || bytes.substr(0, 4) != kMagic)
    return std::nullopt;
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
  if (h.league != e.league || parts->league != e.league)
    return Fail("league", "for league " + N(h.league) + " (name says " + N(parts->league) +
                              "); this board is in league " + N(e.league));

  // version: every version this program knows is taken.
  if (std::find(std::begin(kKnownVersions), std::end(kKnownVersions), h.version) ==
      std::end(kKnownVersions))
    return Fail("version", "format version " + N(h.version) + "; this program reads up to " +
                               N(kFormatVersion) + " (upgrade it)");

  // size: what the header says, and never more than the most a packet may be.
  const int64_t want = int64_t{kHeaderBytes} + h.bodyBytes + kSignatureBytes;
  // The sum is 64-bit, so a body length near the top of 32 bits cannot wrap round to a small one
  // and pass.
  if (static_cast<int64_t>(bytes.size()) > kMaxPacketBytes || want > kMaxPacketBytes)
    return Fail("size", "more than " + N(kMaxPacketBytes) + " bytes");
  // The length must match exactly, so added bytes fail as cut ones do: a body of 100 needs 68 +
  // 100 + 64 = 232. The substr calls below rely on this to stay in range.
  if (static_cast<int64_t>(bytes.size()) != want)
    return Fail("size", N(bytes.size()) + " bytes where the header says " + N(want) +
                            (static_cast<int64_t>(bytes.size()) < want ? " (cut short)" : ""));

  // signature: by the key the roster holds for the board the packet says it is from.
  if (h.source != parts->source)
    return Fail("signature",
                "the name says board " + N(parts->source) + ", the header board " + N(h.source));
  // With no keyFor set there is no key and the packet is refused, whereas an empty season or
  // sequence function just skips its question.
  const std::optional<PublicKey> key = e.keyFor ? e.keyFor(h.source) : std::nullopt;
  if (!key) return Fail("signature", "board " + N(h.source) + " has no key in the roster");
  const std::string_view signedPart = bytes.substr(0, bytes.size() - kSignatureBytes);
  if (!Verify(*key, signedPart, bytes.substr(bytes.size() - kSignatureBytes)))
    return Fail("signature", "not signed by board " + N(h.source) + "'s key");
  const std::string_view body = bytes.substr(kHeaderBytes, h.bodyBytes);
  if (Sha256(body) != h.sha256) return Fail("signature", "the body does not match its SHA-256");

  // destination: this board, in the header and the name.
  if (h.destination != e.self || parts->destination != e.self)
    return Fail("destination", "for board " + N(h.destination) + ", this is board " + N(e.self));

  // This has to come before the season is worked out, since month 13 would pass as January of the
  // year after.
  if (h.month < 1 || h.month > 12) return Fail("season", "month " + N(h.month));
  if (e.season) {
    std::string why = e.season(h);
    if (!why.empty()) return Fail("season", std::move(why));
  }

  if (static_cast<int>(h.sequence % (36 * 36)) != parts->sequence)
    return Fail("sequence", "the name's sequence is not the header's " + N(h.sequence));
  if (e.sequence) {
    std::string why = e.sequence(h);
    if (!why.empty()) return Fail("sequence", std::move(why));
  }

  Verdict v;
  v.ok = true;
  v.header = h;
  v.body = body;
  return v;
}

}  // namespace national
