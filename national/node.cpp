#include "national/node.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "base/text.h"
#include "league/journal.h"
#include "national/bulletins.h"
#include "national/keys.h"
#include "national/membership.h"
#include "national/packet.h"
#include "national/sections.h"
#include "national/wire.h"

namespace national {

namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;
// Every board is heard at least this often, callers or none: silence means a fault.
constexpr int64_t kDailyPacket = kDay;

std::string HeldName(int season, int board) {
  std::string s = std::to_string(SeasonYear(season) % 10000);
  s.insert(0, 4 - s.size(), '0');
  const int m = SeasonMonth(season);
  s += (m < 10 ? "0" : "") + std::to_string(m);
  return s + BoardDigits(board) + ".HLD";  // the board as in a packet's name
}

std::optional<std::pair<int, int>> RegisterOf(std::string_view n) {
  if (n.size() != 12 || n.substr(8) != ".HLD" ||
      !std::all_of(n.begin(), n.begin() + 6, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int year = std::stoi(std::string(n.substr(0, 4)));
  const int month = std::stoi(std::string(n.substr(4, 2)));
  // The board's two digits, read where a packet's name has its destination's.
  const std::optional<NameParts> board = ParsePacketName("00" + std::string(n.substr(6, 2)) + "0000.TVP");
  if (month < 1 || month > 12 || !board) return std::nullopt;
  return std::pair{SeasonOf(year, month), board->destination};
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

// A whole number that is all of t.
template <class T>
bool Int(const std::string& t, T& v) {
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && end == t.data() + t.size();
}

std::string LoadState(platform::Files& files, int64_t now, State& s) {
  if (files.Probe(kStateFile) == platform::Presence::kMissing) return {};
  std::optional<std::string> text = files.ReadAll(kStateFile);
  // Unreadable stops the session, while damaged does not: going on from an empty state would write
  // over a file that may be sound.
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
  // No file and a file that does not decode both give an empty body, which is also how a new
  // coordinator begins.
  std::optional<std::string> data = held.ReadAll(kChampionsHeld);
  std::optional<NationalBody> b = data ? DecodeNationalBody(*data) : std::nullopt;
  return b ? std::move(*b) : NationalBody{};
}

bool SaveSettled(platform::Files& held, const NationalBody& settled) {
  return held.WriteAtomic(kChampionsHeld, EncodeNationalBody(settled));
}

Header NewHeader(const Board& b, Kind kind, int season, int destination, uint64_t sequence,
                 int version = kFormatVersion) {
  Header h;
  h.version = version;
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

// A packet's standings, whatever its version; nullopt when they do not read.
std::optional<league::Standings> BoardStandingsOf(const Header& h, std::string_view body,
                                                  Extras* extras = nullptr) {
  std::optional<OpenedBody> opened = OpenBody(Kind::kBoard, h.version, body);
  if (!opened) return std::nullopt;
  if (extras) *extras = opened->extras;
  return DecodeBoardStandings(opened->standings);
}

std::optional<NationalBody> NationalOf(const Header& h, std::string_view body) {
  std::optional<OpenedBody> opened = OpenBody(Kind::kNational, h.version, body);
  std::optional<NationalBody> n = opened ? DecodeNationalBody(opened->standings) : std::nullopt;
  if (!n) return std::nullopt;
  n->extras = std::move(opened->extras);
  // The member list shows where each board is reached.
  for (league::NationalBoard& board : n->standings.boards)
    if (const RosterEntry* e = n->roster.Find(board.index))
      board.address = FormatFtnAddress(e->address);
  n->standings.league = h.league;
  n->standings.year = h.year;
  n->standings.month = h.month;
  return n;
}

// The body of a whole packet held in a file, and its header.
std::optional<std::pair<Header, std::string_view>> Unsealed(std::string_view bytes) {
  std::optional<Header> h = ReadHeader(bytes);
  if (!h || bytes.size() < static_cast<std::size_t>(kHeaderBytes) + h->bodyBytes) return std::nullopt;
  return std::pair{*h, bytes.substr(kHeaderBytes, h->bodyBytes)};
}

// The registers the coordinator holds, read back from their files.
Registers LoadRegisters(platform::Files& held) {
  Registers r;
  for (const std::string& name : held.List()) {
    if (!RegisterOf(name)) continue;
    std::optional<std::string> bytes = held.ReadAll(name);
    auto packet = bytes ? Unsealed(*bytes) : std::nullopt;
    if (!packet) continue;
    const Header& h = packet->first;
    auto s = BoardStandingsOf(h, packet->second);
    if (!s) continue;
    r.Offer(Held{h.source, h.season(), h.sequence, h.made, std::move(*s)});
  }
  return r;
}

// A short fingerprint of a packet's standings, to tell whether they changed.
std::string Digest(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto sha = Sha256(bytes);
  std::string out;
  for (int i = 0; i < 8; ++i) out += kHex[sha[i] >> 4], out += kHex[sha[i] & 15];
  return out;
}

// Why a run cannot begin at all, and whether the set-up is the cause.
struct Opened {
  std::string why;
  bool setUp = false;
};

// A board's national work under NATIONAL.LCK: opened once, for a run or a session's end.
class Desk {
 public:
  Desk(Board& b, const Seat& seat) : b_(b), seat_(seat) {}

  // wait false: a run under way is not waited for (a caller must never wait for the mail).
  // forRun: the roster must hold this board (a run has nothing to do without it).
  Opened Open(bool wait, bool forRun) {
    platform::LockResult l = b_.files.LockRange(kLockFile, 0, 1, wait);
    if (!l.lock && l.busy) return {"busy: a national run is under way; the next run sends it"};
    if (!l.lock) return {"cannot lock " + std::string(kLockFile)};
    lock_ = std::move(l.lock);
    if (std::string why = PutRight(); !why.empty()) return {why};
    if (std::string why = LoadState(b_.files, b_.now, state_); !why.empty()) return {why};
    LoadedSecret s = LoadSecretKey(b_.files);
    if (!s.key) return {s.why, true};
    key_ = std::move(*s.key);
    if (!b_.files.MakeFolder(kHeldFolder) || !(held_ = b_.files.Folder(kHeldFolder)))
      return {"cannot make the folder " + std::string(kHeldFolder)};
    std::string damaged;
    membership_ = LoadMembership(b_.files, &damaged);
    if (!damaged.empty()) Log(b_.files, b_.now, damaged);
    if (b_.config.IsCoordinator()) {
      std::string why;
      std::optional<Roster> r = LoadRoster(b_.files, &why);
      if (!r) return {why, true};
      roster_ = std::move(*r);
      if (forRun && !roster_.Find(b_.config.board))
        return {roster_.boards.empty()
                    ? "no roster (" + std::string(kRosterFile) +
                          "): put the boards in it with talvo-sysop national found (this "
                          "board) and approve (the boards that asked to join)"
                    : "the roster lacks this board (" + Num(b_.config.board) +
                          "): add it with talvo-sysop national add",
                true};
      NationalBody settled = LoadSettled(*held_);
      champions_ = std::move(settled.champions);
      lastSettled_ = std::move(settled.settled);
    } else if (auto n = HeldNational(b_.files)) {
      heldRoster_ = true;
      roster_ = n->roster;
      champions_ = n->champions;
      lastSettled_ = n->standings.settled ? std::optional(n->standings) : n->settled;
      heldSeason_ = SeasonOf(n->standings.year, n->standings.month);
      calendar_ = n->extras.calendar;
    }
    return {};
  }

  // Hands out n sequences, stored before any packet with them is made: a crash after this
  // only skips them. Never below the clock's seconds times kPerSecond, so a state file lost
  // or restored from an old backup still never hands out a number the other boards have had.
  std::optional<uint64_t> Reserve(uint64_t n) {
    const uint64_t before = state_.next;
    // With the clock at 1000000 the floor is 1024000000. If next is 1024000005 and n is 3, the
    // result is 1024000005 and 1024000008 is stored. A clock before 1970 counts as 0.
    const uint64_t first =
        std::max(state_.next, static_cast<uint64_t>(std::max<int64_t>(b_.now, 0)) * kPerSecond);
    state_.next = first + n;
    if (!SaveState(b_.files, state_)) {
      // Put back so that the state in memory does not count numbers that nobody was given.
      state_.next = before;
      return std::nullopt;
    }
    return first;
  }
  static constexpr uint64_t kPerSecond = 1024;  // more than a run hands out

  // The count for the name of the next packet to a board, stored with the next Reserve: one
  // more than the last, and never below the minutes since 1970 (national/packet.h).
  uint32_t NextCount(int to) {
    PeerState& p = state_.peers[to];
    p.nameCount = std::max<uint32_t>(p.nameCount + 1,
                                     static_cast<uint32_t>(std::max<int64_t>(b_.now, 0) / 60));
    return p.nameCount;
  }

  // A post's withdrawal: what waits for `to` from this board, under either version's names,
  // but the parts of a transfer to a successor, which no later packet repeats.
  Transport::Replaces Older(int to) const {
    const int self = b_.config.board;
    return [self, to, keep = membership_.handedNames](std::string_view n) {
      const std::optional<NameParts> p = ParsePacketName(n);
      return p && p->source == self && p->destination == to &&
             std::find(keep.begin(), keep.end(), n) == keep.end();
    };
  }

  std::string HoldOwn(const league::Standings& own) {
    const int season = SeasonOf(own.year, own.month);
    // A settled month stays as it was settled, though this board has not begun the next yet.
    if (b_.now >= SettlesAt(season, b_.config.graceDays) || SettledHere(season)) return {};
    auto seq = Reserve(1);
    if (!seq) return "cannot write " + std::string(kStateFile);
    const Header h = NewHeader(b_, Kind::kBoard, season, b_.config.board, *seq);
    const std::string bytes =
        SealPacket(h, WrapBody(Kind::kBoard, h.version, EncodeBoardStandings(own), {}), key_);
    if (!held_->WriteAtomic(HeldName(season, b_.config.board), bytes))
      return "cannot write " + HeldPath(HeldName(season, b_.config.board));
    return {};
  }

  // A member: its standings to the coordinator when they changed, when the last packet was
  // not taken within ResendHours, and at least once a day.
  std::string PostOwn(const league::Standings& own) {
    if (!b_.transport) return "no mail transport for this board";
    const int to = b_.config.coordinator;
    int season = SeasonOf(own.year, own.month);
    league::Standings standings = own;
    // A month the coordinator has settled takes no more standings: a board where nobody has
    // played since the month changed says it has nobody yet in the month under way.
    if (Settled(season)) {
      const int current = std::max(SeasonAt(b_.now), heldSeason_);
      if (current <= season) return {};
      season = current;
      standings = league::Standings{};
      standings.board = own.board;
    }
    const std::string encoded = EncodeBoardStandings(standings);
    const std::string digest = Digest(encoded);
    const PeerState& before = state_.peers[to];
    const bool changed = digest != before.sentDigest;
    const bool untaken = before.sentSequence > before.ackSequence;
    const bool overdue = untaken && b_.now - before.sentAt >= b_.config.resendHours * kHour;
    if (!changed && !overdue && b_.now - before.sentAt < kDailyPacket) return {};

    const uint32_t count = NextCount(to);
    auto seq = Reserve(1);
    if (!seq) return "cannot write " + std::string(kStateFile);
    Extras extras;
    // Which of the coordinator's packets this board took: the coordinator's status and its
    // view of this board's clock come from it.
    if (const PeerState& c = state_.peers[to]; c.heardSequence)
      extras.acks.push_back({to, c.heardSequence, c.heardSeason, c.heardMade, c.heardArrived});
    const Header h = NewHeader(b_, Kind::kBoard, season, to, *seq);
    const std::string bytes =
        SealPacket(h, WrapBody(Kind::kBoard, h.version, encoded, extras), key_);
    std::string why = b_.transport->Post(*b_.config.coordinatorAddress,
                                         PacketName(b_.config.board, to, count), bytes, Older(to));
    TransportNotes();
    if (!why.empty()) {
      busy = why == "busy";
      return "standings not handed to the mail: " + why;
    }
    if (!changed && overdue)
      Log(b_.files, b_.now,
          "sent again: sequence " + Num(static_cast<int64_t>(before.sentSequence)) +
              ", handed to the mail " + UtcText(before.sentAt) +
              ", was not taken by the coordinator within " + Num(b_.config.resendHours) +
              " hours; sequence " + Num(static_cast<int64_t>(*seq)) + " in its place");
    PeerState& p = state_.peers[to];
    p.sentDigest = digest;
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
  // A member: settled as the coordinator said, or as its calendar says it will be by now.
  bool Settled(int season) const {
    return SettledHere(season) ||
           (calendar_ && b_.now >= SettlesAt(season, calendar_->graceDays));
  }

  // The newest packet taken from a board, for the status and the acknowledgements.
  void Heard(const Header& h) {
    PeerState& p = state_.peers[h.source];
    if (h.sequence <= p.heardSequence) return;
    p.heardSequence = h.sequence;
    p.heardMade = h.made;
    p.heardArrived = b_.now;
    p.heardSeason = h.season();
    p.heardVersion = h.version;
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
  bool busy = false;    // the mailer held the node

  void Sent(int to, uint64_t seq) {
    PeerState& p = state_.peers[to];
    p.sentSequence = seq;
    p.sentAt = b_.now;
    // The result may be ignored here, because Reserve has already stored the sequence and only the
    // status figures would be lost.
    SaveState(b_.files, state_);
  }

  void TransportNotes() {
    if (b_.transport)
      for (const std::string& line : b_.transport->TakeNotes()) Log(b_.files, b_.now, line);
  }

  // What another board says it took of this board's packets.
  void Acknowledged(int from, const std::vector<Ack>& acks) {
    for (const Ack& a : acks) {
      if (a.board != b_.config.board) continue;
      PeerState& p = state_.peers[from];
      // Never a sequence this board did not hand out to it.
      if (a.sequence <= p.ackSequence || a.sequence > p.sentSequence) continue;
      p.ackSequence = a.sequence;
      p.ackSeason = a.season;
      p.ackMade = a.made;
      p.ackTaken = a.taken;
      p.ackHeard = b_.now;
    }
  }

  // A packet that came and passed every check, its main section decoded.
  struct Arrival {
    std::string name;
    std::string bytes;
    Header header;
    std::optional<league::Standings> standings;
    std::optional<NationalBody> national;
    Extras extras;
    std::optional<JoinRequest> join;
    std::optional<int64_t> leave;
    std::optional<TransferPart> transfer;
  };

  // The key a packet of this header must be signed by, as this board knows the league.
  std::optional<PublicKey> KeyFor(const Header& h, std::string_view body) const {
    const Config& c = b_.config;
    if (c.IsCoordinator()) {
      if (h.kind == Kind::kJoin) return h.source == 0 ? PeekSigner(h.version, body) : std::nullopt;
      if (h.source == c.board) return std::nullopt;  // its own never come by mail
      const RosterEntry* r = roster_.Find(h.source);
      return r ? std::optional<PublicKey>(r->key) : std::nullopt;
    }
    if (h.kind == Kind::kBoard) {
      // Only to say why they are not taken here (this board handed over, or never coordinated).
      const RosterEntry* r = roster_.Find(h.source);
      return r ? std::optional<PublicKey>(r->key) : std::nullopt;
    }
    if (h.kind != Kind::kNational && h.kind != Kind::kTransfer) return std::nullopt;
    const Trust t{c.coordinator, c.coordinatorKey, c.coordinatorFingerprint, c.coordinatorAddress};
    if (t.index == 0 || h.source == t.index) {
      if (t.key) return t.key;
      const std::optional<PublicKey> k = PeekSigner(h.version, body);
      return k && t.Accepts(*k) ? k : std::nullopt;
    }
    // A successor's: the hand-overs it brings, each signed, must lead to it from the coordinator
    // this board follows.
    const Followed f = FollowHandovers(t, PeekHandovers(h.version, body), c.league, b_.now);
    return f.last && f.trust.index == h.source ? f.trust.key : std::nullopt;
  }

  // The main section of a packet that passed the checks, decoded into a; why not, when not.
  std::string Decode(const Verdict& v, Arrival& a) const {
    const Header& h = v.header;
    const bool coordinator = b_.config.IsCoordinator();
    std::optional<OpenedBody> opened;
    auto open = [&](Kind kind) {
      opened = OpenBody(kind, h.version, v.body);
      if (opened) a.extras = opened->extras;
      return opened.has_value();
    };
    if (coordinator && h.kind == Kind::kBoard) {
      if (!(a.standings = BoardStandingsOf(h, v.body, &a.extras))) return "the standings do not read";
    } else if (coordinator && h.kind == Kind::kJoin) {
      if (!open(Kind::kJoin) || !(a.join = DecodeJoin(opened->standings)) || !a.extras.signer)
        return "the request to join does not read";
    } else if (coordinator && h.kind == Kind::kLeave) {
      if (!open(Kind::kLeave) || !(a.leave = DecodeLeave(opened->standings)))
        return "the notice of leaving does not read";
    } else if (!coordinator && h.kind == Kind::kNational) {
      if (!(a.national = NationalOf(h, v.body))) return "the national standings do not read";
      a.extras = a.national->extras;
      // A board that does not know its index yet: the roster says which board it is for.
      if (b_.config.board == 0) {
        const RosterEntry* e = a.national->roster.Find(h.destination);
        if (!e || !seat_.self || e->key != *seat_.self)
          return "for board " + Num(h.destination) + ", whose key in the roster is not this board's";
      }
    } else if (!coordinator && h.kind == Kind::kTransfer) {
      if (!open(Kind::kTransfer) || !(a.transfer = DecodeTransferPart(opened->standings)) ||
          a.extras.league.empty())
        return "the held standings do not read";
      if (!TransferFor(h, a.extras)) return "held standings for another board's hand-over";
    } else if (!coordinator && h.kind == Kind::kBoard && seat_.handedOver) {
      return "board standings: this board handed the league over to board " +
             Num(b_.config.coordinator) + "; board " + Num(h.source) + " sends there once it has "
             "the hand-over";
    } else {
      return "not a kind of packet this board takes";
    }
    return {};
  }

  // The hand-over a transfer of the board that signed it is for, when it names this board.
  const Handover* TransferFor(const Header& h, const Extras& extras) const {
    const std::optional<PublicKey> key = KeyFor(h, {});
    for (const Handover& ho : extras.handovers)
      if (ho.from == h.source && ho.to == b_.config.board && key && ho.fromKey == *key &&
          ho.league == b_.config.league && HandoverSigned(ho))
        return &ho;
    return nullptr;
  }

  // Every packet that came, checked; of each board's packets for one month the newest taken,
  // the older ones beside it superseded, the bad ones moved aside; then the requests, notices
  // and held standings of a hand-over, each on its own.
  void Import(RunResult& result) {
    if (!b_.transport) {
      result.problems.push_back("no mail transport for this board");
      return;
    }
    const bool coordinator = b_.config.IsCoordinator();
    Registers registers;
    if (coordinator) registers = LoadRegisters(*held_);
    std::optional<Header> heldNational;
    std::optional<std::string> heldNationalBytes;
    if (!coordinator && (heldNationalBytes = held_->ReadAll(kNationalHeld)))
      heldNational = ReadHeader(*heldNationalBytes);

    // Requests, notices and transfers belong to no month and carry no standings to supersede.
    auto standings = [](const Header& h) {
      return h.kind == Kind::kBoard || h.kind == Kind::kNational;
    };
    Expect e;
    e.league = b_.config.league;
    e.self = b_.config.board;
    e.keyFor = [&](const Header& h, std::string_view body) { return KeyFor(h, body); };
    e.season = [&](const Header& h) -> std::string {
      if (!standings(h)) return {};
      if (!coordinator) {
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
    // The newest held of the packet's board and month, and where its bytes are.
    auto held = [&](const Header& h) -> std::pair<uint64_t, std::string> {
      if (coordinator) {
        const Held* r = registers.Find(h.season(), h.source);
        return {r ? r->sequence : 0, HeldName(h.season(), h.source)};
      }
      // The numbers of the coordinator before a hand-over say nothing of its successor's.
      return {heldNational && heldNational->source == h.source ? heldNational->sequence : 0,
              std::string(kNationalHeld)};
    };
    e.sequence = [&](const Header& h) -> std::string {
      if (!standings(h)) return {};
      const uint64_t have = held(h).first;
      if (h.sequence <= have)
        return Num(static_cast<int64_t>(h.sequence)) + " is not newer than the " +
               Num(static_cast<int64_t>(have)) + " held (a replay, a duplicate or a late copy)";
      return {};
    };

    // What the packets taken change lands in one commit, with their lines of the log; a run cut
    // short anywhere leaves all of it undone (and the packets in the inbound) or all done.
    league::Transaction tx(b_.files, "national run", std::string(kJournal));
    const State before = state_;
    std::vector<Arrival> good, notices, strays;
    auto accept = [](std::string_view n) { return ParsePacketName(n).has_value(); };
    for (const std::string& name : b_.transport->Arrived(accept)) {
      const NameParts parts = *ParsePacketName(name);
      std::optional<std::string> bytes = b_.transport->Read(name, kMaxTransferBytes);
      if (!bytes) {
        Log(b_.files, b_.now,
            "cannot read " + name + " in the inbound (its permissions?); left where it is");
        continue;
      }
      // The successor, until what its predecessor held has come, leaves the members' standings
      // for when it coordinates.
      if (seat_.awaitingTransfer)
        if (const std::optional<Header> h = ReadHeader(*bytes); h && h->kind == Kind::kBoard)
          continue;
      Verdict v = CheckPacket(name, *bytes, e);
      Arrival a;
      // A member's standings at a member: this board may be the successor of a hand-over that
      // this very run takes; decided once the rest is taken.
      if (v.ok && !coordinator && v.header.kind == Kind::kBoard && !seat_.handedOver) {
        a.name = name;
        a.header = v.header;
        strays.push_back(std::move(a));
        continue;
      }
      if (v.ok)
        if (std::string why = Decode(v, a); !why.empty())
          v.ok = false, v.check = "body", v.why = why;
      if (!v.ok) {
        // The very packet held, brought twice by the mail: nothing wrong with its board.
        const std::optional<Header> h = v.check == "sequence" ? ReadHeader(*bytes) : std::nullopt;
        if (h && h->sequence == held(*h).first && held_->ReadAll(held(*h).second) == *bytes &&
            b_.transport->Done(name)) {
          Log(b_.files, b_.now, "already taken: " + name + " is the packet held, come again");
          continue;
        }
        Reject(name, parts.source, v.check, v.why, result);
        continue;
      }
      a.name = name;
      a.header = v.header;
      a.bytes = std::move(*bytes);
      (standings(a.header) ? good : notices).push_back(std::move(a));
    }
    TransportNotes();

    // Taken by their sequence: of one board's packets for one month (on a member, of the
    // coordinator's) only the newest; the older ones come to nothing and are no refusal.
    std::sort(good.begin(), good.end(), [&](const Arrival& x, const Arrival& y) {
      const int sx = coordinator ? x.header.season() : 0, sy = coordinator ? y.header.season() : 0;
      return std::tie(x.header.source, sx, x.header.sequence) <
             std::tie(y.header.source, sy, y.header.sequence);
    });
    std::vector<Arrival*> take;
    for (std::size_t i = 0; i < good.size(); ++i) {
      const bool newest =
          i + 1 == good.size() || good[i + 1].header.source != good[i].header.source ||
          (coordinator && good[i + 1].header.season() != good[i].header.season());
      if (newest) {
        take.push_back(&good[i]);
        continue;
      }
      tx.AfterCommit(good[i].name);
      tx.Append(kLogFile, LogLine(b_.now, "superseded " + good[i].name + " (board " +
                                              Num(good[i].header.source) + ", sequence " +
                                              Num(static_cast<int64_t>(good[i].header.sequence)) +
                                              ") by " + good[i + 1].name + " of the same run"));
      ++result.superseded;
    }
    // A member takes its coordinator's answer before a successor's: the successor's is newer.
    std::sort(take.begin(), take.end(), [&](const Arrival* x, const Arrival* y) {
      const bool fx = !coordinator && x->header.source != b_.config.coordinator;
      const bool fy = !coordinator && y->header.source != b_.config.coordinator;
      return std::tie(fx, x->header.sequence) < std::tie(fy, y->header.sequence);
    });
    for (Arrival* a : take) Take(tx, *a, registers, result);
    std::map<std::string, int> limited;  // requests from an address over the day's count
    for (Arrival& n : notices)
      if (!TakeNotice(n, registers, limited, result)) return;
    // Left for the pass as the coordinator, or refused.
    if (!reseat)
      for (const Arrival& a : strays) {
        Reject(a.name, a.header.source, "body", "not a kind of packet this board takes", result);
      }
    for (const auto& [address, count] : limited)
      Log(b_.files, b_.now,
          Num(count) + " more request" + (count == 1 ? "" : "s") + " to join from " + address +
              " removed unlooked-at: at most " + Num(kRequestsPerDay) +
              " a day are taken from one address");
    if (coordinator) {
      for (const Request& r : Prune(membership_, b_.now))
        Log(b_.files, b_.now,
            "request " + Num(r.number) + " of " + r.name + " (" + FormatFtnAddress(r.address) +
                ") dropped: nobody approved or refused it within 30 days");
      // Approved (a crash after the roster was written, before the request was dropped).
      std::erase_if(membership_.requests, [&](const Request& r) {
        return std::any_of(roster_.boards.begin(), roster_.boards.end(),
                           [&](const RosterEntry& b) { return b.key == r.key; });
      });
      // Written only when changed: most runs take no request, and the write is an fsync.
      if (membership_ != LoadMembership(b_.files) && !SaveMembership(b_.files, membership_))
        result.problems.push_back("cannot write " + std::string(kMembershipFile));
    }
    // What was heard and refused, once for the lot: these counts are for the status report,
    // and the sequences that must never go back are stored apart, before each packet is made.
    tx.Replace(kStateFile, FormatState(state_));
    if (auto failed = tx.Commit([this](std::string_view name) { b_.transport->Done(name); })) {
      result.problems.push_back("cannot write " + failed->file + " (" + failed->reason +
                                "): nothing that came was taken; the next run takes it");
      result.taken = result.held = result.superseded = 0;
      // The refusals stand (their packets were moved aside); nothing taken was kept.
      State kept = before;
      for (const auto& [board, p] : state_.peers) {
        kept.peers[board].rejected = p.rejected;
        kept.peers[board].rejectedAt = p.rejectedAt;
      }
      state_ = std::move(kept);
      SaveState(b_.files, state_);
      return;
    }
    registers_ = std::move(registers);
    registersLoaded_ = true;
  }

  // Staged in the run's commit: held, and out of the inbound once what it brought stands.
  void Take(league::Transaction& tx, Arrival& a, Registers& registers, RunResult& result) {
    const Header& h = a.header;
    const bool coordinator = b_.config.IsCoordinator();
    const std::string keep =
        coordinator ? HeldName(h.season(), h.source) : std::string(kNationalHeld);
    tx.Replace(HeldPath(keep), a.bytes);
    tx.AfterCommit(a.name);
    Heard(h);
    Acknowledged(h.source, a.extras.acks);
    std::string held;
    if (a.standings) {
      registers.Offer(Held{h.source, h.season(), h.sequence, h.made, std::move(*a.standings)});
      // A member whose month has begun before the coordinator's: kept, shown once it begins here.
      if (h.season() > SeasonAt(b_.now)) {
        ++result.held;
        held = "; held until " + SeasonName(h.season()) + " begins here (" +
               RunsAhead(state_.peers[h.source], h.source, h.season()) + ")";
      }
    } else {
      NationalBody& n = *a.national;
      heldRoster_ = true;
      heldSeason_ = h.season();
      calendar_ = n.extras.calendar;
      roster_ = n.roster;
      champions_ = n.champions;
      lastSettled_ = n.standings.settled ? std::optional(n.standings) : n.settled;
      WriteBulletins(tx, n.standings, n.champions, n.settled ? &*n.settled : nullptr);
    }
    tx.Append(kLogFile, LogLine(b_.now, "took " + a.name + " from board " + Num(h.source) +
                                            ": sequence " + Num(static_cast<int64_t>(h.sequence)) +
                                            ", " + SeasonName(h.season()) +
                                            (a.standings ? "" : " national standings") + held));
    if (a.national) TakeHandovers(a.national->extras.handovers, h.source, result);
    ++result.taken;
  }

  // The hand-overs a coordinator's packet brings that this board did not have: kept, logged,
  // and the run goes on as whom they make this board follow.
  void TakeHandovers(const std::vector<Handover>& more, int from, RunResult& result) {
    std::vector<Handover> chain = LoadHandovers(b_.files);
    const std::vector<Handover> before = chain;
    if (!MergeHandovers(chain, more, b_.config.league)) return;
    if (!SaveHandovers(b_.files, chain)) {
      result.problems.push_back("cannot write " + HeldPath(kHandoversHeld));
      return;
    }
    for (const Handover& ho : chain)
      if (std::find(before.begin(), before.end(), ho) == before.end())
        Log(b_.files, b_.now,
            "took from board " + Num(from) + " the hand-over board " + Num(ho.from) +
                " signed " + UtcText(ho.made) + ": board " + Num(ho.to) + " (" +
                FormatFtnAddress(ho.toAddress) + ", key fingerprint " + Fingerprint(ho.toKey) +
                ") coordinates league " + Num(ho.league) + " from " + UtcText(ho.effective));
    reseat = true;
  }

  // A request, a notice or a transfer that passed the checks. False when the run cannot go on.
  bool TakeNotice(Arrival& a, Registers& registers, std::map<std::string, int>& limited,
                  RunResult& result) {
    const Header& h = a.header;
    if (h.kind == Kind::kTransfer) return TakeTransfer(a, result);
    if (h.kind == Kind::kJoin) {
      const JoinRequest& q = *a.join;
      const JoinOutcome o = OfferJoin(membership_, roster_, q, *a.extras.signer, h.sequence, b_.now);
      const std::string who = q.name + " (" + FormatFtnAddress(q.address) + ", " + q.town +
                              "), key fingerprint " + Fingerprint(*a.extras.signer);
      switch (o.kind) {
        case JoinOutcome::kPending:
        case JoinOutcome::kRenewed:
          Log(b_.files, b_.now,
              "took " + a.name + ": request " + Num(o.number) + " to join" +
                  (o.kind == JoinOutcome::kRenewed ? " (asked again)" : "") + ": " + who +
                  "; approve or refuse it: talvo-sysop national approve " + Num(o.number) +
                  ", or refuse " + Num(o.number));
          if (o.kind == JoinOutcome::kPending) ++result.requests;
          break;
        case JoinOutcome::kDuplicate:
          Log(b_.files, b_.now, "already taken: " + a.name + " is request " + Num(o.number) +
                                    ", come again");
          break;
        case JoinOutcome::kLimited:
          ++limited[FormatFtnAddress(q.address)];
          break;
        case JoinOutcome::kRefused:
          Reject(a.name, 0, "join", o.why + " (" + who + ")", result);
          return true;
      }
      b_.transport->Done(a.name);
      return true;
    }
    // A notice of leaving: off the roster at once, as the board's sysop asked.
    const RosterEntry* e = roster_.Find(h.source);
    for (const Membership::Spent& sp : membership_.spent)
      if (e && sp.key == e->key && h.sequence <= sp.sequence) {
        Reject(a.name, h.source, "sequence",
               "a notice of leaving older than the board's joining (a replay)", result);
        return true;
      }
    const RosterChange r = RemoveBoardLocked(b_.files, b_.config, h.source);
    if (r.kind != RosterChange::kDone) {
      result.problems.push_back("board " + Num(h.source) + "'s notice of leaving: cannot write " +
                                std::string(kRosterFile));
      return false;
    }
    std::erase_if(roster_.boards, [&](const RosterEntry& b) { return b.index == h.source; });
    registers.DropBoard(h.source);
    membership_.spent.push_back({r.board.key, h.sequence, b_.now});
    Log(b_.files, b_.now,
        DropMember(b_.files, membership_, r.board,
                   "left the league by its notice of " + UtcText(*a.leave)));
    b_.transport->Done(a.name);
    Heard(h);
    ++result.left;
    return true;
  }

  // A part of what the coordinator that handed the league over to this board held: each held
  // packet checked under its board's key in the roster it came with, kept where it is newer.
  bool TakeTransfer(Arrival& a, RunResult& result) {
    const Header& h = a.header;
    const Handover& ho = *TransferFor(h, a.extras);
    if (membership_.tookMade == ho.made && membership_.TookAll()) {
      b_.transport->Done(a.name);
      Log(b_.files, b_.now, "already taken: " + a.name + ", the held standings of board " +
                                Num(h.source) + "'s hand-over, come again");
      return true;
    }
    std::optional<NationalBody> league = DecodeNationalBody(a.extras.league);
    if (!league) {
      Reject(a.name, h.source, "body", "the held league does not read", result);
      return true;
    }
    int kept = 0;
    std::vector<int> months;
    for (const std::string& packet : a.transfer->packets) {
      const std::optional<std::pair<Header, std::string_view>> u = Unsealed(packet);
      if (!u || u->first.kind != Kind::kBoard || u->first.league != b_.config.league ||
          packet.size() != static_cast<std::size_t>(kHeaderBytes) + u->first.bodyBytes + kSignatureBytes ||
          Sha256(u->second) != u->first.sha256)
        continue;
      const RosterEntry* e = league->roster.Find(u->first.source);
      if (!e || !SignedBy(packet, e->key)) continue;
      const std::string name = HeldName(u->first.season(), u->first.source);
      const std::optional<std::string> mine = held_->ReadAll(name);
      const std::optional<Header> have = mine ? ReadHeader(*mine) : std::nullopt;
      if (have && have->sequence >= u->first.sequence) continue;
      if (!held_->WriteAtomic(name, packet)) {
        result.problems.push_back("cannot write " + HeldPath(name));
        return false;
      }
      ++kept;
      if (std::find(months.begin(), months.end(), u->first.season()) == months.end())
        months.push_back(u->first.season());
    }
    // The hand-over itself, as the coordinator's answers would have brought it.
    TakeHandovers(a.extras.handovers, h.source, result);
    if (!b_.files.WriteAtomic(kRosterFile, FormatRoster(league->roster))) {
      result.problems.push_back("cannot write " + std::string(kRosterFile));
      return false;
    }
    // The settled months: every champion either side has, the newer final standings.
    NationalBody settled = LoadSettled(*held_);
    for (const Champion& c : league->champions)
      if (std::none_of(settled.champions.begin(), settled.champions.end(), [&](const Champion& k) {
            return k.year == c.year && k.month == c.month;
          }))
        settled.champions.push_back(c);
    std::sort(settled.champions.begin(), settled.champions.end(),
              [](const Champion& x, const Champion& y) {
                return SeasonOf(x.year, x.month) < SeasonOf(y.year, y.month);
              });
    if (league->settled && (!settled.settled || SeasonOf(settled.settled->year, settled.settled->month) <
                                                    SeasonOf(league->settled->year, league->settled->month)))
      settled.settled = league->settled;
    if (!SaveSettled(*held_, settled)) {
      result.problems.push_back("cannot write " + HeldPath(kChampionsHeld));
      return false;
    }
    if (membership_.tookMade != ho.made) membership_.tookParts.clear();
    membership_.tookMade = ho.made;
    membership_.parts = a.transfer->parts;
    if (std::find(membership_.tookParts.begin(), membership_.tookParts.end(), a.transfer->part) ==
        membership_.tookParts.end())
      membership_.tookParts.push_back(a.transfer->part);
    // The commit: until it is written the part stays in the inbound and is taken again.
    if (!SaveMembership(b_.files, membership_)) {
      result.problems.push_back("cannot write " + std::string(kMembershipFile));
      return false;
    }
    b_.transport->Done(a.name);
    Heard(h);
    Log(b_.files, b_.now,
        "took " + a.name + " from board " + Num(h.source) + ": part " + Num(a.transfer->part) +
            " of " + Num(a.transfer->parts) + " of what it held as the coordinator, for its hand-over to this board: " +
            Num(kept) + " boards' standings of " + Num(static_cast<int64_t>(months.size())) +
            " months, " + Num(static_cast<int64_t>(league->champions.size())) +
            " champions, the roster of " + Num(static_cast<int64_t>(league->roster.boards.size())) +
            " boards");
    ++result.taken;
    if (membership_.TookAll()) reseat = true;
    return true;
  }

  // A packet refused by the check named: moved aside, logged and counted against its board.
  void Reject(const std::string& name, int source, std::string_view check, std::string_view why,
              RunResult& result) {
    std::optional<std::string> kept = b_.transport->MoveAside(name);
    Log(b_.files, b_.now,
        "rejected " + name + " (board " + Num(source) + "): " + std::string(check) + ": " +
            std::string(why) +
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
        tx.Append(kLogFile, LogLine(b_.now, "settled " + SeasonName(season) +
                                                ": national champion " + c->name + " of " +
                                                c->board_name));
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
    // The month shown is the coordinator's own clock's, never a board's that runs ahead; the
    // one before, if it was played, stays shown while its grace days run. Settled seasons
    // before it are done with.
    int season = SeasonAt(b_.now);
    if (const int before = SeasonAt(b_.now - int64_t{b_.config.graceDays} * kDay);
        std::find(seasons.begin(), seasons.end(), before) != seasons.end())
      season = before;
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

    // Every board's word, the same in every answer: which of its packets was taken, and when.
    Extras extras;
    std::vector<int> acked;
    for (const RosterEntry& e : roster_.boards) acked.push_back(e.index);
    // A board taken off hears, in its last answer, that its notice was taken.
    for (const Membership::Farewell& f : membership_.farewells) acked.push_back(f.index);
    for (int index : acked) {
      const auto it = state_.peers.find(index);
      if (index == b_.config.board || it == state_.peers.end() || !it->second.heardSequence)
        continue;
      const PeerState& p = it->second;
      extras.acks.push_back({index, p.heardSequence, p.heardSeason, p.heardMade, p.heardArrived});
    }
    extras.calendar = Calendar{SeasonAt(b_.now), b_.config.graceDays};
    // Whose key it is, for a member told only its fingerprint, and every hand-over of the
    // league, for a member that missed one.
    extras.signer = PublicOf(key_);
    extras.handovers = seat_.chain;
    const auto bodyFor = [&](int board, int version) {
      NationalBody body;
      body.roster = roster_;
      body.standings = ForBoard(full, board, kTopSent, &places[board]);
      body.champions = champions_;
      if (showSettled) body.settled = lastSettled_;
      return WrapBody(Kind::kNational, version, EncodeNationalBody(body), extras);
    };
    // Its own view, as every member gets it.
    {
      auto seq = Reserve(1);
      if (!seq) {
        result.problems.push_back("cannot write " + std::string(kStateFile));
        return;
      }
      const Header h = NewHeader(b_, Kind::kNational, season, b_.config.board, *seq);
      tx.Replace(HeldPath(kNationalHeld), SealPacket(h, bodyFor(b_.config.board, h.version), key_));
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
    if (members.empty() && membership_.farewells.empty() && !seat_.handingOver) {
      result.notes.push_back("the roster has no member board yet: nothing to send");
      return;
    }
    SendAnswers(members, season, bodyFor, result);
    SendFarewells(season, bodyFor, result);
    if (seat_.handingOver) SendTransfer(result);
  }

  template <class BodyFor>
  void SendAnswers(const std::vector<const RosterEntry*>& members, int season,
                   const BodyFor& bodyFor, RunResult& result) {
    if (members.empty()) return;
    std::vector<uint32_t> counts;
    for (const RosterEntry* m : members) counts.push_back(NextCount(m->index));
    auto first = Reserve(members.size());
    if (!first) {
      result.problems.push_back("cannot write " + std::string(kStateFile));
      return;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      const RosterEntry& m = *members[i];
      const uint64_t seq = *first + i;
      // A member that has sent only packets of the first version is answered in it, so it can
      // read the answer until it is upgraded.
      const int version = state_.peers[m.index].heardVersion == 1 ? 1 : kFormatVersion;
      const Header h = NewHeader(b_, Kind::kNational, season, m.index, seq, version);
      const std::string name = version == 1
                                   ? PacketNameV1(b_.config.league, b_.config.board, m.index, seq)
                                   : PacketName(b_.config.board, m.index, counts[i]);
      std::string why = b_.transport->Post(
          m.address, name, SealPacket(h, bodyFor(m.index, version), key_), Older(m.index));
      TransportNotes();
      if (!why.empty()) {
        if (why == "busy") ++result.busy;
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

  // One last answer to each board taken off the roster, whose roster no longer holds it: so it
  // knows, and shows the same standings as the league at that moment.
  template <class BodyFor>
  void SendFarewells(int season, const BodyFor& bodyFor, RunResult& result) {
    if (membership_.farewells.empty()) return;
    std::vector<Membership::Farewell> owed;
    for (const Membership::Farewell& f : membership_.farewells) {
      if (roster_.Find(f.index)) continue;  // back in the roster meanwhile: answered as a member
      const uint32_t count = NextCount(f.index);
      const std::optional<uint64_t> seq = Reserve(1);
      if (!seq) {
        result.problems.push_back("cannot write " + std::string(kStateFile));
        return;
      }
      const Header h = NewHeader(b_, Kind::kNational, season, f.index, *seq);
      const std::string name = PacketName(b_.config.board, f.index, count);
      const std::string why = b_.transport->Post(
          f.address, name, SealPacket(h, bodyFor(f.index, h.version), key_), Older(f.index));
      TransportNotes();
      if (!why.empty()) {
        if (why == "busy") ++result.busy;
        result.problems.push_back("board " + Num(f.index) + " (off the roster): its last answer not handed to the mail: " + why);
        owed.push_back(f);
        continue;
      }
      Sent(f.index, *seq);
      ++result.sent;
      Log(b_.files, b_.now,
          "sent " + name + " to board " + Num(f.index) + " (" + FormatFtnAddress(f.address) +
              "): its last answer, with the roster that no longer holds it");
    }
    membership_.farewells = std::move(owed);
    if (!SaveMembership(b_.files, membership_))
      result.problems.push_back("cannot write " + std::string(kMembershipFile));
  }

  // A coordinator handing the league over: to its successor, what it holds, in parts of at most
  // a packet's size of held packets each (one larger packet alone in a part).
  void SendTransfer(RunResult& result) {
    const Handover& ho = *seat_.last;
    std::string why;
    std::optional<Roster> roster = LoadRoster(b_.files, &why);
    if (!roster) {
      result.problems.push_back(why);
      return;
    }
    NationalBody league = LoadSettled(*held_);
    league.roster = std::move(*roster);
    Extras extras;
    extras.signer = PublicOf(key_);
    extras.handovers = LoadHandovers(b_.files);
    extras.league = EncodeNationalBody(league);
    std::vector<std::vector<std::string>> parts(1);
    std::size_t room = kMaxPacketBytes - std::min<std::size_t>(kMaxPacketBytes / 2, extras.league.size());
    std::size_t used = 0;
    for (const std::string& name : held_->List()) {
      if (!RegisterOf(name)) continue;
      std::optional<std::string> bytes = held_->ReadAll(name);
      if (!bytes || !Unsealed(*bytes)) continue;
      if (!parts.back().empty() && used + bytes->size() > room) parts.emplace_back(), used = 0;
      used += bytes->size() + 4;
      parts.back().push_back(std::move(*bytes));
    }
    std::vector<uint32_t> counts;
    for (std::size_t i = 0; i < parts.size(); ++i) counts.push_back(NextCount(ho.to));
    const std::optional<uint64_t> first = Reserve(parts.size());
    if (!first) {
      result.problems.push_back("cannot write " + std::string(kStateFile));
      return;
    }
    std::size_t packets = 0;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      TransferPart part{static_cast<int>(i + 1), static_cast<int>(parts.size()), std::move(parts[i])};
      packets += part.packets.size();
      const Header h = NewHeader(b_, Kind::kTransfer, SeasonAt(b_.now), ho.to, *first + i);
      const std::string bytes =
          SealPacket(h, WrapBody(Kind::kTransfer, h.version, EncodeTransferPart(part), extras), key_);
      const std::string name = PacketName(b_.config.board, ho.to, counts[i]);
      const std::string refused = b_.transport->Post(ho.toAddress, name, bytes, nullptr);
      TransportNotes();
      if (!refused.empty()) {
        if (refused == "busy") ++result.busy;
        result.problems.push_back("board " + Num(ho.to) +
                                  ": the held standings for the hand-over not handed to the mail: " + refused);
        return;
      }
      Sent(ho.to, *first + i);
      ++result.sent;
      names.push_back(name);
    }
    membership_.handedNames = std::move(names);
    membership_.handedMade = ho.made;
    membership_.handedAt = b_.now;
    if (!SaveMembership(b_.files, membership_)) {
      result.problems.push_back("cannot write " + std::string(kMembershipFile));
      return;
    }
    if (!seat_.handingOver) return;
    Log(b_.files, b_.now,
        "handed over to board " + Num(ho.to) + " (" + FormatFtnAddress(ho.toAddress) +
            "): sent it what this board held, in " + Num(static_cast<int64_t>(parts.size())) +
            (parts.size() == 1 ? " packet" : " packets") + " (" + Num(static_cast<int64_t>(packets)) +
            " boards' standings of the months still open, the settled months, the roster); this "
            "board is a member of its league from now on");
    reseat = true;
  }

  // Joining and leaving: a notice to the coordinator, as the sysop's command asked.
  Outcome PostJoin(const JoinRequest& q) {
    // Every board that joins sends from board 0 to board 0: its key moves its counts apart from
    // the others', so two boards asking in the same minute do not send one name.
    const auto sha = Sha256(std::string_view(reinterpret_cast<const char*>(key_.bytes.data() + 32), 32));
    const uint32_t apart = (uint32_t{sha[0]} << 16 | uint32_t{sha[1]} << 8 | sha[2]) % kNameCounts;
    const uint32_t count = (NextCount(0) + apart) % kNameCounts;
    const std::optional<uint64_t> seq = Reserve(1);
    if (!seq) return {Outcome::kFileError, "cannot write " + std::string(kStateFile)};
    Header h = NewHeader(b_, Kind::kJoin, SeasonAt(b_.now), 0, *seq);
    h.source = 0;
    Extras extras;
    extras.signer = PublicOf(key_);
    const std::string name = PacketName(0, 0, count);
    // An earlier request still waiting is withdrawn: this one says it all.
    const std::string why = b_.transport->Post(
        *b_.config.coordinatorAddress, name,
        SealPacket(h, WrapBody(Kind::kJoin, h.version, EncodeJoin(q), extras), key_),
        [](std::string_view n) {
          const std::optional<NameParts> p = ParsePacketName(n);
          return p && p->source == 0 && p->destination == 0;
        });
    TransportNotes();
    if (!why.empty()) return NotPosted(why);
    membership_.joined = b_.now;
    membership_.left = 0;
    if (!SaveMembership(b_.files, membership_))
      return {Outcome::kFileError, "cannot write " + std::string(kMembershipFile)};
    const std::string said = "a request to join league " + Num(b_.config.league) + " as " +
                             q.name + " (" + FormatFtnAddress(q.address) + ", " + q.town +
                             "), key fingerprint " + Fingerprint(PublicOf(key_));
    Log(b_.files, b_.now,
        "sent " + name + " to " + FormatFtnAddress(*b_.config.coordinatorAddress) + ": " + said);
    return {Outcome::kDone, "handed the mail " + said + ", for the coordinator at " +
                                FormatFtnAddress(*b_.config.coordinatorAddress)};
  }

  static Outcome NotPosted(const std::string& why) {
    return {why == "busy" ? Outcome::kBusy : Outcome::kFileError, "not handed to the mail: " + why};
  }

  Outcome PostLeave() {
    const int to = b_.config.coordinator;
    const uint32_t count = NextCount(to);
    const std::optional<uint64_t> seq = Reserve(1);
    if (!seq) return {Outcome::kFileError, "cannot write " + std::string(kStateFile)};
    const Header h = NewHeader(b_, Kind::kLeave, SeasonAt(b_.now), to, *seq);
    const std::string name = PacketName(b_.config.board, to, count);
    // Standings still waiting go with it: the coordinator would take them only to drop them.
    const std::string why = b_.transport->Post(
        *b_.config.coordinatorAddress, name,
        SealPacket(h, WrapBody(Kind::kLeave, h.version, EncodeLeave(b_.now), {}), key_), Older(to));
    TransportNotes();
    if (!why.empty()) return NotPosted(why);
    Sent(to, *seq);
    membership_.left = b_.now;
    if (!SaveMembership(b_.files, membership_))
      return {Outcome::kFileError, "cannot write " + std::string(kMembershipFile)};
    const std::string said = "this board's notice that it leaves league " +
                             Num(b_.config.league) + ", for board " + Num(to);
    Log(b_.files, b_.now, "sent " + name + ": " + said + "; it sends no standings from now on");
    return {Outcome::kDone, "handed the mail " + said +
                                ", which takes this board off the roster at its next run; this "
                                "board sends no standings from now on"};
  }

  // Whether this board sends its standings, and if not why (for the run to say).
  std::string WhyNotPosting() const {
    if (membership_.left)
      return "this board left the league (its notice went " + UtcText(membership_.left) +
             "): it sends no standings";
    if (b_.config.board == 0)
      return membership_.joined
                 ? "this board is not in the league's roster yet: its request to join went " +
                       UtcText(membership_.joined) +
                       "; the coordinator's sysop approves it after comparing this board's key "
                       "fingerprint"
                 : "this board is not in the league's roster: talvo-sysop national join asks "
                   "the coordinator";
    if (seat_.awaitingTransfer)
      return "this board coordinates the league once what board " + Num(b_.config.coordinator) +
             " held has come: it keeps its standings until then";
    if (heldRoster_ && !roster_.Find(b_.config.board))
      return "the coordinator's roster does not hold this board: it sends no standings";
    return {};
  }

  bool reseat = false;  // what was taken changes whom this board follows: the run goes on so

  // The first run as another coordinator's member, or as the coordinator, says so once.
  void SayWhoCoordinates() {
    const int now = b_.config.coordinator;
    const int before = membership_.coordinator;
    if (before == now || now == 0) return;
    membership_.coordinator = now;
    if (!SaveMembership(b_.files, membership_) || before == 0) return;
    const std::string by =
        seat_.last ? "board " + Num(seat_.last->from) + " handed it over (signed " +
                         UtcText(seat_.last->made) + ")"
                   : std::string("NATIONAL.CFG says so");
    if (now == b_.config.board)
      Log(b_.files, b_.now,
          "this board coordinates league " + Num(b_.config.league) + " from now on: " + by +
              ", and what it held has come");
    else
      Log(b_.files, b_.now,
          "the coordinator of league " + Num(b_.config.league) + " is board " + Num(now) + " (" +
              (b_.config.coordinatorAddress ? FormatFtnAddress(*b_.config.coordinatorAddress)
                                            : std::string("no address")) +
              (b_.config.coordinatorFingerprint
                   ? ", key fingerprint " + *b_.config.coordinatorFingerprint
                   : std::string()) +
              ") from now on: " + by + "; this board's standings go there");
  }

  // A former coordinator whose successor has not answered within ResendHours of the hand-over
  // sends what it held again: the transfer may have been lost, and taking it twice is harmless.
  void SendTransferAgainIfUnanswered(RunResult& result) {
    const PeerState& p = state_.peers[b_.config.coordinator];
    if (!seat_.last || p.heardArrived >= membership_.handedAt ||
        b_.now - membership_.handedAt < b_.config.resendHours * kHour)
      return;
    Log(b_.files, b_.now,
        "board " + Num(b_.config.coordinator) + " has not answered since the hand-over of " +
            UtcText(membership_.handedAt) + ": what this board held is sent again");
    SendTransfer(result);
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
  int heldSeason_ = 0;                // a member: the month of the national standings held
  std::optional<Calendar> calendar_;  // a member: the coordinator's, as its last answer said
  Registers registers_;               // as the import left them
  bool registersLoaded_ = false;
  const Seat& seat_;
  Membership membership_;  // as loaded under the lock
  bool heldRoster_ = false;  // a member: a roster came from the coordinator
};

}  // namespace

std::string FormatState(const State& s) {
  std::string out = "; talvo national state: never edit while the league runs\n";
  out += "next " + std::to_string(s.next) + "\n";
  for (const auto& [board, p] : s.peers) {
    out += "board " + std::to_string(board);
    for (int64_t v : {static_cast<int64_t>(p.heardSequence), p.heardMade, p.heardArrived,
                      static_cast<int64_t>(p.sentSequence), p.sentAt, int64_t{p.rejected},
                      p.rejectedAt, int64_t{p.heardSeason}, int64_t{p.heardVersion},
                      static_cast<int64_t>(p.ackSequence), int64_t{p.ackSeason}, p.ackMade,
                      p.ackTaken, p.ackHeard, int64_t{p.nameCount}})
      out += " " + std::to_string(v);
    out += " " + (p.sentDigest.empty() ? std::string("-") : p.sentDigest) + "\n";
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
      std::vector<std::string> f;
      for (std::string t; in >> t;) f.push_back(std::move(t));
      // A board written by an older program lacks the last nine (acknowledgements, names, the
      // standings last sent): all or none.
      if (f.size() != 8 && f.size() != 17) return std::nullopt;
      int board = 0;
      PeerState p;
      bool ok = Int(f[0], board) && Int(f[1], p.heardSequence) && Int(f[2], p.heardMade) &&
                Int(f[3], p.heardArrived) && Int(f[4], p.sentSequence) && Int(f[5], p.sentAt) &&
                Int(f[6], p.rejected) && Int(f[7], p.rejectedAt);
      if (f.size() == 17) {
        ok = ok && Int(f[8], p.heardSeason) && Int(f[9], p.heardVersion) &&
             Int(f[10], p.ackSequence) && Int(f[11], p.ackSeason) && Int(f[12], p.ackMade) &&
             Int(f[13], p.ackTaken) && Int(f[14], p.ackHeard) && Int(f[15], p.nameCount);
        p.sentDigest = f[16] == "-" ? "" : f[16];
      }
      if (!ok) return std::nullopt;
      s.peers[board] = p;
      continue;
    } else {
      return std::nullopt;
    }
    std::string extra;
    if (in >> extra) return std::nullopt;
  }
  if (!next) return std::nullopt;
  return s;
}

namespace {

// A notice of the sysop's, under the desk, once the mail can take it.
template <class Make>
Outcome Post(Board& b, const Seat& seat, const Make& make) {
  if (!b.transport) return {Outcome::kSetUp, "no mail transport for this board"};
  if (std::string why = b.transport->Ready(); !why.empty()) return {Outcome::kSetUp, why};
  Board seated{b.files, seat.config, b.transport, b.now};
  Desk d(seated, seat);
  if (const Opened o = d.Open(/*wait=*/true, /*forRun=*/false); !o.why.empty())
    return {o.setUp ? Outcome::kSetUp : Outcome::kFileError, o.why};
  return make(d);
}

// One pass of a run as the seat says; true when what it took or sent changes the seat and the
// run is to go on as the new one.
bool RunSeated(Board& b, const Seat& seat, const std::optional<league::Standings>& own,
               RunResult& result) {
  Desk s(b, seat);
  Opened opened = s.Open(/*wait=*/true, /*forRun=*/true);
  // Nothing can move without the mail's folders: said at once, not found packet by packet.
  if (opened.why.empty() && b.transport)
    if (std::string why = b.transport->Ready(); !why.empty()) opened = {why, true};
  if (!opened.why.empty()) {
    result.problems.push_back(opened.why);
    result.setUp = opened.setUp;
    return false;
  }
  s.SayWhoCoordinates();
  if (b.config.IsCoordinator()) {
    if (own && own->year > 0)
      if (std::string why = s.HoldOwn(*own); !why.empty()) result.problems.push_back(why);
    s.Import(result);
    s.Publish(result);
  } else {
    s.Import(result);
    if (s.reseat) return true;
    if (seat.handedOver) s.SendTransferAgainIfUnanswered(result);
    if (std::string idle = s.WhyNotPosting(); !idle.empty()) {
      result.notes.push_back(idle);
    } else if (own && own->year > 0) {
      if (std::string why = s.PostOwn(*own); !why.empty()) {
        result.problems.push_back(why);
        if (s.busy) ++result.busy;
      } else if (s.posted) {
        ++result.sent;
      }
    }
  }
  return s.reseat && !result.setUp;
}

}  // namespace

RunResult Run(Board& b, const std::optional<league::Standings>& own) {
  RunResult result;
  // What a run takes (a hand-over, what a predecessor held) or sends (the held standings to a
  // successor) may change whom this board follows: the rest of the run is done as that.
  for (int pass = 0; pass < 2; ++pass) {
    const Seat seat = Resolve(b.files, b.config, b.now);
    Board seated{b.files, seat.config, b.transport, b.now};
    if (!RunSeated(seated, seat, own, result)) break;
  }
  for (const std::string& p : result.problems) Log(b.files, b.now, "run: " + p);
  for (const std::string& n : result.notes) Log(b.files, b.now, "run: " + n);
  return result;
}

std::string SessionEnd(Board& b, const league::Standings& own) {
  if (own.year <= 0) return "no league month here yet";
  // A node run as another user than the key's owner cannot sign: the timed event sends.
  if (b.files.Probe(kSecretKeyFile) == platform::Presence::kUnreadable) return {};
  const Seat seat = Resolve(b.files, b.config, b.now);
  Board seated{b.files, seat.config, b.transport, b.now};
  Desk s(seated, seat);
  std::string why = s.Open(/*wait=*/false, /*forRun=*/false).why;
  // A board not in the roster (yet, or any more) sends nothing; the timed event says why.
  if (why.empty())
    why = seat.config.IsCoordinator() ? s.HoldOwn(own)
          : s.WhyNotPosting().empty() ? s.PostOwn(own)
                                      : std::string();
  if (!why.empty()) Log(b.files, b.now, "session end: " + why);
  return why;
}

Outcome SendJoin(Board& b, const JoinRequest& request) {
  const Seat seat = Resolve(b.files, b.config, b.now);
  if (seat.config.IsCoordinator())
    return {Outcome::kRefused,
            "this board coordinates the league: it is in its own roster (national found)"};
  if (!seat.config.coordinatorAddress)
    return {Outcome::kRefused, "NATIONAL.CFG names no CoordinatorAddress="};
  if (seat.config.board != 0 && !seat.membership.left)
    if (const std::optional<NationalBody> held = HeldNational(b.files))
      if (held->roster.Find(seat.config.board))
        return {Outcome::kRefused, "this board is board " + std::to_string(seat.config.board) +
                                       " of the league already"};
  return Post(b, seat, [&request](Desk& d) { return d.PostJoin(request); });
}

Outcome SendLeave(Board& b) {
  const Seat seat = Resolve(b.files, b.config, b.now);
  if (seat.config.IsCoordinator())
    return {Outcome::kRefused,
            "the coordinator does not leave its league: hand it over to another board first "
            "(national handover)"};
  if (seat.config.board == 0 || !seat.config.coordinator || !seat.config.coordinatorAddress)
    return {Outcome::kRefused, "this board is in no league's roster: there is nothing to leave"};
  if (seat.membership.left)
    return {Outcome::kRefused,
            "this board left already: its notice went " + UtcText(seat.membership.left)};
  return Post(b, seat, [](Desk& d) { return d.PostLeave(); });
}

void NationalLog(platform::Files& files, int64_t now, std::string_view line) {
  Log(files, now, line);
}

std::string DropMember(platform::Files& files, Membership& m, const RosterEntry& board,
                       std::string_view how) {
  int dropped = 0;
  if (std::unique_ptr<platform::Files> held = files.Folder(kHeldFolder))
    for (const std::string& name : held->List())
      if (const auto r = RegisterOf(name); r && r->second == board.index && held->Remove(name))
        ++dropped;
  std::erase_if(m.farewells, [&](const Membership::Farewell& f) { return f.index == board.index; });
  m.farewells.push_back({board.index, board.address});
  return "board " + Num(board.index) + " " + board.name + " (" + FormatFtnAddress(board.address) +
         ") " + std::string(how) + ": off the roster, its players out of the standings from now on (" +
         Num(dropped) + (dropped == 1 ? " month's" : " months'") +
         " standings dropped; a settled month keeps them)";
}

std::optional<NationalBody> HeldNational(platform::Files& files) {
  std::unique_ptr<platform::Files> held = files.Folder(kHeldFolder);
  if (!held) return std::nullopt;
  std::optional<std::string> bytes = held->ReadAll(kNationalHeld);
  auto packet = bytes ? Unsealed(*bytes) : std::nullopt;
  if (!packet) return std::nullopt;
  return NationalOf(packet->first, packet->second);
}

std::string Age(int64_t seconds) {
  // A time ahead of this board's clock counts as no age at all.
  if (seconds < 0) seconds = 0;
  // Each unit is kept until two of the next are full, so minutes, hours and days never show fewer
  // than 2: 119 stays "119 seconds", 120 becomes "2 minutes", and 7199 is "119 minutes" because
  // the division rounds down.
  if (seconds < 120) return std::to_string(seconds) + " seconds";
  if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " minutes";
  if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " hours";
  return std::to_string(seconds / 86400) + " days";
}

int SeasonAt(int64_t utc) {
  const std::string t = UtcText(utc);  // mm-dd-yyyy
  return SeasonOf(std::stoi(t.substr(6, 4)), std::stoi(t.substr(0, 2)));
}

std::string SeasonName(int season) { return MonthText(SeasonYear(season), SeasonMonth(season)); }

int64_t AheadAtLeast(const PeerState& p) {
  return p.heardSequence ? std::max<int64_t>(0, p.heardMade - p.heardArrived) : 0;
}

int64_t BehindAtLeast(const PeerState& p) {
  return p.ackSequence ? std::max<int64_t>(0, p.ackMade - p.ackTaken) : 0;
}

std::string RunsAhead(const PeerState& p, int board, int season) {
  const int64_t by = std::max(AheadAtLeast(p), SeasonEnd(season - 1) - p.heardArrived);
  return "board " + Num(board) + "'s clock runs at least " + Age(by) + " ahead of this board's";
}

std::vector<std::pair<int, int>> HeldRegisters(platform::Files& files) {
  std::vector<std::pair<int, int>> out;
  if (std::unique_ptr<platform::Files> held = files.Folder(kHeldFolder))
    for (const std::string& name : held->List())
      if (auto r = RegisterOf(name)) out.push_back(*r);
  return out;
}

}  // namespace national
