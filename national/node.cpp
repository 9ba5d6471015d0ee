#include "national/node.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <unordered_map>

#include "base/text.h"
#include "league/journal.h"
#include "national/bulletins.h"
#include "national/keys.h"
#include "national/packet.h"
#include "national/wire.h"

namespace national {

namespace {

// Seasons a coordinator takes run up to the calendar's month and one beyond it, for a board
// whose clock or time zone runs ahead.
int SeasonAt(int64_t now) {
  const std::string t = UtcText(now);  // mm-dd-yyyy
  return SeasonOf(std::stoi(t.substr(6, 4)), std::stoi(t.substr(0, 2)));
}

std::string SeasonName(int season) { return MonthText(SeasonYear(season), SeasonMonth(season)); }

std::string HeldName(int season, int board) {
  std::string s = std::to_string(SeasonYear(season) % 10000);
  s.insert(0, 4 - s.size(), '0');
  const int m = SeasonMonth(season);
  s += (m < 10 ? "0" : "") + std::to_string(m);
  // The board in two base-36 digits, as in a packet's name.
  s += PacketPrefix(board, 0, 0).substr(0, 2);
  return s + ".HLD";
}

bool IsRegisterName(std::string_view n) {
  return n.size() == 12 && n.substr(8) == ".HLD" &&
         std::all_of(n.begin(), n.begin() + 6, [](char c) { return c >= '0' && c <= '9'; });
}

std::string LogLine(int64_t now, std::string_view line) {
  return UtcText(now) + "  " + base::Printable(line) + "\r\n";
}

void Log(platform::Files& files, int64_t now, std::string_view line) {
  files.Append(kLogFile, LogLine(now, line));
}

// A run's changes of the held packets, the state and the bulletins land in one commit, their
// log lines with them; the packets they took leave the inbound once it stands.
constexpr std::string_view kJournal = "NATIONAL.JNL";

std::string HeldPath(std::string_view name) {
  return std::string(kHeldFolder) + "/" + std::string(name);
}

std::string Num(int64_t v) { return std::to_string(v); }

struct Lock {
  std::unique_ptr<platform::FileLock> held;
};

std::string LoadState(platform::Files& files, int64_t now, State& s) {
  if (files.Probe(kStateFile) == platform::Presence::kMissing) return {};
  std::optional<std::string> text = files.ReadAll(kStateFile);
  if (!text) return std::string(kStateFile) + " cannot be read; nothing was sent";
  std::optional<State> st = ParseState(*text);
  // Damaged: started afresh. The sequences stay above the clock's, so none the other boards
  // hold comes again; only the counts of the status report are lost.
  if (!st) {
    Log(files, now, std::string(kStateFile) + " did not read; started afresh");
    st = State{};
  }
  s = *st;
  return {};
}

bool SaveState(platform::Files& files, const State& s) {
  return files.WriteAtomic(kStateFile, FormatState(s));
}

// The settled months: every champion, and the last month's final top of the list.
NationalBody LoadSettled(platform::Files& held) {
  std::optional<std::string> data = held.ReadAll(kChampionsHeld);
  std::optional<NationalBody> b = data ? DecodeNationalBody(*data) : std::nullopt;
  return b ? std::move(*b) : NationalBody{};
}

Header NewHeader(const Board& b, Kind kind, int season, int destination, uint64_t sequence) {
  Header h;
  h.kind = kind;
  h.league = b.config.league;
  h.year = SeasonYear(season);
  h.month = SeasonMonth(season);
  h.source = b.config.board;
  h.destination = destination;
  h.sequence = sequence;
  h.made = b.now;
  return h;
}

// The registers the coordinator holds, read back from their files.
Registers LoadRegisters(platform::Files& held) {
  Registers r;
  for (const std::string& name : held.List()) {
    if (!IsRegisterName(name)) continue;
    std::optional<std::string> bytes = held.ReadAll(name);
    std::optional<Header> h = bytes ? ReadHeader(*bytes) : std::nullopt;
    if (!h || bytes->size() < static_cast<std::size_t>(kHeaderBytes) + h->bodyBytes) continue;
    auto s = DecodeBoardStandings(std::string_view(*bytes).substr(kHeaderBytes, h->bodyBytes));
    if (!s) continue;
    r.Offer(Held{h->source, h->season(), h->sequence, h->made, std::move(*s)});
  }
  return r;
}

class Session {
 public:
  explicit Session(Board& b) : b_(b) {}

  // wait false: a run under way is not waited for (a caller must never wait for the mail).
  std::string Open(bool wait = true) {
    platform::LockResult l = b_.files.LockRange(kLockFile, 0, 1, wait);
    if (!l.lock && l.busy) return "busy: a national run is under way; the next run sends it";
    if (!l.lock) return "cannot lock " + std::string(kLockFile);
    lock_ = std::move(l.lock);
    if (std::string why = PutRight(); !why.empty()) return why;
    if (std::string why = LoadState(b_.files, b_.now, state_); !why.empty()) return why;
    LoadedSecret s = LoadSecretKey(b_.files);
    if (!s.key) return s.why;
    key_ = std::move(*s.key);
    if (!b_.files.MakeFolder(kHeldFolder) || !(held_ = b_.files.Folder(kHeldFolder)))
      return "cannot make the folder " + std::string(kHeldFolder);
    if (b_.config.IsCoordinator()) {
      std::string why;
      std::optional<Roster> r = LoadRoster(b_.files, &why);
      if (!r) return why;
      roster_ = std::move(*r);
      NationalBody settled = LoadSettled(*held_);
      champions_ = std::move(settled.champions);
      lastSettled_ = std::move(settled.settled);
    } else if (auto n = HeldNational(b_.files)) {
      roster_ = n->roster;
      champions_ = n->champions;
      lastSettled_ = n->standings.settled ? std::optional(n->standings) : n->settled;
    }
    return {};
  }

  // Hands out n sequences, stored before any packet with them is made: a crash after this
  // only skips them. Never below the clock's seconds times kPerSecond, so a state file lost
  // or restored from an old backup still never hands out a number the other boards have had.
  std::optional<uint64_t> Reserve(uint64_t n) {
    const uint64_t before = state_.next;
    const uint64_t first =
        std::max(state_.next, static_cast<uint64_t>(std::max<int64_t>(b_.now, 0)) * kPerSecond);
    state_.next = first + n;
    if (!SaveState(b_.files, state_)) {
      state_.next = before;
      return std::nullopt;
    }
    return first;
  }
  static constexpr uint64_t kPerSecond = 1024;  // more than a run hands out

  std::string HoldOwn(const league::Standings& own) {
    const int season = SeasonOf(own.year, own.month);
    // A settled month stays as it was settled, though this board has not begun the next yet.
    if (b_.now >= SettlesAt(season, b_.config.graceDays) || SettledHere(season)) return {};
    auto seq = Reserve(1);
    if (!seq) return "cannot write " + std::string(kStateFile);
    const std::string bytes = SealPacket(NewHeader(b_, Kind::kBoard, season, b_.config.board, *seq),
                                         EncodeBoardStandings(own), key_);
    if (!held_->WriteAtomic(HeldName(season, b_.config.board), bytes))
      return "cannot write " + std::string(kHeldFolder) + "/" + HeldName(season, b_.config.board);
    return {};
  }

  std::string PostOwn(const league::Standings& own) {
    // A month the coordinator has settled takes no more standings: a board where nobody has
    // played since the month changed sends nothing rather than packets that are refused.
    if (SettledHere(SeasonOf(own.year, own.month))) return {};
    if (!b_.transport) return "no mail transport for this board";
    const int to = b_.config.coordinator;
    auto seq = Reserve(1);
    if (!seq) return "cannot write " + std::string(kStateFile);
    const std::string bytes =
        SealPacket(NewHeader(b_, Kind::kBoard, SeasonOf(own.year, own.month), to, *seq),
                   EncodeBoardStandings(own), key_);
    std::string why = b_.transport->Post(
        *b_.config.coordinatorAddress, PacketName(b_.config.league, b_.config.board, to, *seq),
        bytes, PacketPrefix(b_.config.league, b_.config.board, to));
    if (!why.empty()) return "standings not handed to the mail: " + why;
    Sent(to, *seq);
    posted = true;
    return {};
  }

  // True when this board knows the month is settled: on the coordinator from its champions
  // and final standings, on a member from the coordinator's last packet.
  bool SettledHere(int season) const {
    int newest = -1;
    for (const Champion& c : champions_) newest = std::max(newest, SeasonOf(c.year, c.month));
    if (lastSettled_) newest = std::max(newest, SeasonOf(lastSettled_->year, lastSettled_->month));
    return season <= newest;
  }

  bool posted = false;  // this session handed the mail a board's standings

  // What a run killed under this lock left: its change put back (or, when it stood, the packets
  // it took removed from the inbound), the temporaries of its replaces, and packets staged for
  // the mail that no flow file names. Only holders of this lock replace these files, so a
  // temporary no live writer holds is left over whatever its age.
  std::string PutRight() {
    const league::Recovery r = league::Recover(b_.files, kJournal, [this](std::string_view name) {
      if (b_.transport) b_.transport->Done(name);
    });
    if (r.found)
      Log(b_.files, b_.now,
          r.failed
              ? "a run cut short could not be put back: " + r.failed->file + ": " + r.failed->reason
          : r.rolledBack ? "a run cut short was put back: nothing of it was applied"
          : r.finished   ? "a run cut short had applied its packets: they left the inbound now"
                         : "a run cut short before it changed anything");
    if (r.failed)
      return "cannot put back what a run cut short left (" + std::string(kJournal) + ")";
    for (std::string_view f : {kStateFile, kNationalBulletin, kChampionsBulletin})
      b_.files.RemoveDeadTemporaries(f);
    if (auto held = b_.files.Folder(kHeldFolder)) held->RemoveDeadTemporaries("");
    if (b_.transport) {
      if (std::string why = b_.transport->Sweep(); !why.empty())
        Log(b_.files, b_.now, "the outbound: " + why);
    }
    return {};
  }

  void Sent(int to, uint64_t seq) {
    PeerState& p = state_.peers[to];
    p.sentSequence = seq;
    p.sentAt = b_.now;
    SaveState(b_.files, state_);
  }

  // Every packet that came, checked; the good taken, the rest moved aside.
  void Import(RunResult& result) {
    if (!b_.transport) {
      result.problems.push_back("no mail transport for this board");
      return;
    }
    Registers registers;
    if (b_.config.IsCoordinator()) registers = LoadRegisters(*held_);
    std::optional<Header> heldNational;
    if (!b_.config.IsCoordinator())
      if (auto bytes = held_->ReadAll(kNationalHeld)) heldNational = ReadHeader(*bytes);

    Expect e;
    e.league = b_.config.league;
    e.self = b_.config.board;
    e.keyFor = [&](int source) -> std::optional<PublicKey> {
      if (!b_.config.IsCoordinator())
        return source == b_.config.coordinator ? b_.config.coordinatorKey : std::nullopt;
      if (source == b_.config.board) return std::nullopt;  // its own never come by mail
      const RosterEntry* r = roster_.Find(source);
      return r ? std::optional<PublicKey>(r->key) : std::nullopt;
    };
    e.season = [&](const Header& h) -> std::string {
      if (!b_.config.IsCoordinator()) {
        if (heldNational && h.season() < heldNational->season())
          return SeasonName(h.season()) + " is older than the " +
                 SeasonName(heldNational->season()) + " held";
        return {};
      }
      if (b_.now >= SettlesAt(h.season(), b_.config.graceDays))
        return SeasonName(h.season()) + " is settled (its grace days are over)";
      for (const Champion& c : champions_)
        if (SeasonOf(c.year, c.month) >= h.season()) return SeasonName(h.season()) + " is settled";
      if (h.season() > SeasonAt(b_.now) + 1)
        return SeasonName(h.season()) + " lies ahead of the calendar";
      return {};
    };
    e.sequence = [&](const Header& h) -> std::string {
      uint64_t have = 0;
      if (b_.config.IsCoordinator()) {
        if (const Held* r = registers.Find(h.season(), h.source)) have = r->sequence;
      } else if (heldNational) {
        have = heldNational->sequence;
      }
      if (h.sequence <= have)
        return Num(static_cast<int64_t>(h.sequence)) + " is not newer than the " +
               Num(static_cast<int64_t>(have)) + " held (a replay, a duplicate or a late copy)";
      return {};
    };

    // What the packets taken change lands in one commit, with their lines of the log; a run cut
    // short anywhere leaves all of it undone (and the packets in the inbound) or all done.
    league::Transaction tx(b_.files, "national run", std::string(kJournal));
    const State stateBefore = state_;
    auto accept = [](std::string_view n) { return ParsePacketName(n).has_value(); };
    for (const std::string& name : b_.transport->Arrived(accept)) {
      const NameParts parts = *ParsePacketName(name);
      std::optional<std::string> bytes = b_.transport->Read(name, kMaxPacketBytes);
      if (!bytes) continue;  // gone or no regular file: nothing of it is used
      Verdict v = CheckPacket(name, *bytes, e);
      std::optional<league::Standings> standings;
      std::optional<NationalBody> national;
      if (v.ok) {
        const Kind want = b_.config.IsCoordinator() ? Kind::kBoard : Kind::kNational;
        if (v.header.kind != want) {
          v.ok = false, v.check = "body", v.why = "not a kind of packet this board takes";
        } else if (want == Kind::kBoard && !(standings = DecodeBoardStandings(v.body))) {
          v.ok = false, v.check = "body", v.why = "the standings do not read";
        } else if (want == Kind::kNational && !(national = DecodeNationalBody(v.body))) {
          v.ok = false, v.check = "body", v.why = "the national standings do not read";
        }
      }
      if (!v.ok) {
        Reject(name, parts.source, v, result);
        continue;
      }
      const Header& h = v.header;
      const std::string keep =
          b_.config.IsCoordinator() ? HeldName(h.season(), h.source) : std::string(kNationalHeld);
      tx.Replace(HeldPath(keep), *bytes);
      tx.AfterCommit(name);  // out of the inbound once what it brought stands
      if (standings) {
        registers.Offer(Held{h.source, h.season(), h.sequence, h.made, std::move(*standings)});
      } else {
        heldNational = h;
        roster_ = national->roster;
        national->standings.league = h.league;
        national->standings.year = h.year;
        national->standings.month = h.month;
        champions_ = national->champions;
        lastSettled_ =
            national->standings.settled ? std::optional(national->standings) : national->settled;
        WriteBulletins(tx, national->standings, national->champions,
                       national->settled ? &*national->settled : nullptr);
      }
      PeerState& p = state_.peers[h.source];
      p.heardSequence = std::max(p.heardSequence, h.sequence);
      p.heardMade = std::max(p.heardMade, h.made);
      p.heardArrived = b_.now;
      tx.Append(
          kLogFile,
          LogLine(b_.now, "took " + name + " from board " + Num(h.source) + ": sequence " +
                              Num(static_cast<int64_t>(h.sequence)) + ", " +
                              SeasonName(h.season()) + (standings ? "" : " national standings")));
      ++result.taken;
    }
    // What was heard and refused, once for the lot: these counts are for the status report,
    // and the sequences that must never go back are stored apart, before each packet is made.
    tx.Replace(kStateFile, FormatState(state_));
    if (auto failed = tx.Commit([this](std::string_view name) { b_.transport->Done(name); })) {
      result.problems.push_back("cannot write " + failed->file + " (" + failed->reason +
                                "): nothing that came was taken; the next run takes it");
      result.taken = 0;
      // The refusals stand (their packets were moved aside); nothing heard was kept.
      for (auto& [board, p] : state_.peers) {
        const auto was = stateBefore.peers.find(board);
        const PeerState old = was == stateBefore.peers.end() ? PeerState{} : was->second;
        p.heardSequence = old.heardSequence;
        p.heardMade = old.heardMade;
        p.heardArrived = old.heardArrived;
      }
      SaveState(b_.files, state_);
      return;
    }
    registers_ = std::move(registers);
    registersLoaded_ = true;
  }

  void Reject(const std::string& name, int source, const Verdict& v, RunResult& result) {
    std::optional<std::string> kept = b_.transport->MoveAside(name);
    Log(b_.files, b_.now,
        "rejected " + name + " (board " + Num(source) + "): " + v.check + ": " + v.why +
            (kept ? "; kept as rejected/" + *kept : "; could not be moved aside"));
    PeerState& p = state_.peers[source];
    ++p.rejected;
    p.rejectedAt = b_.now;
    ++result.rejected;
  }

  void WriteBulletins(league::Transaction& tx, const league::NationalStandings& s,
                      const std::vector<Champion>& c, const league::NationalStandings* settled) {
    tx.Replace(kNationalBulletin, NationalBulletin(s, settled));
    tx.Replace(kChampionsBulletin, ChampionsBulletin(c));
  }

  // The coordinator: settles what is due, then sends every board the standings.
  void Publish(RunResult& result) {
    Registers registers = registersLoaded_ ? std::move(registers_) : LoadRegisters(*held_);
    const std::vector<int> seasons = registers.Seasons();
    // The settlement, the registers done with, the bulletins and the coordinator's own view
    // land in one commit, before anything of it is sent.
    league::Transaction tx(b_.files, "national settlement", std::string(kJournal));
    bool settledChanged = false;
    std::optional<league::NationalStandings> justSettled;
    for (int season : seasons) {
      if (b_.now < SettlesAt(season, b_.config.graceDays)) continue;
      const bool known = std::any_of(champions_.begin(), champions_.end(), [&](const Champion& c) {
        return SeasonOf(c.year, c.month) == season;
      });
      if (known) continue;
      league::NationalStandings full =
          MergeSeason(registers, roster_, b_.config.league, season, true, b_.now);
      // The newest settled month's top is kept for the boards' bulletins.
      if (!lastSettled_ || SeasonOf(lastSettled_->year, lastSettled_->month) < season) {
        lastSettled_ = ForBoard(full, 0, kTopSent);
        lastSettled_->places.clear();
        lastSettled_->boards.clear();
        settledChanged = true;
      }
      if (auto c = ChampionOf(full)) {
        champions_.push_back(*c);
        settledChanged = true;
        justSettled = std::move(full);
        tx.Append(kLogFile,
                  LogLine(b_.now, "settled " + SeasonName(season) + ": national champion " +
                                      c->name + " of " + c->board_name));
      }
    }
    if (settledChanged) {
      std::sort(champions_.begin(), champions_.end(), [](const Champion& x, const Champion& y) {
        return SeasonOf(x.year, x.month) < SeasonOf(y.year, y.month);
      });
      NationalBody settled;
      settled.champions = champions_;
      settled.settled = lastSettled_;
      tx.Replace(HeldPath(kChampionsHeld), EncodeNationalBody(settled));
    }
    // The newest season is shown; settled seasons before it are done with.
    const int season = seasons.empty() ? SeasonAt(b_.now) : seasons.back();
    for (int old : seasons)
      if (old < season && b_.now >= SettlesAt(old, b_.config.graceDays))
        for (const RosterEntry& e : roster_.boards)
          if (held_->Probe(HeldName(old, e.index)) != platform::Presence::kMissing)
            tx.Remove(HeldPath(HeldName(old, e.index)));
    for (const auto& [key, h] : registers.all())
      if (key.first < season && !roster_.Find(key.second))
        tx.Remove(HeldPath(HeldName(key.first, key.second)));

    const bool settled = b_.now >= SettlesAt(season, b_.config.graceDays);
    // A month settled just now is shown as it was settled, not merged a second time.
    const league::NationalStandings full =
        justSettled && justSettled->year == SeasonYear(season) &&
                justSettled->month == SeasonMonth(season)
            ? std::move(*justSettled)
            : MergeSeason(registers, roster_, b_.config.league, season, settled, b_.now);
    const bool showSettled =
        lastSettled_ && SeasonOf(lastSettled_->year, lastSettled_->month) != season;
    WriteBulletins(tx, full, champions_, showSettled ? &*lastSettled_ : nullptr);

    std::unordered_map<int, std::vector<league::NationalPlace>> places;
    for (std::size_t i = 0; i < full.players.size(); ++i)
      places[full.players[i].board].push_back({full.players[i].name, static_cast<int>(i + 1)});

    const auto bodyFor = [&](int board) {
      NationalBody body;
      body.roster = roster_;
      body.standings = ForBoard(full, board, kTopSent, &places[board]);
      body.champions = champions_;
      if (showSettled) body.settled = lastSettled_;
      return EncodeNationalBody(body);
    };
    // Its own view, as every member gets it.
    {
      auto seq = Reserve(1);
      if (!seq) {
        result.problems.push_back("cannot write " + std::string(kStateFile));
        return;
      }
      tx.Replace(HeldPath(kNationalHeld),
                 SealPacket(NewHeader(b_, Kind::kNational, season, b_.config.board, *seq),
                            bodyFor(b_.config.board), key_));
    }
    if (auto failed = tx.Commit()) {
      result.problems.push_back("cannot write " + failed->file + " (" + failed->reason +
                                "): nothing was settled or sent; the next run does it");
      return;
    }
    if (!b_.transport) return;
    std::vector<const RosterEntry*> members;
    for (const RosterEntry& e : roster_.boards)
      if (e.index != b_.config.board) members.push_back(&e);
    if (members.empty()) return;
    auto first = Reserve(members.size());
    if (!first) {
      result.problems.push_back("cannot write " + std::string(kStateFile));
      return;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      const RosterEntry& m = *members[i];
      const uint64_t seq = *first + i;
      const std::string bytes =
          SealPacket(NewHeader(b_, Kind::kNational, season, m.index, seq), bodyFor(m.index), key_);
      std::string why =
          b_.transport->Post(m.address, PacketName(b_.config.league, b_.config.board, m.index, seq),
                             bytes, PacketPrefix(b_.config.league, b_.config.board, m.index));
      if (!why.empty()) {
        result.problems.push_back("board " + Num(m.index) + ": not handed to the mail: " + why);
        continue;
      }
      PeerState& p = state_.peers[m.index];
      p.sentSequence = seq;
      p.sentAt = b_.now;
      ++result.sent;
    }
    SaveState(b_.files, state_);
  }

 private:
  Board& b_;
  std::unique_ptr<platform::FileLock> lock_;
  State state_;
  SecretKey key_;
  std::unique_ptr<platform::Files> held_;
  Roster roster_;
  std::vector<Champion> champions_;
  std::optional<league::NationalStandings> lastSettled_;
  Registers registers_;  // as the import left them
  bool registersLoaded_ = false;
};

}  // namespace

std::string FormatState(const State& s) {
  std::string out = "; talvo national state: never edit while the league runs\n";
  out += "next " + std::to_string(s.next) + "\n";
  for (const auto& [board, p] : s.peers) {
    out += "board " + std::to_string(board) + " " + std::to_string(p.heardSequence) + " " +
           std::to_string(p.heardMade) + " " + std::to_string(p.heardArrived) + " " +
           std::to_string(p.sentSequence) + " " + std::to_string(p.sentAt) + " " +
           std::to_string(p.rejected) + " " + std::to_string(p.rejectedAt) + "\n";
  }
  return out;
}

std::optional<State> ParseState(std::string_view text) {
  State s;
  bool next = false;
  for (const std::string& line : base::TextLines(text)) {
    if (line.empty() || line[0] == ';') continue;
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "next") {
      if (!(in >> s.next) || s.next == 0) return std::nullopt;
      next = true;
    } else if (word == "board") {
      int board = 0;
      PeerState p;
      if (!(in >> board >> p.heardSequence >> p.heardMade >> p.heardArrived >> p.sentSequence >>
            p.sentAt >> p.rejected >> p.rejectedAt))
        return std::nullopt;
      s.peers[board] = p;
    } else {
      return std::nullopt;
    }
    std::string extra;
    if (in >> extra) return std::nullopt;
  }
  if (!next) return std::nullopt;
  return s;
}

RunResult Run(Board& b, const std::optional<league::Standings>& own) {
  RunResult result;
  Session s(b);
  if (std::string why = s.Open(); !why.empty()) {
    result.problems.push_back(why);
    return result;
  }
  if (b.config.IsCoordinator()) {
    if (own && own->year > 0)
      if (std::string why = s.HoldOwn(*own); !why.empty()) result.problems.push_back(why);
    s.Import(result);
    s.Publish(result);
  } else {
    s.Import(result);
    if (own && own->year > 0) {
      if (std::string why = s.PostOwn(*own); !why.empty())
        result.problems.push_back(why);
      else if (s.posted)
        ++result.sent;
    }
  }
  for (const std::string& p : result.problems) Log(b.files, b.now, "run: " + p);
  return result;
}

std::string SessionEnd(Board& b, const league::Standings& own) {
  if (own.year <= 0) return "no league month here yet";
  Session s(b);
  std::string why = s.Open(/*wait=*/false);
  if (why.empty()) why = b.config.IsCoordinator() ? s.HoldOwn(own) : s.PostOwn(own);
  if (!why.empty()) Log(b.files, b.now, "session end: " + why);
  return why;
}

std::optional<NationalBody> HeldNational(platform::Files& files) {
  std::unique_ptr<platform::Files> held = files.Folder(kHeldFolder);
  if (!held) return std::nullopt;
  std::optional<std::string> bytes = held->ReadAll(kNationalHeld);
  std::optional<Header> h = bytes ? ReadHeader(*bytes) : std::nullopt;
  if (!h || bytes->size() < static_cast<std::size_t>(kHeaderBytes) + h->bodyBytes)
    return std::nullopt;
  auto body = DecodeNationalBody(std::string_view(*bytes).substr(kHeaderBytes, h->bodyBytes));
  if (body) {
    body->standings.league = h->league;
    body->standings.year = h->year;
    body->standings.month = h->month;
  }
  return body;
}

std::string Age(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 120) return std::to_string(seconds) + " seconds";
  if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " minutes";
  if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " hours";
  return std::to_string(seconds / 86400) + " days";
}

}  // namespace national
