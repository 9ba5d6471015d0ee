// Boards joining, leaving and the coordinator handing over, by signed packets on the league's
// mail: the requests the coordinator keeps until its sysop approves or refuses them, what a
// board knows of its own membership, the hand-overs it checked, and from all of that who
// coordinates the league as this board knows it now. No request changes the roster by itself:
// only the coordinator's sysop does, by approve.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "national/config.h"
#include "national/keys.h"
#include "national/roster.h"
#include "national/sections.h"
#include "platform/files.h"

namespace national {

inline constexpr std::string_view kMembershipFile = "NATMEMB.TXT";
inline constexpr std::string_view kHandoversHeld = "HANDOVER.HLD";  // in NATHELD
// Requests kept at once, and looked at from one address a day: a flood from one address, or
// from many, fills neither the disk nor the sysop's list.
inline constexpr int kMostPending = 20;
inline constexpr int kRequestsPerDay = 3;
// A request nobody approved or refused in this time goes.
inline constexpr int64_t kRequestKept = 30 * 86400;

// A request to join, as the coordinator keeps it.
struct Request {
  int number = 0;  // for approve N and refuse N: never given twice
  int64_t arrived = 0;
  uint64_t sequence = 0;
  FtnAddress address;
  PublicKey key{};
  std::string name, town;  // CP437, checked by RosterTextProblem
  bool operator==(const Request&) const = default;
};

// NATMEMB.TXT: what a board keeps of the league's membership besides the roster.
struct Membership {
  int nextRequest = 1;
  std::vector<Request> requests;
  // The requests looked at from one address since a moment (a day at most).
  struct Asked {
    FtnAddress address;
    int count = 0;
    int64_t since = 0;
    bool operator==(const Asked&) const = default;
  };
  std::vector<Asked> asked;
  // A key's requests and notices up to a sequence were dealt with: a copy that comes again
  // (a replay, the mail's duplicate) changes nothing.
  struct Spent {
    PublicKey key{};
    uint64_t sequence = 0;
    int64_t at = 0;
    bool operator==(const Spent&) const = default;
  };
  std::vector<Spent> spent;
  // Boards taken off the roster that are owed one last answer, so they learn it.
  struct Farewell {
    int index = 0;
    FtnAddress address;
    bool operator==(const Farewell&) const = default;
  };
  std::vector<Farewell> farewells;
  int64_t joined = 0;  // this board sent a request to join
  int64_t left = 0;    // this board sent its notice of leaving
  // A coordinator that handed over: the hand-over (its moment made) whose held standings went
  // to the successor, and when.
  int64_t handedMade = 0, handedAt = 0;
  std::vector<std::string> handedNames;  // its packets' names: never withdrawn by a later post
  // A successor: the hand-over whose held standings it took, the parts of them taken, of how many.
  int64_t tookMade = 0;
  std::vector<int> tookParts;
  int parts = 0;
  int coordinator = 0;  // the coordinator the last run dealt with, to say a change once
  bool operator==(const Membership&) const = default;
  bool TookAll() const { return parts > 0 && static_cast<int>(tookParts.size()) >= parts; }
};

std::string FormatMembership(const Membership& m);
std::optional<Membership> ParseMembership(std::string_view text);
// NATMEMB.TXT of the data folder; a missing one is empty, a damaged one too (why says so).
Membership LoadMembership(platform::Files& files, std::string* why = nullptr);
bool SaveMembership(platform::Files& files, const Membership& m);

// ---- hand-overs ----
Handover SignHandover(Handover h, const SecretKey& key);
// Signed by the key it names as the one handing over (whether that key is trusted is the
// follower's to say).
bool HandoverSigned(const Handover& h);
// The hand-overs a board keeps (NATHELD/HANDOVER.HLD), oldest first.
std::vector<Handover> LoadHandovers(platform::Files& files);
bool SaveHandovers(platform::Files& files, const std::vector<Handover>& all);
// Adds to kept what more has that kept lacks and that is signed; true when any was new.
bool MergeHandovers(std::vector<Handover>& kept, const std::vector<Handover>& more, int league);

// The coordinator a board follows: its index (0: not told yet), its key or the key's
// fingerprint, and its address.
struct Trust {
  int index = 0;
  std::optional<PublicKey> key;
  std::optional<std::string> fingerprint;
  std::optional<FtnAddress> address;
  bool Accepts(const PublicKey& k) const {
    return key ? *key == k : fingerprint && Fingerprint(k) == *fingerprint;
  }
};
// From trust, the hand-overs its coordinator signed, one after the other, whose moment has come
// by now: who coordinates at the end, the last hand-over taken and the coordinator before it,
// and the first one signed whose moment is still to come.
struct Followed {
  Trust trust;
  std::optional<Handover> last;
  Trust before;  // the coordinator that signed last
  std::optional<Handover> pending;
};
Followed FollowHandovers(const Trust& trust, const std::vector<Handover>& chain, int league,
                         int64_t now);

// Who this board is in the league now and who coordinates it.
struct Seat {
  // NATIONAL.CFG with what the league taught filled in: this board's index (the roster's entry
  // of its key), the coordinator's index, key and address (the coordinator's signed answers, the
  // hand-overs in effect). A run, a session's end and the tool's commands use this.
  Config config;
  std::optional<PublicKey> self;  // NATIONAL.PUB
  std::vector<Handover> chain;    // as kept
  std::optional<Handover> last;   // the newest hand-over in effect here
  std::optional<Handover> pending;
  // This board handed the league over, and its successor has not been sent the held standings
  // yet: it coordinates until its next run has sent them.
  bool handingOver = false;
  // This board is the successor and the held standings have not all come: it follows the board
  // that handed over until they have (the members' standings wait in the inbound meanwhile).
  bool awaitingTransfer = false;
  bool handedOver = false;  // this board coordinated and handed over: a member now
  Membership membership;
  std::string why;  // a file that did not read (NATMEMB.TXT), for the log
};
Seat Resolve(platform::Files& files, const Config& config, int64_t now);

// ---- the coordinator's view of a request that came ----
struct JoinOutcome {
  enum Kind {
    kPending,    // kept as a new request: number
    kRenewed,    // the same board asked again (a newer sequence): request number updated
    kDuplicate,  // the very request kept, come again: nothing changed
    kRefused,    // why: moved aside, as any packet refused
    kLimited,    // more from that address today than are looked at: removed, counted
  };
  Kind kind = kPending;
  int number = 0;
  std::string why;
};
// Under NATIONAL.LCK, with the membership loaded there: what a checked request (signed by key)
// does to the requests. Never the roster.
JoinOutcome OfferJoin(Membership& m, const Roster& roster, const JoinRequest& q,
                      const PublicKey& key, uint64_t sequence, int64_t now);
// Forgets what is too old: requests after kRequestKept (returned, to be logged), the counts
// of addresses after a day, spent sequences after a year.
std::vector<Request> Prune(Membership& m, int64_t now);

// ---- the sysops' commands: each under NATIONAL.LCK, with a line in NATIONAL.LOG ----
struct Outcome {
  enum Status { kDone, kRefused, kBusy, kFileError, kSetUp };
  Status status = kDone;
  std::string text;  // what to tell the sysop, in plain words (CP437 names as they are kept)
};
// The coordinator: puts this board alone in an empty roster, with its own key.
Outcome Found(platform::Files& files, const Config& config, int64_t now, const RosterEntry& self);
// The coordinator: request number into the roster at the lowest free index, or dropped.
Outcome Approve(platform::Files& files, const Config& config, int64_t now, int number);
Outcome Refuse(platform::Files& files, const Config& config, int64_t now, int number);
// The coordinator: a board off the roster, its standings of the months still open dropped and
// one last answer owed to it.
Outcome RemoveMember(platform::Files& files, const Config& config, int64_t now, int index);
// The coordinator: signs the hand-over of the league to the board of the roster at address
// whose key has this fingerprint, from effective (UTC seconds) on.
Outcome HandOver(platform::Files& files, const Config& config, int64_t now,
                 const FtnAddress& address, const std::string& fingerprint, int64_t effective);

}  // namespace national
