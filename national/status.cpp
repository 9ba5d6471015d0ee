// What a sysop reads: the league's boards and their mail, and what is wrong with a set-up.
#include <algorithm>

#include "base/text.h"
#include "national/bulletins.h"
#include "national/membership.h"
#include "national/node.h"
#include "national/packet.h"

namespace national {

namespace {

// The test is strict: a board heard exactly 86400 seconds ago still counts as heard, one second
// more puts it on the list at the end of the status.
constexpr int64_t kSilentAfter = 86400;  // a board not heard from for a day is named
// Strict as well: 3600 seconds off says nothing, 3601 gets a clock line. The same limit serves
// clocks that run ahead and clocks that run behind.
constexpr int64_t kClockOff = 3600;      // a clock further off than this is named

// Takes the moment first and the present second. The span given to Age is now - at, so a moment
// still to come must not be passed here; Coordination turns the subtraction round for those.
std::string When(int64_t at, int64_t now) { return UtcText(at) + ", " + Age(now - at) + " ago"; }

std::string Seq(uint64_t s) { return std::to_string(s); }

// The "to:" lines: this board's newest packet for the board, and that board's word on it.
std::string ToLine(const PeerState& p, int64_t now, bool coordinator, bool acknowledges,
                   int resendHours) {
  // Sequence 0 stands for no packet sent. Past this line sentSequence is at least 1, which the
  // comparison with ackSequence below relies on.
  if (!p.sentSequence) return "  to:   nothing yet\n";
  // Ends in a line break and eight spaces, so whichever return follows sets its verdict under the
  // text after "to:" and has to close the line itself.
  std::string out = "  to:   sequence " + Seq(p.sentSequence) + ", made and handed to the mail " +
                    When(p.sentAt, now) + "\n        ";
  const std::string there = coordinator ? "there" : "by the coordinator";
  // Built before it is known that there is an acknowledgement. The branches that print it require
  // a nonzero ackSequence, so the zero times of a peer that acknowledged nothing do not show.
  const std::string taken = UtcText(p.ackTaken) + " (its clock), acknowledged " + UtcText(p.ackHeard);
  // At least, not equal: the peer's word may name a later sequence than the one noted here. With 8
  // sent and 8 acknowledged the packet is taken; with 8 sent and 7 acknowledged the lines below
  // explain what is known.
  if (p.ackSequence >= p.sentSequence)
    return out + "taken " + there + " " + taken + "\n";
  // Comes after the test above, so an acknowledgement already on record wins over what the peer's
  // version suggests.
  if (!acknowledges)
    return out + (coordinator ? "that board" : "the coordinator") +
           " runs an older talvo, which acknowledges nothing\n";
  // The coordinator answers at every run: the member's word is on an earlier answer.
  if (coordinator)
    return out + (p.ackSequence ? "the newest taken there: sequence " + Seq(p.ackSequence) + ", " + taken
                                : std::string("not yet taken there")) +
           "\n";
  // Reached on a member alone, as the coordinator returned above. The LL makes the product 64 bits
  // wide before it is added to the time: 24 hours add 86400 seconds to sentAt.
  out += "sent, not yet taken; sent again from " + UtcText(p.sentAt + resendHours * 3600LL);
  if (p.ackSequence)
    out += " (the newest taken: sequence " + Seq(p.ackSequence) + ", " + UtcText(p.ackTaken) +
           " by its clock)";
  return out + "\n";
}

// An index the roster lacks gives just "board N", so callers may pass one before a roster has
// come.
std::string Board(int index, const Roster& roster) {
  std::string out = "board " + std::to_string(index);
  if (const RosterEntry* e = roster.Find(index))
    out += " " + base::Printable(e->name) + " (" + FormatFtnAddress(e->address) + ")";
  return out;
}

// Who coordinates, and the hand-overs: what changed and what is to come.
std::string Coordination(const Seat& seat, const Roster& roster, int64_t now) {
  const Config& c = seat.config;
  std::string out;
  if (!c.IsCoordinator() && c.coordinator)
    out += "coordinator: " + Board(c.coordinator, roster) +
           (c.coordinatorFingerprint ? ", key fingerprint " + *c.coordinatorFingerprint : "") + "\n";
  else if (!c.IsCoordinator())
    out += "coordinator: not heard from yet" +
           (c.coordinatorAddress ? " (" + FormatFtnAddress(*c.coordinatorAddress) + ")" : "") +
           (c.coordinatorFingerprint ? ", key fingerprint " + *c.coordinatorFingerprint : "") + "\n";
  // Names a board from this board's side, so the hand-over lines below read properly on the giving
  // board, the receiving one and the ones looking on.
  auto who = [&](int index) {
    return index == c.board ? std::string("this board") : Board(index, roster);
  };
  // At most one of these three lines appears, and a hand-over in progress goes before one that is
  // done. Both flags are taken as a promise that seat.last is set: it is dereferenced without a
  // test, so whoever sets a flag must set last too.
  if (seat.handingOver) {
    const Handover& h = *seat.last;
    out += "hand-over: " + who(h.to) + " coordinates from " + UtcText(h.effective) +
           "; the next run sends it what this board holds, and this board is a member after it\n";
  } else if (seat.awaitingTransfer) {
    // The parts on record count just when tookMade matches this hand-over's signing time; parts of
    // another one are not its progress. With a match, 2 parts in and a total of 5 it reads "2 of 5
    // parts came"; without one, "0 of its parts came".
    const Handover& h = *seat.last;
    out += "hand-over: this board coordinates from " + UtcText(h.effective) + ", as " +
           who(h.from) + " signed it " + UtcText(h.made) + ", once what that board held has come (" +
           std::to_string(seat.membership.tookMade == h.made ? seat.membership.tookParts.size() : 0) +
           " of " + (seat.membership.tookMade == h.made && seat.membership.parts
                         ? std::to_string(seat.membership.parts)
                         : std::string("its")) +
           " parts came)\n";
  } else if (seat.last) {
    const Handover& h = *seat.last;
    out += "hand-over: " + who(h.to) +  " coordinates" +
           " since " + UtcText(h.effective) + ", as " + who(h.from) + " handed the league over (" +
           "signed " + UtcText(h.made) + ")\n";
  }
  // Stands apart from the chain above, so a coming hand-over is told as well as the last one. The
  // time left is effective - now, the reverse of what When does.
  if (seat.pending) {
    const Handover& h = *seat.pending;
    out += "hand-over: " + who(h.to) + " (key fingerprint " + Fingerprint(h.toKey) +
           ") coordinates from " + UtcText(h.effective) + ", in " + Age(h.effective - now) +
           ", as " + who(h.from) + " signed it " + UtcText(h.made) + "\n";
  }
  return out;
}

// The roster as this board has it: every board, where it is, and when it was last heard.
std::string RosterLines(const Seat& seat, const Roster& roster, const State& state,
                        const std::optional<NationalBody>& held, int64_t now) {
  const Config& c = seat.config;
  // Besides giving the message, this return is what lets a member dereference held a few lines
  // down. The coordinator goes on without it, since its roster does not come from a packet.
  if (!c.IsCoordinator() && !held) return "the roster: none came yet\n";
  std::string out = "the roster: " + std::to_string(roster.boards.size()) +
                    (roster.boards.size() == 1 ? " board" : " boards");
  if (!c.IsCoordinator()) out += ", as the coordinator signed it " + UtcText(held->standings.made);
  out += "\n";
  for (const RosterEntry& e : roster.boards) {
    out += "  board " + std::to_string(e.index) + " " + base::Printable(e.name) + ", " +
           base::Printable(e.location) + ", " + FormatFtnAddress(e.address) + ": ";
    // Zero ends as "never heard". This board's own record comes first; on a member the
    // coordinator's acknowledgement then replaces it for the other boards, and that time is by the
    // coordinator's clock.
    int64_t heard = 0;
    if (const auto it = state.peers.find(e.index); it != state.peers.end())
      heard = it->second.heardArrived;
    // A member hears only its coordinator; of the others the coordinator's word says.
    if (!c.IsCoordinator() && e.index != c.coordinator && held)
      for (const Ack& a : held->extras.acks)
        if (a.board == e.index) heard = a.taken;
    if (e.index == c.board)
      out += "this board" + std::string(c.IsCoordinator() ? ", the coordinator" : "");
    else
      out += std::string(e.index == c.coordinator ? "the coordinator, " : "") +
             (heard ? "last heard " + When(heard, now) : std::string("never heard"));
    out += "\n";
  }
  return out;
}

// This board's own part: its key, whether it asked to join, whether it left.
std::string OwnLines(const Seat& seat, const Roster& roster, bool heldRoster) {
  const Config& c = seat.config;
  const Membership& m = seat.membership;
  std::string out;
  if (seat.self) out += "this board's key fingerprint: " + Fingerprint(*seat.self) + "\n";
  // Tested first, so a board that has left is not also told how to join. Being absent from the
  // roster proves the removal only if a roster is held: an empty one lacks the board too.
  if (m.left) {
    out += "this board left the league: its notice went " + UtcText(m.left) +
           (heldRoster && !roster.Find(c.board)
                ? "; the coordinator took it off the roster\n"
                : "; the coordinator takes it off the roster at its next run\n");
  } else if (c.board == 0) {
    // Index 0 means no place in the roster. The time of the request tells a board that waits for
    // approval from one that has yet to ask.
    out += m.joined ? "not in the roster yet: the request to join went " + UtcText(m.joined) +
                          "; the coordinator's sysop approves it after comparing this board's "
                          "key fingerprint\n"
                    : "not in the roster: talvo-sysop national join asks the coordinator\n";
  } else if (!c.IsCoordinator() && heldRoster && !roster.Find(c.board)) {
    out += "not in the coordinator's roster: it took this board off, or never had it\n";
  }
  return out;
}

// The coordinator: the requests to join its sysop has still to approve or refuse.
std::string RequestLines(platform::Files& files) {
  const Membership m = LoadMembership(files);
  if (m.requests.empty()) return "requests to join: none\n";
  std::string out = "requests to join: " + std::to_string(m.requests.size()) +
                    " (national approve N or refuse N, once the board's sysop has read you its "
                    "key fingerprint)\n";
  // The name and town were written by another board's sysop, so they go through Printable before
  // they reach the screen. The number is the one that approve and refuse take.
  for (const Request& r : m.requests)
    out += "  request " + std::to_string(r.number) + ": " + base::Printable(r.name) + ", " +
           base::Printable(r.town) + ", " + FormatFtnAddress(r.address) + ", came " +
           UtcText(r.arrived) + "; key fingerprint " + Fingerprint(r.key) + "\n";
  return out;
}

}  // namespace

// Gathers the state, the roster and the peers first, then writes from the league down to the
// single boards. A state or roster file that does not read costs a line of its own and the report
// goes on with empty values.
std::string StatusText(platform::Files& files, const Config& parsed, int64_t now) {
  // From here on the resolved configuration counts, not the parsed one: who coordinates is read
  // from the seat throughout.
  const Seat seat = Resolve(files, parsed, now);
  const Config& config = seat.config;
  std::string out;
  State state;
  // Asking whether the file is there tells a board that has not run yet, which gets the defaults
  // in silence, from a file that is there but cannot be read or parsed, which gets a line.
  if (files.Probe(kStateFile) != platform::Presence::kMissing) {
    std::optional<std::string> text = files.ReadAll(kStateFile);
    std::optional<State> s = text ? ParseState(*text) : std::nullopt;
    if (s)
      state = *s;
    else
      out += std::string(kStateFile) + " does not read: the next run starts it afresh\n";
  }
  const bool coordinator = config.IsCoordinator();
  // Stays empty when nothing loads. Lookups then find nothing, and boards are shown by number
  // alone.
  Roster roster;
  // Loaded on the coordinator too, but not used there: its roster comes from its own file, and the
  // lines drawn from held are for members.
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
         (config.board ? std::to_string(config.board) : std::string("(not in the roster)")) +
         (coordinator ? " (the coordinator)"
                      : ", coordinator " + (config.coordinator ? std::to_string(config.coordinator)
                                                               : std::string("not known yet"))) +
         "; next sequence " + std::to_string(state.next) + "\n";
  out += Coordination(seat, roster, now);
  // The coordinator passes false even if it holds a national packet, so the wording about being
  // off the coordinator's roster is kept for members.
  out += OwnLines(seat, roster, !coordinator && held.has_value());
  out += RosterLines(seat, roster, state, held, now);
  if (coordinator) out += RequestLines(files);

  // A member deals with its coordinator alone; the coordinator with every board.
  std::vector<int> peers;
  if (coordinator) {
    for (const RosterEntry& e : roster.boards)
      if (e.index != config.board) peers.push_back(e.index);
  } else if (config.coordinator) {
    // With the coordinator still unknown, index 0, the list stays empty and no board blocks are
    // written.
    peers.push_back(config.coordinator);
  }
  // The coordinator's registers for a month its clock has not reached.
  std::vector<std::pair<int, int>> ahead;
  if (coordinator)
    for (const auto& [season, board] : HeldRegisters(files))
      if (season > SeasonAt(now)) ahead.emplace_back(season, board);

  // Filled while the boards are written and printed at the very end, in the order of peers.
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
    // A board with no record gets an empty one, so it goes through the same lines as the others,
    // reads "nothing yet" both ways and lands on the silent list.
    const PeerState p = it == state.peers.end() ? PeerState{} : it->second;
    if (p.heardSequence)
      out += "  from: sequence " + Seq(p.heardSequence) +
             (p.heardSeason ? " (" + SeasonName(p.heardSeason) + ")" : "") + ", made " +
             When(p.heardMade, now) + " (its clock); taken here " + UtcText(p.heardArrived) + "\n";
    else
      out += "  from: nothing yet\n";
    // Version 1 alone is taken as unable to acknowledge. A peer with another value on record is
    // treated as one whose word may still come.
    out += ToLine(p, now, coordinator, p.heardVersion != 1, config.resendHours);
    // The coordinator's calendar is the league's: on a member it is this board's clock that is off.
    if (const int64_t by = AheadAtLeast(p); by > kClockOff)
      out += coordinator ? "  clock: board " + std::to_string(index) + "'s runs at least " +
                               Age(by) + " ahead of this board's\n"
                         : "  clock: this board's runs at least " + Age(by) +
                               " behind the coordinator's\n";
    // The mirror of the test above. A member swaps the words because it measures against the
    // coordinator: if that clock is 7200 seconds behind, the member is told its own runs ahead.
    if (const int64_t by = BehindAtLeast(p); by > kClockOff)
      out += coordinator ? "  clock: board " + std::to_string(index) + "'s runs at least " +
                               Age(by) + " behind this board's\n"
                         : "  clock: this board's runs at least " + Age(by) +
                               " ahead of the coordinator's\n";
    // On a member the list is empty, so this writes nothing. On the coordinator a board may get
    // several lines, one for each season held too early.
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
      // A board without an entry has had nothing taken. Of the times printed below, made is by
      // that board's clock and taken is by the coordinator's.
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
  // Adds up the refusals on record under indexes outside peers. With 2 for board 7 and 3 for board
  // 9, neither of them a peer, it says 5 rejected and gives the later of the two times.
  for (const auto& [index, p] : state.peers)
    if (std::find(peers.begin(), peers.end(), index) == peers.end() && p.rejected) {
      strays += p.rejected;
      strayAt = std::max(strayAt, p.rejectedAt);
    }
  if (strays)
    out += "from no board of the roster: " + std::to_string(strays) + " rejected, the last " +
           When(strayAt, now) + "\n";
  if (silent.empty()) {
    // An empty silent list has two causes, and with no peers at all "every board was heard from"
    // would mislead.
    out += peers.empty() ? "no other board in the roster yet\n"
                         : "every board was heard from within a day\n";
  } else {
    out += "not heard from for more than a day:";
    for (int i : silent) out += " " + std::to_string(i);
    out += "\n";
  }
  return out;
}

// Collects as many problems as it can in one go. It returns early just where the later checks have
// nothing to work on: no configuration file, or one that gives no configuration.
std::vector<std::string> CheckSetUp(platform::Files& files, int64_t now) {
  std::vector<std::string> problems;
  if (!files.FindNoCase(kConfigFile)) {
    problems.push_back("no NATIONAL.CFG in the data folder: this board is in no league");
    return problems;
  }
  ParsedConfig parsed = LoadConfig(files);
  // An assignment, which drops whatever the list held, so it has to stay ahead of the checks that
  // append.
  problems = parsed.problems;
  LoadedSecret secret = LoadSecretKey(files);
  std::optional<PublicKey> pub = LoadPublicKey(files);
  if (!secret.key) problems.push_back(secret.why);
  if (!pub) problems.push_back("no readable NATIONAL.PUB: make the key pair with keygen");
  // Compared when both halves loaded; a missing half has been named already. The public key is
  // worked out from the secret one, so a pair mixed from two runs of keygen shows up here.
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
  // Waits until here so that trouble with the keys and the state file is told even when the
  // configuration is unusable.
  if (!parsed.config) return problems;
  const Seat seat = Resolve(files, *parsed.config, now);
  // The role, index and transport come from the resolved seat, while the key and fingerprint
  // checks below look at parsed.config, which is what the sysop wrote.
  const Config& c = seat.config;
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
        problems.push_back(r->boards.empty()
                               ? "the roster is empty: talvo-sysop national found puts this "
                                 "board in it"
                               : "the roster lacks this board (" + std::to_string(c.board) +
                                     "): add it with talvo-sysop national add");
      else if (pub && self->key != *pub)
        problems.push_back("the roster's key for this board is not NATIONAL.PUB");
      // The coordinator is itself an entry, so one board in the roster means no members.
      if (r->boards.size() < 2) problems.push_back("the roster has no member board yet");
      for (const RosterEntry& e : r->boards) {
        if (e.index != c.board) to.push_back(e.address);
        // Comparing the indexes keeps a board from matching itself and names a pair once: if 2 and
        // 5 share a key, 2 with 5 is reported and 5 with 2 is passed over.
        for (const RosterEntry& o : r->boards)
          if (e.index < o.index && e.key == o.key)
            problems.push_back("boards " + std::to_string(e.index) + " and " +
                               std::to_string(o.index) + " have the same key");
      }
    }
    if (parsed.config->coordinatorKey && pub && *parsed.config->coordinatorKey != *pub)
      problems.push_back("CoordinatorKey is not this board's NATIONAL.PUB");
  } else {
    if (c.coordinatorAddress) to.push_back(*c.coordinatorAddress);
    // The key is tested before the fingerprint and the two are alternatives, so a sysop who filled
    // in both from this board's own key reads one problem.
    if (parsed.config->coordinatorKey && pub && *parsed.config->coordinatorKey == *pub)
      problems.push_back(
          "CoordinatorKey is this board's own key: copy the coordinator's "
          "NATIONAL.PUB key line");
    else if (parsed.config->coordinatorFingerprint && pub &&
             *parsed.config->coordinatorFingerprint == Fingerprint(*pub))
      problems.push_back(
          "CoordinatorFingerprint is this board's own key's: write the coordinator's, as its "
          "sysop reads it to you");
    // The roster as the coordinator last sent it: the usual cause of refused standings.
    if (auto held = HeldNational(files); held && c.board) {
      // Looked up when this board has an index; a board still waiting to join is not expected in
      // the roster. A different key there means the coordinator knows this board by a key it no
      // longer signs with.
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
  // Goes beyond looking: the check writes a probe file into the outbound and its staging folder
  // and removes it. The addresses matter to the binkd transport, which tests whether mail for them
  // has a place; the folder transport ignores them. The filter limits the reading test in the
  // inbound to files named like packets.
  for (std::string& p : transport->Check(
           to, [](std::string_view n) { return ParsePacketName(n).has_value(); }))
    problems.push_back(std::move(p));
  return problems;
}

}  // namespace national
