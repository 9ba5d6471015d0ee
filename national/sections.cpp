/*
 * Builds and opens packet bodies made of tagged sections, and encodes the contents of the smaller
 * ones. WrapBody writes the main section first and then whichever extras are present; OpenBody
 * splits the body with Sections, finds the main section by kind and decodes the extras, refusing
 * the whole body if one of them does not read. PeekSigner and PeekHandovers go the same way for a
 * single section. The decoders read field by field and test the reader at the end, so each must
 * mirror its encoder exactly.
 */
#include "national/sections.h"

#include <algorithm>
#include <map>

#include "national/config.h"
#include "national/wire.h"

namespace national {

namespace {

// These numbers go on the wire, so changing one would make bodies already written read wrongly.
enum Tag : uint8_t {
  kBoardStandings = 1,
  kNationalStandings = 2,
  kAcks = 3,
  kCalendar = 4,
  kSigner = 5,
  kJoinRequest = 6,
  kLeaveNotice = 7,
  kHandovers = 8,
  kTransferPart = 9,
  kHeldLeague = 10,
};

// A hand-over's signature covers this first, so it can never pass for any other signed bytes.
constexpr std::string_view kHandoverDomain = "talvo hand-over";
// More than any league hands over in its life; a longer list is no list of ours.
constexpr uint32_t kMostHandovers = 64;

// This order is also part of what a hand-over's signature covers, through HandoverFields.
void Address(Writer& w, const FtnAddress& a) {
  w.U16(static_cast<uint32_t>(a.zone));
  w.U16(static_cast<uint32_t>(a.net));
  w.U16(static_cast<uint32_t>(a.node));
  w.U16(static_cast<uint32_t>(a.point));
}

FtnAddress Address(Reader& r) {
  FtnAddress a;
  a.zone = static_cast<int>(r.U16());
  a.net = static_cast<int>(r.U16());
  a.node = static_cast<int>(r.U16());
  a.point = static_cast<int>(r.U16());
  return a;
}

void Key(Writer& w, const PublicKey& k) {
  w.Raw(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()));
}

// A failed read shows only in the reader's state, not in the key returned, so callers test done()
// before they use it.
PublicKey Key(Reader& r) {
  PublicKey k{};
  const std::string_view raw = r.Raw(k.size());
  std::copy(raw.begin(), raw.end(), k.begin());
  return k;
}

// Shared by the signed bytes and the list sent, so the two cannot drift apart. Changing an order
// or width here would void the signatures already made. The signature is left to the callers,
// since it cannot cover itself.
void HandoverFields(Writer& w, const Handover& h) {
  w.U16(static_cast<uint32_t>(h.league));
  w.U16(static_cast<uint32_t>(h.from));
  Key(w, h.fromKey);
  w.U16(static_cast<uint32_t>(h.to));
  Key(w, h.toKey);
  Address(w, h.toAddress);
  w.I64(h.effective);
  w.I64(h.made);
}

// The heading is five bytes, so a calendar, itself five bytes, makes a section of ten.
void Section(Writer& w, Tag tag, std::string_view bytes) {
  w.U8(tag);
  w.U32(static_cast<uint32_t>(bytes.size()));
  w.Raw(bytes);
}

// Two bytes of count, then 30 for each board (2 + 8 + 4 + 8 + 8): three acknowledgements take 92.
std::string EncodeAcks(const std::vector<Ack>& acks) {
  Writer w;
  w.U16(static_cast<uint32_t>(acks.size()));
  for (const Ack& a : acks) {
    w.U16(static_cast<uint32_t>(a.board));
    w.U64(a.sequence);
    w.U32(static_cast<uint32_t>(a.season));
    w.I64(a.made);
    w.I64(a.taken);
  }
  return std::move(w.bytes());
}

std::optional<std::vector<Ack>> DecodeAcks(std::string_view bytes) {
  Reader r(bytes);
  const uint32_t n = r.U16();
  // With one entry for each board there can be no more than the highest index, so a larger count
  // is refused before anything is built.
  if (n > static_cast<uint32_t>(kMaxIndex)) return std::nullopt;
  std::vector<Ack> acks;
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    Ack& a = acks.emplace_back();
    a.board = static_cast<int>(r.U16());
    a.sequence = r.U64();
    // Going through int32_t brings back the sign: -1 is sent as 4294967295 and becomes -1 again.
    a.season = static_cast<int32_t>(r.U32());
    a.made = r.I64();
    a.taken = r.I64();
  }
  if (!r.done()) return std::nullopt;
  return acks;
}

// The grace days have one byte, so only 0 to 255 come through unchanged.
std::string EncodeCalendar(const Calendar& c) {
  Writer w;
  w.U32(static_cast<uint32_t>(c.season));
  w.U8(static_cast<uint32_t>(c.graceDays));
  return std::move(w.bytes());
}

std::optional<Calendar> DecodeCalendar(std::string_view bytes) {
  Reader r(bytes);
  Calendar c;
  c.season = static_cast<int32_t>(r.U32());
  c.graceDays = static_cast<int>(r.U8());
  if (!r.done()) return std::nullopt;
  return c;
}

Tag MainTag(Kind kind) {
  switch (kind) {
    case Kind::kBoard:
      return kBoardStandings;
    case Kind::kJoin:
      return kJoinRequest;
    case Kind::kLeave:
      return kLeaveNotice;
    case Kind::kTransfer:
      return kTransferPart;
    // The national kind leaves the switch for the return below, which also answers for a value
    // outside the enum.
    case Kind::kNational:
      break;
  }
  return kNationalStandings;
}

// The sections of a version-2 body by tag; nullopt when it does not read as sections.
std::optional<std::map<uint32_t, std::string_view>> Sections(std::string_view body) {
  Reader r(body);
  // The views point into body, which must outlive the map. Unknown tags are stored too and simply
  // never looked up.
  std::map<uint32_t, std::string_view> seen;
  while (r.left() > 0) {
    const uint32_t tag = r.U8();
    const std::string_view bytes = r.Raw(r.U32());
    // emplace reports false for a tag already there, which is how a repeated section is caught.
    if (!r.ok() || !seen.emplace(tag, bytes).second) return std::nullopt;
  }
  if (!r.done()) return std::nullopt;
  return seen;
}

std::optional<PublicKey> DecodeSigner(std::string_view bytes) {
  Reader r(bytes);
  const PublicKey k = Key(r);
  if (!r.done()) return std::nullopt;
  return k;
}

}  // namespace

// Signer and checker both have to build their bytes here, from the fields, so the result is the
// same however the hand-over travelled.
std::string HandoverSignedBytes(const Handover& h) {
  Writer w;
  w.Raw(kHandoverDomain);
  HandoverFields(w, h);
  return std::move(w.bytes());
}

std::string EncodeHandovers(const std::vector<Handover>& all) {
  Writer w;
  // Of 70 hand-overs n is 64 and the loop starts at 6, dropping the six oldest. This counts on the
  // list being oldest first.
  const std::size_t n = std::min<std::size_t>(all.size(), kMostHandovers);
  w.U8(static_cast<uint32_t>(n));
  // The newest, when there are more than a list holds.
  for (std::size_t i = all.size() - n; i < all.size(); ++i) {
    HandoverFields(w, all[i]);
    w.Raw(std::string_view(reinterpret_cast<const char*>(all[i].signature.data()),
                           all[i].signature.size()));
  }
  return std::move(w.bytes());
}

// Reads the layout alone: each signature is copied out, and checking it against
// HandoverSignedBytes is left to the caller.
std::optional<std::vector<Handover>> DecodeHandovers(std::string_view bytes) {
  Reader r(bytes);
  const uint32_t n = r.U8();
  if (n > kMostHandovers) return std::nullopt;
  std::vector<Handover> all;
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    Handover& h = all.emplace_back();
    h.league = static_cast<int>(r.U16());
    h.from = static_cast<int>(r.U16());
    h.fromKey = Key(r);
    h.to = static_cast<int>(r.U16());
    h.toKey = Key(r);
    h.toAddress = Address(r);
    h.effective = r.I64();
    h.made = r.I64();
    const std::string_view sig = r.Raw(h.signature.size());
    std::copy(sig.begin(), sig.end(), h.signature.begin());
  }
  if (!r.done()) return std::nullopt;
  return all;
}

std::string EncodeJoin(const JoinRequest& q) {
  Writer w;
  w.Str(q.name);
  Address(w, q.address);
  w.Str(q.town);
  return std::move(w.bytes());
}

// The limits of RosterTextProblem are not applied here, so a name that decodes may still be unfit
// for the roster.
std::optional<JoinRequest> DecodeJoin(std::string_view bytes) {
  Reader r(bytes);
  JoinRequest q;
  q.name = r.Str();
  q.address = Address(r);
  q.town = r.Str();
  if (!r.done()) return std::nullopt;
  return q;
}

std::string EncodeLeave(int64_t when) {
  Writer w;
  w.I64(when);
  return std::move(w.bytes());
}

std::optional<int64_t> DecodeLeave(std::string_view bytes) {
  Reader r(bytes);
  const int64_t when = r.I64();
  if (!r.done()) return std::nullopt;
  return when;
}

std::string EncodeTransferPart(const TransferPart& p) {
  Writer w;
  w.U16(static_cast<uint32_t>(p.part));
  w.U16(static_cast<uint32_t>(p.parts));
  w.U16(static_cast<uint32_t>(p.packets.size()));
  for (const std::string& packet : p.packets) {
    w.U32(static_cast<uint32_t>(packet.size()));
    w.Raw(packet);
  }
  return std::move(w.bytes());
}

std::optional<TransferPart> DecodeTransferPart(std::string_view bytes) {
  Reader r(bytes);
  TransferPart p;
  p.part = static_cast<int>(r.U16());
  p.parts = static_cast<int>(r.U16());
  const uint32_t n = r.U16();
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    const std::string_view packet = r.Raw(r.U32());
    // The size is tested before the packet is copied into the result.
    if (packet.size() > static_cast<std::size_t>(kMaxPacketBytes)) return std::nullopt;
    p.packets.emplace_back(packet);
  }
  // Parts count from 1: 2 of 3 passes, 0 of 3 and 4 of 3 do not. The two tests together also rule
  // out a total of 0.
  if (!r.done() || p.part < 1 || p.part > p.parts) return std::nullopt;
  return p;
}

// A version-1 body, an unreadable one, a missing tag and a key of the wrong length all give
// nullopt, so the caller cannot tell them apart.
std::optional<PublicKey> PeekSigner(int version, std::string_view body) {
  if (version < 2) return std::nullopt;
  const auto seen = Sections(body);
  if (!seen) return std::nullopt;
  const auto it = seen->find(kSigner);
  return it == seen->end() ? std::nullopt : DecodeSigner(it->second);
}

std::vector<Handover> PeekHandovers(int version, std::string_view body) {
  if (version < 2) return {};
  const auto seen = Sections(body);
  if (!seen) return {};
  const auto it = seen->find(kHandovers);
  if (it == seen->end()) return {};
  // A list that does not read counts as none here, while OpenBody refuses the body for it.
  return DecodeHandovers(it->second).value_or(std::vector<Handover>{});
}

std::string WrapBody(Kind kind, int version, std::string_view standings, const Extras& extras) {
  if (version < 2) return std::string(standings);
  Writer w;
  // Written even when standings is empty, because OpenBody needs the tag to be there. The extras
  // are left out when empty and come back as their defaults. National standings of 100 bytes with
  // a calendar make 105 + 10 = 115 bytes.
  Section(w, MainTag(kind), standings);
  if (!extras.acks.empty()) Section(w, kAcks, EncodeAcks(extras.acks));
  if (extras.calendar) Section(w, kCalendar, EncodeCalendar(*extras.calendar));
  if (extras.signer)
    Section(w, kSigner,
            std::string_view(reinterpret_cast<const char*>(extras.signer->data()),
                             extras.signer->size()));
  if (!extras.handovers.empty()) Section(w, kHandovers, EncodeHandovers(extras.handovers));
  if (!extras.league.empty()) Section(w, kHeldLeague, extras.league);
  return std::move(w.bytes());
}

std::optional<OpenedBody> OpenBody(Kind kind, int version, std::string_view body) {
  OpenedBody out;
  if (version < 2) {
    // The kind is not looked at for version 1; the caller must already know what the bytes are.
    out.standings = body;
    return out;
  }
  const std::optional<std::map<uint32_t, std::string_view>> sections = Sections(body);
  if (!sections) return std::nullopt;
  const std::map<uint32_t, std::string_view>& seen = *sections;
  // A body of another kind fails here: a request to join holds tag 6, so opening it as a notice of
  // leaving, tag 7, finds nothing.
  const auto standings = seen.find(MainTag(kind));
  if (standings == seen.end()) return std::nullopt;
  // A view into body, so the caller must keep body alive as long as it uses standings. The extras
  // are copies.
  out.standings = standings->second;
  if (auto it = seen.find(kAcks); it != seen.end()) {
    // A missing section leaves the default, but one that is there and does not read refuses the
    // whole body.
    std::optional<std::vector<Ack>> acks = DecodeAcks(it->second);
    if (!acks) return std::nullopt;
    out.extras.acks = std::move(*acks);
  }
  if (auto it = seen.find(kCalendar); it != seen.end()) {
    out.extras.calendar = DecodeCalendar(it->second);
    if (!out.extras.calendar) return std::nullopt;
  }
  if (auto it = seen.find(kSigner); it != seen.end()) {
    out.extras.signer = DecodeSigner(it->second);
    if (!out.extras.signer) return std::nullopt;
  }
  if (auto it = seen.find(kHandovers); it != seen.end()) {
    std::optional<std::vector<Handover>> all = DecodeHandovers(it->second);
    if (!all) return std::nullopt;
    out.extras.handovers = std::move(*all);
  }
  // Taken as plain bytes; whether they read as a national body is not tested here.
  if (auto it = seen.find(kHeldLeague); it != seen.end()) out.extras.league = it->second;
  return out;
}

}  // namespace national
