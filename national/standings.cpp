/*
 * Carries standings to and from packet bytes, keeps the newest standings held for each season and
 * board, and ranks them into one national list. Registers stores what boards sent; MergeSeason
 * joins the held rows of the roster's boards and sorts them, ForBoard cuts that list down for one
 * member, and ChampionOf takes its first row. A player's rank is nothing but the position in the
 * sorted list, so the order must survive between those steps. The last functions work out when a
 * season ends and when it settles.
 */
#include "national/standings.h"

#include <algorithm>
#include <compare>

#include "national/config.h"
#include "national/packet.h"
#include "national/wire.h"

namespace national {

namespace {

// Most players a board sends: far more than a month of callers, and under the packet limit.
constexpr uint32_t kMaxPlayers = 20000;
// One entry for each possible index is the most a list of boards can need.
constexpr uint32_t kMaxBoards = kMaxIndex;

// The numbers take 16 bytes and the two texts at least a length byte each, so a row is never under
// 18 bytes. DecodeBoardStandings leans on this when it reserves. The four counts have 16 bits
// each, so they must lie within -32768 to 32767.
void Row(Writer& w, const std::string& name, double cash, int pulls, int full, int tons, int grade,
         const std::string& last) {
  w.Str(name);
  w.F64(cash);
  w.I16(pulls);
  w.I16(full);
  w.I16(tons);
  w.I16(grade);
  w.Str(last);
}

// Serves board rows and national rows alike, as both have these fields; a national row's board is
// read by the caller afterwards.
template <class R>
void ReadRow(Reader& r, R& row) {
  row.name = r.Str();
  row.cash = r.F64();
  row.pulls = r.I16();
  row.full_pulls = r.I16();
  row.tons = r.I16();
  row.motor_grade = r.I16();
  row.last_played = r.Str();
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at its very end.
  y -= m <= 2;
  // Taking off 399 makes the division round down for years below zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // For 1970-01-01 y is 1969, era 4 and yoe 369; doy is 306 and doe 135080, so 4 * 146097 + 135080
  // - 719468 gives 0.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::string EncodeBoardStandings(const league::Standings& s) {
  Writer w;
  w.Str(s.board);
  w.Str(s.king);
  w.F64(s.purse);
  // Rows beyond the limit are dropped from the end of the list, and the count written is the
  // reduced one, so the decoder accepts it.
  const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(s.players.size(), kMaxPlayers));
  w.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    const auto& p = s.players[i];
    Row(w, p.name, p.cash, p.pulls, p.full_pulls, p.tons, p.motor_grade, p.last_played);
  }
  return std::move(w.bytes());
}

std::optional<league::Standings> DecodeBoardStandings(std::string_view body) {
  Reader r(body);
  league::Standings s;
  s.board = r.Str();
  s.king = r.Str();
  s.purse = r.F64();
  const uint32_t n = r.U32();
  if (n > kMaxPlayers) return std::nullopt;
  // The count is only a claim, so the bytes left bound the reservation: with 160 left, room for at
  // most 10 rows is made, whatever n says.
  s.players.reserve(std::min<std::size_t>(n, r.left() / 16));
  for (uint32_t i = 0; i < n && r.ok(); ++i) ReadRow(r, s.players.emplace_back());
  if (!r.done()) return std::nullopt;
  return s;
}

// The lists are written whole, yet DecodeNationalBody refuses more than kMaxPlayers rows or
// places, so a long ranking has to be cut with ForBoard first.
std::string EncodeNationalBody(const NationalBody& b) {
  Writer w;
  EncodeRoster(w, b.roster);
  const league::NationalStandings& s = b.standings;
  // The league, year and month of the current standings are not written, so decoding does not
  // restore them. The settled month below does carry its year and month.
  w.U8(s.settled ? 1 : 0);
  w.I64(s.made);
  w.U32(static_cast<uint32_t>(s.total_players));
  w.U16(static_cast<uint32_t>(s.boards.size()));
  for (const auto& board : s.boards) {
    w.U16(static_cast<uint32_t>(board.index));
    w.Str(board.name);
    w.Str(board.location);
    w.I64(board.last_heard);
    w.U32(static_cast<uint32_t>(board.players));
  }
  w.U32(static_cast<uint32_t>(s.players.size()));
  for (const auto& p : s.players) {
    Row(w, p.name, p.cash, p.pulls, p.full_pulls, p.tons, p.motor_grade, p.last_played);
    w.U16(static_cast<uint32_t>(p.board));
  }
  w.U32(static_cast<uint32_t>(s.places.size()));
  for (const auto& p : s.places) {
    w.Str(p.name);
    w.U32(static_cast<uint32_t>(p.place));
  }
  w.U16(static_cast<uint32_t>(b.champions.size()));
  for (const Champion& c : b.champions) {
    w.U16(static_cast<uint32_t>(c.year));
    w.U8(static_cast<uint32_t>(c.month));
    w.Str(c.name);
    w.U16(static_cast<uint32_t>(c.board));
    w.Str(c.board_name);
    w.F64(c.cash);
  }
  w.U8(b.settled ? 1 : 0);
  if (b.settled) {
    const league::NationalStandings& f = *b.settled;
    w.U16(static_cast<uint32_t>(f.year));
    w.U8(static_cast<uint32_t>(f.month));
    w.I64(f.made);
    w.U32(static_cast<uint32_t>(f.total_players));
    w.U32(static_cast<uint32_t>(f.players.size()));
    for (const auto& p : f.players) {
      Row(w, p.name, p.cash, p.pulls, p.full_pulls, p.tons, p.motor_grade, p.last_played);
      w.U16(static_cast<uint32_t>(p.board));
      // No list of boards goes with the settled month, so each row brings its board's name. The
      // current rows send the index alone and get the name back from the list above.
      w.Str(p.board_name);
    }
  }
  return std::move(w.bytes());
}

std::optional<NationalBody> DecodeNationalBody(std::string_view body) {
  Reader r(body);
  NationalBody b;
  b.roster = DecodeRoster(r);
  league::NationalStandings& s = b.standings;
  s.settled = r.U8() != 0;
  s.made = r.I64();
  // Capped at 1073741824, so the cast to int cannot turn a large count negative.
  s.total_players = static_cast<int>(std::min<uint32_t>(r.U32(), 1u << 30));
  const uint32_t boards = r.U16();
  if (boards > kMaxBoards) return std::nullopt;
  for (uint32_t i = 0; i < boards && r.ok(); ++i) {
    auto& board = s.boards.emplace_back();
    board.index = static_cast<int>(r.U16());
    board.name = r.Str();
    board.location = r.Str();
    board.last_heard = r.I64();
    board.players = static_cast<int>(std::min<uint32_t>(r.U32(), kMaxPlayers));
  }
  const uint32_t rows = r.U32();
  if (rows > kMaxPlayers) return std::nullopt;
  for (uint32_t i = 0; i < rows && r.ok(); ++i) {
    auto& p = s.players.emplace_back();
    ReadRow(r, p);
    p.board = static_cast<int>(r.U16());
    // Needs the boards decoded first. A row whose board is not listed gets no name.
    for (const auto& board : s.boards)
      if (board.index == p.board) p.board_name = board.name;
  }
  const uint32_t places = r.U32();
  if (places > kMaxPlayers) return std::nullopt;
  for (uint32_t i = 0; i < places && r.ok(); ++i) {
    auto& p = s.places.emplace_back();
    p.name = r.Str();
    p.place = static_cast<int>(std::min<uint32_t>(r.U32(), 1u << 30));
  }
  const uint32_t champions = r.U16();
  // The count has no limit but its 16 bits; the loop ends early when the reader fails.
  for (uint32_t i = 0; i < champions && r.ok(); ++i) {
    Champion& c = b.champions.emplace_back();
    c.year = static_cast<int>(r.U16());
    c.month = static_cast<int>(r.U8());
    c.name = r.Str();
    c.board = static_cast<int>(r.U16());
    c.board_name = r.Str();
    c.cash = r.F64();
  }
  if (r.U8() != 0) {
    league::NationalStandings& f = b.settled.emplace();
    // Not on the wire: that the part is there at all says the month is settled.
    f.settled = true;
    f.year = static_cast<int>(r.U16());
    f.month = static_cast<int>(r.U8());
    f.made = r.I64();
    f.total_players = static_cast<int>(std::min<uint32_t>(r.U32(), 1u << 30));
    const uint32_t n = r.U32();
    if (n > kMaxPlayers) return std::nullopt;
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
      auto& p = f.players.emplace_back();
      ReadRow(r, p);
      p.board = static_cast<int>(r.U16());
      p.board_name = r.Str();
    }
  }
  // The reads above are not checked one by one; this single test keeps a half-read body from being
  // returned.
  if (!r.done()) return std::nullopt;
  return b;
}

bool Registers::Offer(Held h) {
  const auto key = std::make_pair(h.season, h.board);
  auto it = held_.find(key);
  // Only a higher sequence replaces what is held: with 7 held, 6 and 7 are turned away and 8 is
  // taken. A packet that comes twice or late therefore changes nothing.
  if (it != held_.end() && it->second.sequence >= h.sequence) return false;
  held_[key] = std::move(h);
  return true;
}

// The pointer leads into held_, so it must not be kept across a drop of that season or board.
const Held* Registers::Find(int season, int board) const {
  auto it = held_.find({season, board});
  return it == held_.end() ? nullptr : &it->second;
}

std::vector<int> Registers::Seasons() const {
  std::vector<int> out;
  // Counts on held_ running in key order, season first, so equal seasons lie side by side: keys
  // (5,1), (5,3), (6,1) give 5 and 6.
  for (const auto& [key, h] : held_)
    if (out.empty() || out.back() != key.first) out.push_back(key.first);
  return out;
}

void Registers::DropSeason(int season) {
  std::erase_if(held_, [&](const auto& kv) { return kv.first.first == season; });
}

void Registers::DropBoard(int board) {
  std::erase_if(held_, [&](const auto& kv) { return kv.first.second == board; });
}

// The roster decides who takes part: a board not heard from is still listed, with no players, and
// standings held for a board outside the roster are left out.
league::NationalStandings MergeSeason(const Registers& r, const Roster& roster, int league,
                                      int season, bool settled, int64_t made) {
  league::NationalStandings s;
  s.league = league;
  s.year = SeasonYear(season);
  s.month = SeasonMonth(season);
  s.settled = settled;
  s.made = made;
  // Ranked as small keys pointing at the rows held, then each row made once in its place:
  // sorting a quarter million rows of texts would move every text many times over.
  struct Key {
    double cash;
    int board;
    const league::StandingsRow* row;
    const RosterEntry* entry;
  };
  // The keys point into r and roster, so neither may change before the rows are made below.
  std::vector<Key> keys;
  for (const RosterEntry& e : roster.boards) {
    league::NationalBoard& b = s.boards.emplace_back();
    b.index = e.index;
    b.name = e.name;
    b.location = e.location;
    const Held* h = r.Find(season, e.index);
    if (!h) continue;
    b.last_heard = h->made;
    b.players = static_cast<int>(h->standings.players.size());
    for (const league::StandingsRow& p : h->standings.players)
      keys.push_back({p.cash, e.index, &p, &e});
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    // Arguments are swapped to put the most cash first. strong_order gives every double a place,
    // NaN included, where a plain < would break the order std::sort requires. Ties go to the lower
    // board, then to the other fields, so the ranking does not depend on the order of the rows
    // held: 500 on board 3, 500 on board 1 and 900 on board 2 rank as boards 2, 1, 3.
    if (auto c = std::strong_order(b.cash, a.cash); c != 0) return c < 0;
    if (a.board != b.board) return a.board < b.board;
    const league::StandingsRow& x = *a.row;
    const league::StandingsRow& y = *b.row;
    return std::tie(x.name, x.pulls, x.full_pulls, x.tons, x.motor_grade, x.last_played) <
           std::tie(y.name, y.pulls, y.full_pulls, y.tons, y.motor_grade, y.last_played);
  });
  s.players.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const league::StandingsRow& p = *keys[i].row;
    league::NationalRow& row = s.players[i];
    row.name = p.name;
    row.board = keys[i].board;
    row.board_name = keys[i].entry->name;
    row.cash = p.cash;
    row.pulls = p.pulls;
    row.full_pulls = p.full_pulls;
    row.tons = p.tons;
    row.motor_grade = p.motor_grade;
    row.last_played = p.last_played;
  }
  s.total_players = static_cast<int>(s.players.size());
  return s;
}

league::NationalStandings ForBoard(const league::NationalStandings& full, int board, int top,
                                   const std::vector<league::NationalPlace>* places) {
  league::NationalStandings s;
  s.league = full.league;
  s.month = full.month;
  s.year = full.year;
  s.settled = full.settled;
  s.made = full.made;
  s.boards = full.boards;
  // Stays the count of the full ranking, not of the rows kept.
  s.total_players = full.total_players;
  // top must not be negative: the cast would make -1 a huge number, and every player would be
  // kept.
  const std::size_t n = std::min<std::size_t>(full.players.size(), static_cast<std::size_t>(top));
  s.players.assign(full.players.begin(), full.players.begin() + static_cast<std::ptrdiff_t>(n));
  // Places handed in are used as they are, and board then has no effect.
  if (places) {
    s.places = *places;
    return s;
  }
  // Goes through the full ranking, not the cut one, so a player below top still gets a place: with
  // top at 100, the one at i = 149 is listed as 150.
  for (std::size_t i = 0; i < full.players.size(); ++i)
    if (full.players[i].board == board)
      s.places.push_back({full.players[i].name, static_cast<int>(i + 1)});
  return s;
}

// Counts on the rows being ranked already, as MergeSeason leaves them; a month without players has
// no champion.
std::optional<Champion> ChampionOf(const league::NationalStandings& full) {
  if (full.players.empty()) return std::nullopt;
  const league::NationalRow& p = full.players.front();
  return Champion{full.year, full.month, p.name, p.board, p.board_name, p.cash};
}

// The first second of the next month in UTC, so the season runs up to but not including it. For
// January 1970 that is day 31, or 2678400.
int64_t SeasonEnd(int season) {
  const int next = season + 1;
  return DaysFromCivil(SeasonYear(next), SeasonMonth(next), 1) * 86400;
}

int64_t SettlesAt(int season, int graceDays) {
  // Widened before multiplying so that the product is not worked out in int. Three grace days add
  // 259200 seconds; none settles the season as it ends.
  return SeasonEnd(season) + int64_t{graceDays} * 86400;
}

}  // namespace national
