// The closing score board, the SCORES.TXT bulletin and the leader line of HIGHPLYR.TXT.
#include <algorithm>
#include <bit>
#include <compare>

#include "base/cp437.h"
#include "base/numbers.h"
#include "game/format.h"
#include "game/game.h"

namespace game {

using base::operator""_cp;

namespace {

constexpr int kListed = 20;
constexpr std::string_view kCredit = "  TALVO TRACTOR PULL  ";  // 22 characters
static_assert(kCredit.size() == 22);

std::string Repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

}  // namespace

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

std::optional<std::vector<PlayerRecord>> Game::ReadBoard() {
  DataHold hold(*this);
  auto& files = *door.Platform().files;
  auto data = files.ReadAll(kPlayersFile);
  if (!data) {
    if (!files.Exists(kPlayersFile)) return std::vector<PlayerRecord>{};
    Note("Could not read " + std::string(kPlayersFile) + "; the bulletins were kept");
    return std::nullopt;
  }
  // Every record in file order; a torn last record of half a record or more counts, as at
  // the load, its missing bytes read as zero bytes.
  std::string_view all = *data;
  std::size_t count = all.size() / kPlayerRecordSize;
  if (all.size() % kPlayerRecordSize >= kPlayerRecordSize / 2) ++count;
  std::vector<PlayerRecord> players;
  players.reserve(count);
  for (std::size_t n = 0; n < count; ++n)
    players.push_back(DecodePlayer(all.substr(n * kPlayerRecordSize, kPlayerRecordSize)));
  return players;
}

void Game::WriteScores() {
  door.PrintAt(9, 2, Blanks(78), 0, 0);

  // The board as it stands: other nodes may have changed it since this session loaded.
  auto board = ReadBoard();
  if (!board) return;
  std::vector<PlayerRecord>& players = *board;
  const int count = static_cast<int>(players.size());
  state.player_count = count;

  door.ClearScreen();
  door.PrintAt(1, 11,
               "Yo... |R" + std::string(TrimRight(Text(player.name))) + "|w  the RESULTS are in!",
               7, 0);
  int top = count >= 19 ? 2 : 3;
  int bottom = count >= 19 ? 23 : count + 4;
  door.DrawBox(top, 9, bottom, 71, "", " Hit [ENTER] ", 1, 7, 8, 0, 14);
  if (count > 1) SortPlayers(players, 0, count);

  int listed = count < kListed ? count : kListed;
  auto ranked = [&](int r) -> const PlayerRecord& { return players[count - r]; };
  for (int r = 1; r <= listed; ++r) {
    const PlayerRecord& p = ranked(r);
    door.PrintAt(r + top, r <= 9 ? 12 : 11,
                 base::PlainNum(r) + "|b).|W " + std::string(Text(p.name)) + " ", 7, 0);
    std::string money = Blanks(21) + "|R$|G" + PlainMoney(p.cash);
    door.PrintAt(r + top, 48, money.substr(money.size() - 21) + ".00", 10, 0);
    std::string heading = " * TOP" + base::PlainNum(r) + " TRACTOR PULLER(S) * ";
    door.PrintAt(top, 40 - static_cast<int>(heading.size()) / 2,
                 " * |YTOP|R" + base::PlainNum(r) + "|Y TRACTOR PULLER(S)|C * ", 11, 0);
  }
  door.SetColor(0, 0);
  door.Locate(24, 1);

  // The files from the newest records, one node at a time, so the last board written is
  // never older than one written before it. No one waits for a caller while this is held.
  platform::LockResult bulletins = locks_.Bulletins();
  auto latest = ReadBoard();
  if (!latest) return;
  std::vector<PlayerRecord>& now = *latest;
  const int nowCount = static_cast<int>(now.size());
  std::vector<PlayerRecord> fileOrder;
  if (!door.settings.WebFolder.empty()) fileOrder = now;
  if (nowCount > 1) SortPlayers(now, 0, nowCount);
  const int nowListed = nowCount < kListed ? nowCount : kListed;

  std::string scores = "\r\n";
  scores += Blanks(15) + "HZB NATIONALS TRACTOR PULL  v1.20 / TOP 10 SCORES\r\n";
  scores += "\r\n";
  scores += "      PLAYERS NAME              LAST PLAYED ON             SCORE\r\n";
  scores += "\r\n";
  for (int r = 1; r <= nowListed; ++r) {
    const PlayerRecord& p = now[nowCount - r];
    if (r == 1) {
      ReplaceFile(kHighFile, " 1.) " + std::string(TrimRight(Text(p.name))) + " " +
                                 BulletinMoney(p.cash) + "\r\n");
    }
    if (r <= 9) scores += ' ';  // one- and two-digit places end in the same column
    scores += base::PlainNum(r) + ".) " + std::string(Text(p.name)) + Blanks(5) +
              std::string(TrimRight(Text(p.last_played))) + Blanks(4) + BulletinMoney(p.cash) +
              "\r\n";
  }
  scores += "\r\n";
  scores += "  " + Repeat("─"_cp, 10) + Repeat("═"_cp, 15) + std::string(kCredit) +
            Repeat("═"_cp, 15) + Repeat("─"_cp, 10) + "\r\n";
  ReplaceFile(kScoresFile, scores);
  WriteWebPages(std::move(fileOrder));
}

}  // namespace game
