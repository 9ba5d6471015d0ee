// What a sysop reads: the league's boards and their mail, and what is wrong with a set-up.
#include <algorithm>

#include "base/text.h"
#include "national/bulletins.h"
#include "national/node.h"
#include "national/packet.h"

namespace national {

namespace {

constexpr int64_t kSilentAfter = 86400;  // a board not heard from for a day is named

// Takes the moment first, then the clock. When at lies after now, as another board's clock can
// make it, the difference passed to Age is negative.
std::string When(int64_t at, int64_t now) { return UtcText(at) + ", " + Age(now - at) + " ago"; }

}  // namespace

// Builds the report from top to bottom and does not stop at a bad file: a state or roster that
// does not read adds a line of its own, and the rest goes on with the default values.
std::string StatusText(platform::Files& files, const Config& config, int64_t now) {
  std::string out;
  State state;
  // Probing first keeps a state file that is absent, which is passed over in silence, apart from
  // one that is there but cannot be read or parsed.
  if (files.Probe(kStateFile) != platform::Presence::kMissing) {
    std::optional<std::string> text = files.ReadAll(kStateFile);
    std::optional<State> s = text ? ParseState(*text) : std::nullopt;
    if (s)
      state = *s;
    else
      out += std::string(kStateFile) + " does not read: the next run starts it afresh\n";
  }
  Roster roster;
  // The coordinator reads its own roster and reports why it cannot. A member has only the roster
  // last sent to it; without one the roster stays empty and the configured address stands in
  // below.
  if (config.IsCoordinator()) {
    std::string why;
    if (auto r = LoadRoster(files, &why))
      roster = *r;
    else
      out += why + "\n";
  } else if (auto held = HeldNational(files)) {
    roster = held->roster;
  }
  out += "league " + std::to_string(config.league) + ", this board " +
         std::to_string(config.board) +
         (config.IsCoordinator() ? " (the coordinator)"
                                 : ", coordinator " + std::to_string(config.coordinator)) +
         "; next sequence " + std::to_string(state.next) + "\n";

  // A member deals with its coordinator alone; the coordinator with every board.
  std::vector<int> peers;
  if (config.IsCoordinator()) {
    for (const RosterEntry& e : roster.boards)
      if (e.index != config.board) peers.push_back(e.index);
  } else {
    peers.push_back(config.coordinator);
  }
  std::vector<int> silent;
  for (int index : peers) {
    // Null for a member that holds no roster, or one without its coordinator. The coordinator's
    // peers come from the roster itself, so they are found.
    const RosterEntry* e = roster.Find(index);
    out += "board " + std::to_string(index);
    if (e)
      out += " " + base::Printable(e->name) + " (" + FormatFtnAddress(e->address) + ", " +
             base::Printable(e->location) + ")";
    else if (!config.IsCoordinator() && config.coordinatorAddress)
      out += " (" + FormatFtnAddress(*config.coordinatorAddress) + "; no roster yet)";
    out += "\n";
    // Looked up with find because a peer may have no record yet; it then gets a default PeerState.
    const auto it = state.peers.find(index);
    const PeerState p = it == state.peers.end() ? PeerState{} : it->second;
    // Sequence 0 stands for nothing taken yet, and such a peer also joins the silent list below.
    if (p.heardSequence)
      out += "  from: sequence " + std::to_string(p.heardSequence) + ", made " +
             When(p.heardMade, now) + "; taken " + UtcText(p.heardArrived) + "\n";
    else
      out += "  from: nothing yet\n";
    if (p.sentSequence)
      out += "  to:   sequence " + std::to_string(p.sentSequence) + ", handed to the mail " +
             When(p.sentAt, now) + "\n";
    else
      out += "  to:   nothing yet\n";
    if (p.rejected)
      out += "  rejected: " + std::to_string(p.rejected) + ", the last " + When(p.rejectedAt, now) +
             " (reasons in " + std::string(kLogFile) + ")\n";
    // By this board's own clock: a board whose clock is wrong is still heard.
    if (!p.heardSequence || now - p.heardArrived > kSilentAfter) silent.push_back(index);
  }
  // Refusals in the name of boards this board does not deal with.
  int strays = 0;
  int64_t strayAt = 0;
  for (const auto& [index, p] : state.peers)
    if (std::find(peers.begin(), peers.end(), index) == peers.end() && p.rejected) {
      // Sums the counts but keeps only the latest time: 4 refusals at 100 under one index and 1 at
      // 300 under another give 5 rejected, the last at 300.
      strays += p.rejected;
      strayAt = std::max(strayAt, p.rejectedAt);
    }
  if (strays)
    out += "from no board of the roster: " + std::to_string(strays) + " rejected, the last " +
           When(strayAt, now) + "\n";
  if (silent.empty()) {
    // An empty silent list has two meanings: no peers to judge, or all of them heard. A member
    // always has one peer, so only a coordinator gets the first text.
    out += peers.empty() ? "no other board in the roster yet\n"
                         : "every board was heard from within a day\n";
  } else {
    out += "not heard from for more than a day:";
    for (int i : silent) out += " " + std::to_string(i);
    out += "\n";
  }
  return out;
}

// Gathers problems instead of stopping at the first. It returns early only where the later checks
// would have no settings to work on. An empty result means nothing was found.
std::vector<std::string> CheckSetUp(platform::Files& files) {
  std::vector<std::string> problems;
  if (!files.FindNoCase(kConfigFile)) {
    problems.push_back("no NATIONAL.CFG in the data folder: this board is in no league");
    return problems;
  }
  ParsedConfig parsed = LoadConfig(files);
  problems = parsed.problems;
  // The keys and the state file are checked before the return for an unusable config, so their
  // problems are listed in the same run.
  LoadedSecret secret = LoadSecretKey(files);
  std::optional<PublicKey> pub = LoadPublicKey(files);
  if (!secret.key) problems.push_back(secret.why);
  if (!pub) problems.push_back("no readable NATIONAL.PUB: make the key pair with keygen");
  // Compared only when both halves were read; a missing half has its own message already.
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
  // The checks below depend on the role, keys and folders the config gives.
  if (!parsed.config) return problems;
  const Config& c = *parsed.config;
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
      // The coordinator's own entry counts too, so a roster with a member holds at least two.
      if (r->boards.size() < 2) problems.push_back("the roster has no member board yet");
      // The index comparison skips a board against itself and names each pair once: 2 and 5 with
      // one key give "2 and 5", not also "5 and 2". Three boards sharing a key give three lines.
      for (const RosterEntry& e : r->boards)
        for (const RosterEntry& o : r->boards)
          if (e.index < o.index && e.key == o.key)
            problems.push_back("boards " + std::to_string(e.index) + " and " +
                               std::to_string(o.index) + " have the same key");
    }
    if (c.coordinatorKey && pub && *c.coordinatorKey != *pub)
      problems.push_back("CoordinatorKey is not this board's NATIONAL.PUB");
  } else {
    // The reverse of the coordinator's test: there the two keys must match, while on a member a
    // match means its own key was put in the coordinator's place.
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
  // Checked for either role. Pointers spare copying the two strings into the list.
  for (const std::string* folder : {&c.transport.inbound, &c.transport.outbound})
    if (!files.IsFolder(*folder)) problems.push_back("no folder " + *folder);
  if (!MakeTransport(c.transport))
    problems.push_back("this build has no mail transport for the Transport= setting");
  return problems;
}

}  // namespace national
