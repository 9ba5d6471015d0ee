#include "national/sections.h"

#include <map>

#include "national/config.h"
#include "national/wire.h"

namespace national {

namespace {

enum Tag : uint8_t {
  kBoardStandings = 1,
  kNationalStandings = 2,
  kAcks = 3,
  kCalendar = 4,
};

void Section(Writer& w, Tag tag, std::string_view bytes) {
  w.U8(tag);
  w.U32(static_cast<uint32_t>(bytes.size()));
  w.Raw(bytes);
}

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
  if (n > static_cast<uint32_t>(kMaxIndex)) return std::nullopt;
  std::vector<Ack> acks;
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    Ack& a = acks.emplace_back();
    a.board = static_cast<int>(r.U16());
    a.sequence = r.U64();
    a.season = static_cast<int32_t>(r.U32());
    a.made = r.I64();
    a.taken = r.I64();
  }
  if (!r.done()) return std::nullopt;
  return acks;
}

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

Tag StandingsTag(Kind kind) { return kind == Kind::kBoard ? kBoardStandings : kNationalStandings; }

}  // namespace

std::string WrapBody(Kind kind, int version, std::string_view standings, const Extras& extras) {
  if (version < 2) return std::string(standings);
  Writer w;
  Section(w, StandingsTag(kind), standings);
  if (!extras.acks.empty()) Section(w, kAcks, EncodeAcks(extras.acks));
  if (extras.calendar) Section(w, kCalendar, EncodeCalendar(*extras.calendar));
  return std::move(w.bytes());
}

std::optional<OpenedBody> OpenBody(Kind kind, int version, std::string_view body) {
  OpenedBody out;
  if (version < 2) {
    out.standings = body;
    return out;
  }
  Reader r(body);
  std::map<uint32_t, std::string_view> seen;
  while (r.left() > 0) {
    const uint32_t tag = r.U8();
    const std::string_view bytes = r.Raw(r.U32());
    if (!r.ok() || !seen.emplace(tag, bytes).second) return std::nullopt;
  }
  if (!r.done()) return std::nullopt;
  const auto standings = seen.find(StandingsTag(kind));
  if (standings == seen.end()) return std::nullopt;
  out.standings = standings->second;
  if (auto it = seen.find(kAcks); it != seen.end()) {
    std::optional<std::vector<Ack>> acks = DecodeAcks(it->second);
    if (!acks) return std::nullopt;
    out.extras.acks = std::move(*acks);
  }
  if (auto it = seen.find(kCalendar); it != seen.end()) {
    out.extras.calendar = DecodeCalendar(it->second);
    if (!out.extras.calendar) return std::nullopt;
  }
  return out;
}

}  // namespace national
