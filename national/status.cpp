// What a sysop reads: the league's boards and their mail, and what is wrong with a set-up.
#include <algorithm>

#include "base/text.h"
#include "national/bulletins.h"
#include "national/node.h"
#include "national/packet.h"

namespace national {

namespace {

constexpr int64_t kSilentAfter = 86400;  // a board not heard from for a day is named
constexpr int64_t kClockOff = 3600;      // a clock further off than this is named

std::string When(int64_t at, int64_t now) { return UtcText(at) + ", " + Age(now - at) + " ago"; }

std::string SeasonName(int season) { return MonthText(SeasonYear(season), SeasonMonth(season)); }

std::string Seq(uint64_t s) { return std::to_string(s); }

// The "to:" lines: this board's newest packet for the board, and that board's word on it.
std::string ToLine(const PeerState& p, int64_t now, bool coordinator, bool acknowledges,
                   int resendHours) {
  if (!p.sentSequence) return "  to:   nothing yet\n";
  std::string out = "  to:   sequence " + Seq(p.sentSequence) + ", made and handed to the mail " +
                    When(p.sentAt, now) + "\n        ";
  const std::string there = coordinator ? "there" : "by the coordinator";
  const std::string taken = UtcText(p.ackTaken) + " (its clock), acknowledged " + UtcText(p.ackHeard);
  if (p.ackSequence >= p.sentSequence)
    return out + "taken " + there + " " + taken + "\n";
  if (!acknowledges)
    return out + (coordinator ? "that board" : "the coordinator") +
           " runs an older talvo, which acknowledges nothing\n";
  // The coordinator answers at every run: the member's word is on an earlier answer.
  if (coordinator)
    return out + (p.ackSequence ? "the newest taken there: sequence " + Seq(p.ackSequence) + ", " + taken
                                : std::string("not yet taken there")) +
           "\n";
  out += "sent, not yet taken; sent again from " + UtcText(p.sentAt + resendHours * 3600LL);
  if (p.ackSequence)
    out += " (the newest taken: sequence " + Seq(p.ackSequence) + ", " + UtcText(p.ackTaken) +
           " by its clock)";
  return out + "\n";
}

}  // namespace

std::string StatusText(platform::Files& files, const Config& config, int64_t now) {
  std::string out;
  State state;
  if (files.Probe(kStateFile) != platform::Presence::kMissing) {
    std::optional<std::string> text = files.ReadAll(kStateFile);
    std::optional<State> s = text ? ParseState(*text) : std::nullopt;
    if (s)
      state = *s;
    else
      out += std::string(kStateFile) + " does not read: the next run starts it afresh\n";
  }
  const bool coordinator = config.IsCoordinator();
  Roster roster;
  std::optional<NationalBody> held = HeldNational(files);
  if (coordinator) {
    std::string why;
    if (auto r = LoadRoster(files, &why))
      roster = *r;
    else
      out += why + "\n";
  } else if (held) {
    roster = held->roster;
  }
  out += "league " + std::to_string(config.league) + ", this board " +
         std::to_string(config.board) +
         (coordinator ? " (the coordinator)" : ", coordinator " + std::to_string(config.coordinator)) +
         "; next sequence " + std::to_string(state.next) + "\n";

  // A member deals with its coordinator alone; the coordinator with every board.
  std::vector<int> peers;
  if (coordinator) {
    for (const RosterEntry& e : roster.boards)
      if (e.index != config.board) peers.push_back(e.index);
  } else {
    peers.push_back(config.coordinator);
  }
  // The coordinator's registers for a month its clock has not reached.
  std::vector<std::pair<int, int>> ahead;
  if (coordinator)
    for (const auto& [season, board] : HeldRegisters(files))
      if (season > SeasonAt(now)) ahead.emplace_back(season, board);

  std::vector<int> silent;
  for (int index : peers) {
    const RosterEntry* e = roster.Find(index);
    out += "board " + std::to_string(index);
    if (e)
      out += " " + base::Printable(e->name) + " (" + FormatFtnAddress(e->address) + ", " +
             base::Printable(e->location) + ")";
    else if (!coordinator && config.coordinatorAddress)
      out += " (" + FormatFtnAddress(*config.coordinatorAddress) + "; no roster yet)";
    out += "\n";
    const auto it = state.peers.find(index);
    const PeerState p = it == state.peers.end() ? PeerState{} : it->second;
    if (p.heardSequence)
      out += "  from: sequence " + Seq(p.heardSequence) +
             (p.heardSeason ? " (" + SeasonName(p.heardSeason) + ")" : "") + ", made " +
             When(p.heardMade, now) + " (its clock); taken here " + UtcText(p.heardArrived) + "\n";
    else
      out += "  from: nothing yet\n";
    out += ToLine(p, now, coordinator, p.heardVersion != 1, config.resendHours);
    // The coordinator's calendar is the league's: on a member it is this board's clock that is off.
    if (const int64_t by = AheadAtLeast(p); by > kClockOff)
      out += coordinator ? "  clock: board " + std::to_string(index) + "'s runs at least " +
                               Age(by) + " ahead of this board's\n"
                         : "  clock: this board's runs at least " + Age(by) +
                               " behind the coordinator's\n";
    if (const int64_t by = BehindAtLeast(p); by > kClockOff)
      out += coordinator ? "  clock: board " + std::to_string(index) + "'s runs at least " +
                               Age(by) + " behind this board's\n"
                         : "  clock: this board's runs at least " + Age(by) +
                               " ahead of the coordinator's\n";
    for (const auto& [season, board] : ahead)
      if (board == index)
        out += "  held: its standings for " + SeasonName(season) +
               ", shown once that month begins here (" + RunsAhead(p, index, season) + ")\n";
    if (p.rejected)
      out += "  rejected: " + std::to_string(p.rejected) + ", the last " + When(p.rejectedAt, now) +
             " (reasons in " + std::string(kLogFile) + ")\n";
    // By this board's own clock: a board whose clock is wrong is still heard.
    if (!p.heardSequence || now - p.heardArrived > kSilentAfter) silent.push_back(index);
  }
  // A member: what the coordinator's newest answer says it took of every board.
  if (!coordinator && held && !held->extras.acks.empty()) {
    out += "the coordinator's word on every board, as of " + UtcText(held->standings.made) + ":\n";
    for (const RosterEntry& e : roster.boards) {
      if (e.index == config.coordinator) continue;
      const auto a = std::find_if(held->extras.acks.begin(), held->extras.acks.end(),
                                  [&](const Ack& k) { return k.board == e.index; });
      out += "  board " + std::to_string(e.index) + " " + base::Printable(e.name) +
             (e.index == config.board ? " (this board)" : "") + ": ";
      if (a == held->extras.acks.end())
        out += "nothing taken yet\n";
      else
        out += "sequence " + Seq(a->sequence) + " (" + SeasonName(a->season) + ") made " +
               UtcText(a->made) + " (its clock), taken " + UtcText(a->taken) + "\n";
    }
  }
  // Refusals in the name of boards this board does not deal with.
  int strays = 0;
  int64_t strayAt = 0;
  for (const auto& [index, p] : state.peers)
    if (std::find(peers.begin(), peers.end(), index) == peers.end() && p.rejected) {
      strays += p.rejected;
      strayAt = std::max(strayAt, p.rejectedAt);
    }
  if (strays)
    out += "from no board of the roster: " + std::to_string(strays) + " rejected, the last " +
           When(strayAt, now) + "\n";
  if (silent.empty()) {
    out += peers.empty() ? "no other board in the roster yet\n"
                         : "every board was heard from within a day\n";
  } else {
    out += "not heard from for more than a day:";
    for (int i : silent) out += " " + std::to_string(i);
    out += "\n";
  }
  return out;
}

std::vector<std::string> CheckSetUp(platform::Files& files) {
  std::vector<std::string> problems;
  if (!files.FindNoCase(kConfigFile)) {
    problems.push_back("no NATIONAL.CFG in the data folder: this board is in no league");
    return problems;
  }
  ParsedConfig parsed = LoadConfig(files);
  problems = parsed.problems;
  LoadedSecret secret = LoadSecretKey(files);
  std::optional<PublicKey> pub = LoadPublicKey(files);
  if (!secret.key) problems.push_back(secret.why);
  if (!pub) problems.push_back("no readable NATIONAL.PUB: make the key pair with keygen");
  if (secret.key && pub && PublicOf(*secret.key) != *pub)
    problems.push_back("NATIONAL.PUB is not the public half of NATIONAL.KEY");
  if (files.Probe(kStateFile) != platform::Presence::kMissing) {
    std::optional<std::string> text = files.ReadAll(kStateFile);
    if (!text || !ParseState(*text))
      problems.push_back(
          std::string(kStateFile) +
          " does not read; the next run starts it afresh (the counts of the status are lost, "
          "no sequence comes twice)");
  }
  if (!parsed.config) return problems;
  const Config& c = *parsed.config;
  // Where the run's mail goes.
  std::vector<FtnAddress> to;
  if (c.IsCoordinator()) {
    std::string why;
    std::optional<Roster> r = LoadRoster(files, &why);
    if (!r) {
      problems.push_back(why);
    } else {
      const RosterEntry* self = r->Find(c.board);
      if (!self)
        problems.push_back("the roster lacks this board (" + std::to_string(c.board) +
                           "): add it with talvo-sysop national add");
      else if (pub && self->key != *pub)
        problems.push_back("the roster's key for this board is not NATIONAL.PUB");
      if (r->boards.size() < 2) problems.push_back("the roster has no member board yet");
      for (const RosterEntry& e : r->boards) {
        if (e.index != c.board) to.push_back(e.address);
        for (const RosterEntry& o : r->boards)
          if (e.index < o.index && e.key == o.key)
            problems.push_back("boards " + std::to_string(e.index) + " and " +
                               std::to_string(o.index) + " have the same key");
      }
    }
    if (c.coordinatorKey && pub && *c.coordinatorKey != *pub)
      problems.push_back("CoordinatorKey is not this board's NATIONAL.PUB");
  } else {
    if (c.coordinatorAddress) to.push_back(*c.coordinatorAddress);
    if (c.coordinatorKey && pub && *c.coordinatorKey == *pub)
      problems.push_back(
          "CoordinatorKey is this board's own key: copy the coordinator's "
          "NATIONAL.PUB key line");
    // The roster as the coordinator last sent it: the usual cause of refused standings.
    if (auto held = HeldNational(files)) {
      const RosterEntry* self = held->roster.Find(c.board);
      if (!self)
        problems.push_back("the coordinator's roster lacks this board (" + std::to_string(c.board) +
                           "): ask the coordinator to add it");
      else if (pub && self->key != *pub)
        problems.push_back(
            "the coordinator's roster holds another key for this board: send "
            "the coordinator the second line of NATIONAL.PUB");
    }
  }
  // What the run will do with the mail's folders, tried.
  const std::unique_ptr<Transport> transport = MakeTransport(c.transport, files);
  for (std::string& p : transport->Check(
           to, [](std::string_view n) { return ParsePacketName(n).has_value(); }))
    problems.push_back(std::move(p));
  return problems;
}

}  // namespace national
