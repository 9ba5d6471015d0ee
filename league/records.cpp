// The player and purse records: codecs, mending, the players file's repair and the bulletins'
// order.
#include "league/records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/cp437.h"
#include "base/numbers.h"
#include "base/text.h"

namespace league {

using base::operator""_cp;

namespace {

// Little-endian field writers and readers at fixed offsets.
void PutInt16(std::string& out, std::size_t at, int16_t v) {
  auto u = static_cast<uint16_t>(v);
  out[at] = static_cast<char>(u & 0xFF);
  out[at + 1] = static_cast<char>(u >> 8);
}

void PutDouble(std::string& out, std::size_t at, double v) {
  auto u = std::bit_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

template <std::size_t N>
void PutText(std::string& out, std::size_t at, const std::array<char, N>& field) {
  std::memcpy(out.data() + at, field.data(), N);
}

uint8_t ByteAt(std::string_view in, std::size_t at) {
  return at < in.size() ? static_cast<uint8_t>(in[at]) : 0;
}

int16_t GetInt16(std::string_view in, std::size_t at) {
  return static_cast<int16_t>(ByteAt(in, at) | (ByteAt(in, at + 1) << 8));
}

double GetDouble(std::string_view in, std::size_t at) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(ByteAt(in, at + i)) << (8 * i);
  return std::bit_cast<double>(u);
}

template <std::size_t N>
void GetText(std::string_view in, std::size_t at, std::array<char, N>& field) {
  for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<char>(ByteAt(in, at + i));
}

// Control bytes of a stored text become '?', as they do in a name from the drop file.
template <std::size_t N>
bool ShowControlBytes(std::array<char, N>& field) {
  const std::string shown = base::Printable(Text(field));
  if (std::string_view(shown) == Text(field)) return false;
  SetText(field, shown);
  return true;
}

}  // namespace

std::string EncodePlayer(const PlayerRecord& r) {
  std::string out(kPlayerRecordSize, '\0');
  PutText(out, 0, r.name);
  PutText(out, 23, r.spare_text);
  PutInt16(out, 46, r.pulls);
  PutInt16(out, 48, r.full_pulls);
  PutInt16(out, 50, r.reserved_a);
  PutInt16(out, 52, r.weight_tons);
  PutInt16(out, 54, r.reserved_b);
  PutDouble(out, 56, r.cash);
  PutInt16(out, 64, r.motor_grade);
  PutText(out, 66, r.last_played);
  PutInt16(out, 76, r.last_month);
  PutInt16(out, 78, r.last_day);
  PutInt16(out, 80, r.last_year);
  PutInt16(out, 82, r.runs_today);
  PutInt16(out, 84, r.pulls_left);
  PutDouble(out, 86, r.next_motor_price);
  return out;
}

PlayerRecord DecodePlayer(std::string_view in) {
  PlayerRecord r;
  GetText(in, 0, r.name);
  GetText(in, 23, r.spare_text);
  r.pulls = GetInt16(in, 46);
  r.full_pulls = GetInt16(in, 48);
  r.reserved_a = GetInt16(in, 50);
  r.weight_tons = GetInt16(in, 52);
  r.reserved_b = GetInt16(in, 54);
  r.cash = GetDouble(in, 56);
  r.motor_grade = GetInt16(in, 64);
  GetText(in, 66, r.last_played);
  r.last_month = GetInt16(in, 76);
  r.last_day = GetInt16(in, 78);
  r.last_year = GetInt16(in, 80);
  r.runs_today = GetInt16(in, 82);
  r.pulls_left = GetInt16(in, 84);
  r.next_motor_price = GetDouble(in, 86);
  return r;
}

std::string EncodePot(const PotRecord& r) {
  std::string out(kPotRecordSize, '\0');
  PutText(out, 0, r.king_name);
  PutDouble(out, 23, r.purse);
  PutInt16(out, 31, r.king_pulls);
  PutInt16(out, 33, r.king_full_pulls);
  PutInt16(out, 35, r.king_reserved_a);
  PutInt16(out, 37, r.king_weight_tons);
  PutInt16(out, 39, r.king_reserved_b);
  PutDouble(out, 41, r.king_cash);
  PutInt16(out, 49, r.king_motor_grade);
  PutInt16(out, 51, r.king_day);
  PutInt16(out, 53, r.king_month);
  return out;
}

PotRecord DecodePot(std::string_view in) {
  PotRecord r;
  GetText(in, 0, r.king_name);
  r.purse = GetDouble(in, 23);
  r.king_pulls = GetInt16(in, 31);
  r.king_full_pulls = GetInt16(in, 33);
  r.king_reserved_a = GetInt16(in, 35);
  r.king_weight_tons = GetInt16(in, 37);
  r.king_reserved_b = GetInt16(in, 39);
  r.king_cash = GetDouble(in, 41);
  r.king_motor_grade = GetInt16(in, 49);
  r.king_day = GetInt16(in, 51);
  r.king_month = GetInt16(in, 53);
  return r;
}

std::vector<PlayerRecord> WholeRecords(std::string_view all) {
  std::vector<PlayerRecord> players;
  players.reserve(all.size() / kPlayerRecordSize);
  for (std::size_t at = 0; at + kPlayerRecordSize <= all.size(); at += kPlayerRecordSize)
    players.push_back(DecodePlayer(all.substr(at, kPlayerRecordSize)));
  return players;
}

int FindRecord(std::string_view all, const Name23& name) {
  for (std::size_t at = 0; at + kPlayerRecordSize <= all.size(); at += kPlayerRecordSize)
    if (std::memcmp(all.data() + at, name.data(), kNameWidth) == 0)
      return static_cast<int>(at / kPlayerRecordSize) + 1;
  return 0;
}

bool MendPlayer(PlayerRecord& r) {
  // Damage is only what no step of the game can write. Negative cash (a deal's loss, the towing
  // crew's tip) and runs left that disagree with today's runs (a new month resets only the
  // runs) are the game's own states, left as they are.
  bool changed = false;
  auto clamp = [&changed](int16_t& v, int lo, int hi) {
    if (v >= lo && v <= hi) return;
    v = static_cast<int16_t>(v < lo ? lo : hi);
    changed = true;
  };
  auto reset = [&changed](double& v, bool bad, double to) {
    if (!bad) return;
    v = to;
    changed = true;
  };
  // Texts the bulletins show, stored before names were cleaned or damaged, must not type for
  // other callers.
  changed |= ShowControlBytes(r.name);
  changed |= ShowControlBytes(r.last_played);
  reset(r.cash, !std::isfinite(r.cash), 0);
  reset(r.next_motor_price, !std::isfinite(r.next_motor_price) || r.next_motor_price <= 0, 13500);
  clamp(r.pulls, 0, INT16_MAX);
  clamp(r.full_pulls, 0, r.pulls);
  clamp(r.motor_grade, 1, 5);
  if (r.weight_tons < 1) r.weight_tons = 5, changed = true;
  clamp(r.runs_today, 0, 11);  // 11: the refused run after the tenth still counts
  // 10 - runs_today after any day's runs, 10 after a new day; nothing else.
  if (r.pulls_left < -1 || r.pulls_left > 10) {
    r.pulls_left = static_cast<int16_t>(10 - r.runs_today);
    changed = true;
  }
  clamp(r.last_month, 1, 12);
  clamp(r.last_day, 1, 31);
  return changed;
}

bool NobodyIsKing(const PotRecord& pot) {
  const std::string_view king = base::Trim(Text(pot.king_name));
  const bool placeholder = king.empty() || king.starts_with("The AUTHOR!  ;)") ||
                           king == "The AUTHOR! ;]" || king == "No-One! -■- New Game!"_cp ||
                           king == "Gave Up His Title!";
  return placeholder && pot.king_full_pulls < 1;
}

bool IsKing(const PotRecord& pot, const Name23& name) {
  return pot.king_name == name && !NobodyIsKing(pot);
}

bool MendPot(PotRecord& r) {
  bool changed = ShowControlBytes(r.king_name);
  if (!std::isfinite(r.purse)) r.purse = 10000, changed = true;  // 0 or less: the load resets it
  if (!std::isfinite(r.king_cash)) r.king_cash = 0, changed = true;
  return changed;
}

PlayersRepair RepairPlayers(std::string& all, std::string* placed) {
  PlayersRepair done;
  // As the file has always been counted: a tail of half a record or more is a record, padded
  // with zero bytes and checked like the others; a shorter one is cut.
  const std::size_t tail = all.size() % kPlayerRecordSize;
  if (tail >= kPlayerRecordSize / 2) {
    done.tornBytes = tail;
    all.append(kPlayerRecordSize - tail, '\0');
  } else {
    done.strayBytes = tail;
    all.resize(all.size() - tail);
  }
  if (placed) *placed = all;
  // Records without a name are no players: the holes of a sparse or zeroed file, which would
  // otherwise be mended into nameless tractors and kept for good.
  auto nameless = [](std::string_view rec) {
    return rec.substr(0, kNameWidth).find_first_not_of(std::string_view(" \0", 2)) ==
           std::string_view::npos;
  };
  std::string repaired;
  for (std::size_t at = 0; at < all.size(); at += kPlayerRecordSize) {
    const int number = static_cast<int>(at / kPlayerRecordSize) + 1;
    std::string_view rec = std::string_view(all).substr(at, kPlayerRecordSize);
    if (nameless(rec)) {
      done.droppedRecords.push_back(number);
      continue;
    }
    PlayerRecord r = DecodePlayer(rec);
    if (MendPlayer(r)) {
      done.mendedRecords.push_back(number);
      repaired += EncodePlayer(r);
    } else {
      repaired += rec;
    }
  }
  all = std::move(repaired);
  return done;
}

namespace {

// The month's start date: the marker's first line without blanks or line ends around it. A
// line after it (an editor's empty last line) is no second start date.
std::string StartLineOf(std::string_view data) {
  std::string_view line = data.substr(0, data.find('\n'));
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

std::string StartLine(std::string_view data) { return StartLineOf(data); }

bool HoldsDate(std::string_view line) {
  if (line.size() < 10 || line[2] != '-' || line[5] != '-') return false;
  bool digits = true;
  for (int i : {0, 1, 3, 4, 6, 7, 8, 9}) digits = digits && line[i] >= '0' && line[i] <= '9';
  int month = (line[0] - '0') * 10 + (line[1] - '0');
  return digits && month >= 1 && month <= 12;
}

bool HoldsMonthStart(std::string_view data) { return HoldsDate(StartLineOf(data)); }

namespace {

// Heap sort of a[left..right] by cash, for ranges the quicksort keeps splitting badly. IEEE
// total order, so no cash value, however damaged, can upset the heap.
void HeapSortPlayers(std::vector<PlayerRecord>& a, int left, int right) {
  auto less = [](const PlayerRecord& x, const PlayerRecord& y) {
    return std::strong_order(x.cash, y.cash) < 0;
  };
  auto first = a.begin() + left, last = a.begin() + right + 1;
  std::make_heap(first, last, less);
  std::sort_heap(first, last, less);
}

}  // namespace

void SortPlayers(std::vector<PlayerRecord>& a, int first, int count) {
  if (count < 2 || first < 0 || first + count > static_cast<int>(a.size())) return;
  // The bulletins show players of equal cash in the order this quicksort leaves them, so the
  // partition stays as it is. A range split more than 4 log2(count) times over is heap-sorted:
  // O(n log n) on every order, and the pending ranges never outgrow the depth limit. Random
  // orders stay well under 3 log2(count), so only orders that defeat the pivot reach the limit.
  const int depthLimit = 4 * std::bit_width(static_cast<unsigned>(count));
  struct Range {
    int left, right, depth;
  };
  std::vector<Range> pending;
  int left = first, right = first + count - 1, depth = 0;
  for (;;) {
    if (depth > depthLimit) {
      HeapSortPlayers(a, left, right);
    } else {
      double pivot = a[(left + right) / 2].cash;
      int i = left, j = right;
      do {
        while (i < right && a[i].cash < pivot) ++i;
        while (j > left && a[j].cash > pivot) --j;
        if (j < i) break;
        if (i < j) std::swap(a[i], a[j]);
        ++i;
        --j;
      } while (j >= i);
      ++depth;
      if (i < right) pending.push_back({i, right, depth});
      right = j;
      if (left < j) continue;
    }
    if (pending.empty()) return;
    left = pending.back().left;
    right = pending.back().right;
    depth = pending.back().depth;
    pending.pop_back();
  }
}

}  // namespace league
