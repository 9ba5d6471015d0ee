// The league's stored records: the player and purse records and their codecs, the repair of
// damaged files, the bulletins' order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace league {

// The data files, in the league's data folder.
inline constexpr std::string_view kPlayersFile = "PLAYERS.DAT";
inline constexpr std::string_view kPotFile = "PULLPOT.DAT";
inline constexpr std::string_view kMonthFile = "NUMONTH.DAT";
inline constexpr std::string_view kHighFile = "HIGHPLYR.TXT";
inline constexpr std::string_view kMonthHighFile = "MONTHIGH.TXT";
inline constexpr std::string_view kScoresFile = "SCORES.TXT";

inline constexpr int kPlayerRecordSize = 94;
inline constexpr int kPotRecordSize = 55;
inline constexpr int kNameWidth = 23;

// Fixed-width text fields hold exactly their width of bytes, blank-padded.
using Name23 = std::array<char, kNameWidth>;

struct PlayerRecord {
  Name23 name{};
  Name23 spare_text{};
  int16_t pulls = 0;
  int16_t full_pulls = 0;
  int16_t reserved_a = 0;
  int16_t weight_tons = 0;
  int16_t reserved_b = 0;
  double cash = 0;
  int16_t motor_grade = 0;
  std::array<char, 10> last_played{};
  int16_t last_month = 0;
  int16_t last_day = 0;
  int16_t last_year = 0;
  int16_t runs_today = 0;
  int16_t pulls_left = 0;
  double next_motor_price = 0;
};

struct PotRecord {
  Name23 king_name{};
  double purse = 0;
  int16_t king_pulls = 0;
  int16_t king_full_pulls = 0;
  int16_t king_reserved_a = 0;
  int16_t king_weight_tons = 0;
  int16_t king_reserved_b = 0;
  double king_cash = 0;
  int16_t king_motor_grade = 0;
  int16_t king_day = 0;
  int16_t king_month = 0;
};

// True when the purse names no caller as king: one of the placeholder names a purse gives
// while nobody holds the title (the first purse's author, the new month's "nobody", the name a
// lost "nobody" title is given, an ended reign), and no caller crowned under it. A caller may be
// called by one of those too: the crown copies the winner's full pulls, 1 or more; a
// placeholder's are 0.
bool NobodyIsKing(const PotRecord& pot);
// True when the caller whose record name this is holds the title.
bool IsKing(const PotRecord& pot, const Name23& name);

// Mends values no play can produce (a damaged file): returns true when anything changed.
bool MendPlayer(PlayerRecord& r);
bool MendPot(PotRecord& r);

// What the load mends in the players file. A tail of half a record or more is the last
// record torn by a write cut short: kept, padded with zero bytes and checked like the others.
// A shorter tail is cut. Records without a name are dropped.
struct PlayersRepair {
  std::size_t strayBytes = 0;       // the short tail cut off
  std::size_t tornBytes = 0;        // the torn last record's bytes on disk, when one was kept
  std::vector<int> droppedRecords;  // record numbers, from 1, of the records without a name
  std::vector<int> mendedRecords;   // record numbers, from 1, whose impossible values were mended
  bool Any() const {
    return strayBytes || tornBytes || !droppedRecords.empty() || !mendedRecords.empty();
  }
};
// Repairs the players file's bytes in place to whole, sane, named records. placed, when given,
// gets the file with only its tail mended: every record still at its place on disk, where the
// record numbers above count.
PlayersRepair RepairPlayers(std::string& all, std::string* placed = nullptr);
// True when the month marker's text holds a start date the rollover can use ("mm-dd-yyyy").
bool HoldsMonthStart(std::string_view data);
// The month marker's first line, without blanks or line ends around it.
std::string StartLine(std::string_view data);
// True when a line reads as a "mm-dd-yyyy" date with a month of 1 to 12.
bool HoldsDate(std::string_view line);

// The whole records of a players file, in file order (a tail shorter than a record left out).
std::vector<PlayerRecord> WholeRecords(std::string_view all);
// The number (from 1) of the first whole record whose stored 23 bytes are name; 0 for none.
int FindRecord(std::string_view all, const Name23& name);
// Where record n (from 1) starts in the players file.
inline int64_t RecordOffset(int n) { return static_cast<int64_t>(n - 1) * kPlayerRecordSize; }

// Field-by-field little-endian codecs at the stored offsets.
std::string EncodePlayer(const PlayerRecord& r);
PlayerRecord DecodePlayer(std::string_view bytes);  // short input reads as zero bytes
std::string EncodePot(const PotRecord& r);
PotRecord DecodePot(std::string_view bytes);

// Sorts players[first .. first + count - 1] in place by cash, lowest first, in O(n log n) on
// every order. Equal cash comes out in the order the bulletins have always listed it: not
// stable, but the same for the same file.
void SortPlayers(std::vector<PlayerRecord>& players, int first, int count);

// Assigning a text to a fixed field: shorter is blank-padded, longer is cut.
template <std::size_t N>
void SetText(std::array<char, N>& field, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) field[i] = i < text.size() ? text[i] : ' ';
}
template <std::size_t N>
std::string_view Text(const std::array<char, N>& field) {
  return std::string_view(field.data(), N);
}

}  // namespace league
