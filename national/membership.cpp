/*
 * Keeps a board's record of who asks to join the league, who left it and who coordinates it, and
 * carries out the coordinator's commands on that record. Resolve combines the configuration, the
 * newest held answer and the chain of signed hand-overs into a Seat; the commands at the end get
 * theirs through Hold, which also takes the lock. OfferJoin puts a request into the Membership,
 * and Approve or Refuse takes it out and notes its key and sequence as spent, which OfferJoin
 * checks later. The Membership is read and written whole as text, so a change in memory counts
 * only after SaveMembership. Where a command changes both roster and membership, the roster goes
 * first.
 */
#include "national/membership.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "base/text.h"
#include "national/bulletins.h"
#include "national/node.h"
#include "national/packet.h"

namespace national {

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kSpentKept = 400 * kDay;
// A bound on the spent list by count, whatever the age of its entries; Prune applies it after the
// bound by age.
constexpr std::size_t kMostSpent = 1000;

// The whole field must be the number: "12" reads, while "12x", " 12", an empty field or a value
// too large for T fails. An unsigned T also refuses a minus sign.
template <class T>
bool Int(std::string_view t, T& v) {
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return !t.empty() && ec == std::errc() && end == t.data() + t.size();
}

// Splits at tabs and keeps empty fields, so n tabs give n + 1 fields and even an empty line gives
// one; f[0] can therefore be read without a check. The views point into line's text and must not
// outlive it.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> f;
  for (;;) {
    const std::size_t tab = line.find('\t');
    f.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return f;
    line.remove_prefix(tab + 1);
  }
}

std::string N(int64_t v) { return std::to_string(v); }

// The coordinator's newest answer this board holds, with the key it is signed by when trust
// (or, failing it, the trust before) accepts it.
struct HeldAnswer {
  Header header;
  std::optional<NationalBody> body;
  // Empty when the body yields no key or the signature does not verify under the key it yields;
  // FromTrusted then falls back on the configured key.
  std::optional<PublicKey> signer;
};

// Nothing comes back when the folder, the file or a readable header is missing, or when the file
// is shorter than its header says. That length check must come before the body is cut out below,
// because substr throws when its start lies past the end.
std::optional<HeldAnswer> ReadHeldAnswer(platform::Files& files) {
  std::unique_ptr<platform::Files> held = files.Folder(kHeldFolder);
  std::optional<std::string> bytes = held ? held->ReadAll(kNationalHeld) : std::nullopt;
  std::optional<Header> h = bytes ? ReadHeader(*bytes) : std::nullopt;
  if (!h || bytes->size() < static_cast<std::size_t>(kHeaderBytes) + h->bodyBytes +
                                kSignatureBytes)
    return std::nullopt;
  HeldAnswer a;
  a.header = *h;
  // Read separately from the header, so an answer can have a header and still no body; users of
  // the roster in it test body first.
  a.body = HeldNational(files);
  // The key comes out of the answer itself, so a good signature shows only that this key's holder
  // signed it. Whether that key counts is decided in FromTrusted.
  if (std::optional<PublicKey> k = PeekSigner(h->version, std::string_view(*bytes).substr(
                                                              kHeaderBytes, h->bodyBytes));
      k && SignedBy(*bytes, *k))
    a.signer = k;
  return a;
}

// Whether the held answer is trust's coordinator's: signed by a key trust accepts (an answer of
// the first version carries no key: the key NATIONAL.CFG names).
bool FromTrusted(const HeldAnswer& a, const Trust& t, const std::optional<PublicKey>& configured) {
  // Index 0 means the coordinator's index is not known yet, so an answer from any source passes
  // here and the key alone decides.
  if (t.index != 0 && a.header.source != t.index) return false;
  if (a.signer) return t.Accepts(*a.signer);
  // An answer without a signer counts only while the trusted key is still the configured one.
  // After a hand-over to another key this is false, so such an answer does not speak for the
  // successor.
  return configured && t.key && *t.key == *configured;
}

}  // namespace

// One record a line: a word, then its fields, parted by tabs. ParseMembership counts the fields
// exactly, so a field added here must be added there too, and a tab inside a name would make the
// whole file unreadable. Zero moments and a zero coordinator are left out, as they are the
// defaults a parse starts from.
std::string FormatMembership(const Membership& m) {
  std::string out = "; talvo national membership: never edit while the league runs\n";
  out += "next\t" + N(m.nextRequest) + "\n";
  for (const Request& r : m.requests)
    out += "request\t" + N(r.number) + "\t" + N(r.arrived) + "\t" +
           std::to_string(r.sequence) + "\t" + FormatFtnAddress(r.address) + "\t" +
           PublicKeyText(r.key) + "\t" + r.name + "\t" + r.town + "\n";
  for (const Membership::Asked& a : m.asked)
    out += "asked\t" + FormatFtnAddress(a.address) + "\t" + N(a.count) + "\t" + N(a.since) + "\n";
  for (const Membership::Spent& s : m.spent)
    out += "spent\t" + PublicKeyText(s.key) + "\t" + std::to_string(s.sequence) + "\t" +
           N(s.at) + "\n";
  for (const Membership::Farewell& f : m.farewells)
    out += "farewell\t" + N(f.index) + "\t" + FormatFtnAddress(f.address) + "\n";
  if (m.joined) out += "joined\t" + N(m.joined) + "\n";
  if (m.left) out += "left\t" + N(m.left) + "\n";
  if (m.handedMade) out += "handed\t" + N(m.handedMade) + "\t" + N(m.handedAt) + "\n";
  for (const std::string& name : m.handedNames) out += "handedname\t" + name + "\n";
  // The parts taken go into one field with commas between them: parts 1 and 2 of 3 for the
  // hand-over made at 500 are written as took, 500, 3 and "1,2".
  if (m.tookMade) {
    out += "took\t" + N(m.tookMade) + "\t" + N(m.parts) + "\t";
    for (std::size_t i = 0; i < m.tookParts.size(); ++i)
      out += (i ? "," : "") + N(m.tookParts[i]);
    out += "\n";
  }
  if (m.coordinator) out += "coordinator\t" + N(m.coordinator) + "\n";
  return out;
}

// All or nothing: one line that does not read discards the whole membership, so a damaged file is
// never taken for a shorter good one. Blank lines and lines starting with a semicolon are skipped.
std::optional<Membership> ParseMembership(std::string_view text) {
  Membership m;
  for (const std::string& line : base::TextLines(text)) {
    if (line.empty() || line[0] == ';') continue;
    const std::vector<std::string_view> f = Fields(line);
    const std::string_view word = f[0];
    // Stays false for an unknown word or a wrong number of fields, which makes the check at the
    // loop's end reject the file.
    bool ok = false;
    if (word == "next" && f.size() == 2) {
      ok = Int(f[1], m.nextRequest) && m.nextRequest >= 1;
    } else if (word == "request" && f.size() == 8) {
      Request r;
      std::optional<FtnAddress> a = ParseFtnAddress(f[4]);
      std::optional<PublicKey> k = ParsePublicKey(f[5]);
      ok = Int(f[1], r.number) && Int(f[2], r.arrived) && Int(f[3], r.sequence) && a && k;
      if (ok) {
        r.address = *a;
        r.key = *k;
        r.name = std::string(f[6]);
        r.town = std::string(f[7]);
        m.requests.push_back(std::move(r));
      }
    } else if (word == "asked" && f.size() == 4) {
      Membership::Asked a;
      std::optional<FtnAddress> at = ParseFtnAddress(f[1]);
      ok = at && Int(f[2], a.count) && Int(f[3], a.since);
      if (ok) a.address = *at, m.asked.push_back(a);
    } else if (word == "spent" && f.size() == 4) {
      Membership::Spent s;
      std::optional<PublicKey> k = ParsePublicKey(f[1]);
      ok = k && Int(f[2], s.sequence) && Int(f[3], s.at);
      if (ok) s.key = *k, m.spent.push_back(s);
    } else if (word == "farewell" && f.size() == 3) {
      Membership::Farewell w;
      std::optional<FtnAddress> a = ParseFtnAddress(f[2]);
      ok = Int(f[1], w.index) && a;
      if (ok) w.address = *a, m.farewells.push_back(w);
    } else if (word == "joined" && f.size() == 2) {
      ok = Int(f[1], m.joined);
    } else if (word == "left" && f.size() == 2) {
      ok = Int(f[1], m.left);
    } else if (word == "handed" && f.size() == 3) {
      ok = Int(f[1], m.handedMade) && Int(f[2], m.handedAt);
    } else if (word == "handedname" && f.size() == 2) {
      // The name must parse as a packet name, though the text itself is what is kept.
      ok = ParsePacketName(f[1]).has_value();
      if (ok) m.handedNames.emplace_back(f[1]);
    } else if (word == "took" && f.size() == 4) {
      ok = Int(f[1], m.tookMade) && Int(f[2], m.parts);
      // Takes one number off the front each time round: "1,2" gives 1 and leaves "2", which has no
      // comma and so ends the list. An empty list never enters the loop. A bad number still pushes
      // a 0, but m is then thrown away with it.
      for (std::string_view rest = f[3]; ok && !rest.empty();) {
        const std::size_t comma = rest.find(',');
        int part = 0;
        ok = Int(rest.substr(0, comma), part);
        m.tookParts.push_back(part);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      }
    } else if (word == "coordinator" && f.size() == 2) {
      ok = Int(f[1], m.coordinator);
    }
    if (!ok) return std::nullopt;
  }
  return m;
}

// A missing file is the normal state of a new board and leaves why untouched. A file that is there
// but cannot be read or parsed also gives an empty membership, and why is the only sign of the
// difference. A caller about to save should look at why first, as Pending does, or it replaces the
// damaged file with an almost empty one.
Membership LoadMembership(platform::Files& files, std::string* why) {
  if (files.Probe(kMembershipFile) == platform::Presence::kMissing) return {};
  std::optional<std::string> text = files.ReadAll(kMembershipFile);
  std::optional<Membership> m = text ? ParseMembership(*text) : std::nullopt;
  if (!m && why)
    *why = std::string(kMembershipFile) + (text ? " did not read" : " cannot be read") +
           ": the requests to join it held are lost (ask those boards to send theirs again)";
  return m.value_or(Membership{});
}

bool SaveMembership(platform::Files& files, const Membership& m) {
  return files.WriteAtomic(kMembershipFile, FormatMembership(m));
}

// Replaces any fromKey the caller set with the public half of the signing key, before the bytes to
// sign are formed. HandoverSigned forms them from the finished hand-over, so no signed field may
// change after this.
Handover SignHandover(Handover h, const SecretKey& key) {
  h.fromKey = PublicOf(key);
  h.signature = Sign(key, HandoverSignedBytes(h));
  return h;
}

bool HandoverSigned(const Handover& h) {
  return Verify(h.fromKey, HandoverSignedBytes(h),
                std::string_view(reinterpret_cast<const char*>(h.signature.data()),
                                 h.signature.size()));
}

// A missing folder, a missing file and one that does not decode all give an empty chain, without
// an error; Resolve then follows whom the configuration names. Nothing is sorted here: the order
// is the one the file was saved in, and FollowHandovers sorts for itself.
std::vector<Handover> LoadHandovers(platform::Files& files) {
  std::unique_ptr<platform::Files> held = files.Folder(kHeldFolder);
  std::optional<std::string> bytes = held ? held->ReadAll(kHandoversHeld) : std::nullopt;
  return bytes ? DecodeHandovers(*bytes).value_or(std::vector<Handover>{})
               : std::vector<Handover>{};
}

bool SaveHandovers(platform::Files& files, const std::vector<Handover>& all) {
  if (!files.MakeFolder(kHeldFolder)) return false;
  std::unique_ptr<platform::Files> held = files.Folder(kHeldFolder);
  return held && held->WriteAtomic(kHandoversHeld, EncodeHandovers(all));
}

// A hand-over is skipped if it is of another league, equal in every field to one kept, or not
// properly signed. Each one added is compared with those after it, so a duplicate inside more is
// caught too. The signature is checked last, after the cheaper tests. Whether the signer was ever
// coordinator is not asked here but in FollowHandovers.
bool MergeHandovers(std::vector<Handover>& kept, const std::vector<Handover>& more, int league) {
  bool added = false;
  for (const Handover& h : more) {
    if (h.league != league || std::find(kept.begin(), kept.end(), h) != kept.end() ||
        !HandoverSigned(h))
      continue;
    kept.push_back(h);
    added = true;
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Handover& x, const Handover& y) { return x.made < y.made; });
  return added;
}

// Walks the hand-overs in the order made, moving the trust along with each one taken. Say board 1
// is trusted, 1 hands to 4 (made 100, effective 200) and 4 hands to 2 (made 300, effective 400).
// At 150 the first is pending and board 1 still leads; at 250 board 4 leads and the second is
// pending; at 400 board 2 leads. A hand-over signed by anyone but the coordinator reached so far
// is passed over.
Followed FollowHandovers(const Trust& trust, const std::vector<Handover>& chain, int league,
                         int64_t now) {
  Followed f;
  f.trust = trust;
  std::vector<Handover> sorted = chain;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Handover& x, const Handover& y) { return x.made < y.made; });
  for (const Handover& h : sorted) {
    // Only the coordinator followed hands over, and only to another board and key.
    if (h.league != league || h.from == h.to || h.fromKey == h.toKey || h.to < 1 ||
        (f.trust.index != 0 && h.from != f.trust.index) || !f.trust.Accepts(h.fromKey) ||
        !HandoverSigned(h))
      continue;
    // Stops at the first valid hand-over still to come. Later ones either depend on it or were
    // signed by the same coordinator after it, so the earlier one wins.
    if (now < h.effective) {
      f.pending = h;
      break;
    }
    // The trust may have held only a fingerprint, with no key or index; the hand-over just
    // accepted supplies both. The address known so far is kept.
    f.before = f.trust;
    f.before.index = h.from;
    f.before.key = h.fromKey;
    f.last = h;
    f.trust = Trust{h.to, h.toKey, Fingerprint(h.toKey), h.toAddress};
  }
  return f;
}

// The order of the steps matters: whom the configuration names, what the held answer adds to that,
// the hand-overs from there, this board's own index, and last its part in the newest hand-over. It
// reads files and writes none, so what it learns is worked out anew on each call.
Seat Resolve(platform::Files& files, const Config& config, int64_t now) {
  Seat s;
  s.config = config;
  s.self = LoadPublicKey(files);
  s.chain = LoadHandovers(files);
  s.membership = LoadMembership(files, &s.why);

  // Whom NATIONAL.CFG names: this board itself, or the coordinator it was told of.
  Trust first;
  // A configured coordinator trusts its own public key. Without one, first has neither key nor
  // fingerprint, and Accepts is false for every key.
  if (config.IsCoordinator()) {
    first.index = config.board;
    first.key = s.self;
    if (s.self) first.fingerprint = Fingerprint(*s.self);
  } else {
    first.index = config.coordinator;
    first.key = config.coordinatorKey;
    first.fingerprint = config.coordinatorFingerprint;
    first.address = config.coordinatorAddress;
  }
  const std::optional<HeldAnswer> held = ReadHeldAnswer(files);
  // A board told the fingerprint alone learns the coordinator's index and key from its first
  // signed answer.
  if (held && FromTrusted(*held, first, config.coordinatorKey) && held->signer) {
    first.index = held->header.source;
    first.key = held->signer;
  }
  const Followed f = FollowHandovers(first, s.chain, config.league, now);
  s.last = f.last;
  s.pending = f.pending;

  // This board's index: NATIONAL.CFG's, or the entry of its key in the roster its coordinator
  // (this one, or the one before a hand-over: indexes stay) signed.
  if (!s.config.board && s.self && held && held->body &&
      (FromTrusted(*held, f.trust, config.coordinatorKey) ||
       FromTrusted(*held, first, config.coordinatorKey)))
    for (const RosterEntry& e : held->body->roster.boards)
      if (e.key == *s.self && e.index == held->header.destination) s.config.board = e.index;
  // Taken after the lookup above, so it includes an index learned from the roster. It is 0 while
  // the board does not know its index, and the hand-over cases below are then skipped.
  const int self = s.config.board;

  // Writes a trust into the configuration the caller will use. Key and fingerprint are replaced
  // even by empty ones, but an unknown address leaves the configured one standing.
  auto follow = [&s](const Trust& t) {
    s.config.coordinator = t.index;
    s.config.coordinatorKey = t.key;
    s.config.coordinatorFingerprint = t.fingerprint;
    if (t.address) s.config.coordinatorAddress = t.address;
  };
  follow(f.last ? f.trust : first);
  if (f.last && self != 0 && f.last->from == self) {
    // The one who handed over coordinates until its successor has been sent what it held.
    if (s.membership.handedMade == f.last->made) {
      s.handedOver = true;
    } else {
      s.handingOver = true;
      follow(f.before);
      s.config.coordinator = self;
    }
  } else if (f.last && self != 0 && f.last->to == self &&
             !(s.membership.tookMade == f.last->made && s.membership.TookAll())) {
    // The successor's half of the same change: with 2 of 3 parts taken it still follows the board
    // before it. When the third is recorded under the same made, TookAll is true, this branch is
    // skipped, and the board coordinates by the follow call above.
    s.awaitingTransfer = true;
    follow(f.before);
  }
  // Last, because the entry is looked up by the coordinator index that the cases above may have
  // changed.
  if (!s.config.coordinatorAddress && held && held->body)
    if (const RosterEntry* e = held->body->roster.Find(s.config.coordinator))
      s.config.coordinatorAddress = e->address;
  return s;
}

// An entry goes once its age reaches the limit, so a request exactly 30 days old is dropped. Only
// m in memory changes: the caller has to save it and gets the dropped requests back.
std::vector<Request> Prune(Membership& m, int64_t now) {
  std::vector<Request> gone;
  std::erase_if(m.requests, [&](const Request& r) {
    if (now - r.arrived < kRequestKept) return false;
    gone.push_back(r);
    return true;
  });
  std::erase_if(m.asked, [&](const Membership::Asked& a) { return now - a.since >= kDay; });
  std::erase_if(m.spent, [&](const Membership::Spent& s) { return now - s.at >= kSpentKept; });
  // New entries are appended, so the oldest stand at the front: of 1003 entries the first 3 go.
  if (m.spent.size() > kMostSpent)
    m.spent.erase(m.spent.begin(), m.spent.end() - static_cast<std::ptrdiff_t>(kMostSpent));
  return gone;
}

// The order of the checks decides the answer: a duplicate first, then the daily count, the text,
// spent sequences, the roster, the other requests, and last renewal or a new request. m changes
// even when the answer is a refusal, because the address was counted, so the caller must save it
// in that case too.
JoinOutcome OfferJoin(Membership& m, const Roster& roster, const JoinRequest& q,
                      const PublicKey& key, uint64_t sequence, int64_t now) {
  auto refused = [](std::string why) { return JoinOutcome{JoinOutcome::kRefused, 0, why}; };
  const auto mine =
      std::find_if(m.requests.begin(), m.requests.end(), [&](const Request& r) { return r.key == key; });
  // Same key and same sequence is the very request already kept. Returning before the count means
  // that repeated delivery does not use up the address's daily share.
  if (mine != m.requests.end() && mine->sequence == sequence)
    return {JoinOutcome::kDuplicate, mine->number, {}};

  // Counted before anything else of it is looked at.
  auto asked = std::find_if(m.asked.begin(), m.asked.end(),
                            [&](const Membership::Asked& a) { return a.address == q.address; });
  // The day runs from the first request counted, not from midnight. The erase invalidates the
  // iterator, so it is set to the end, and the next step starts a new count.
  if (asked != m.asked.end() && now - asked->since >= kDay) m.asked.erase(asked), asked = m.asked.end();
  if (asked == m.asked.end()) {
    m.asked.push_back({q.address, 0, now});
    asked = m.asked.end() - 1;
  }
  // The first three requests find counts of 0, 1 and 2 and go on; a fourth within the day finds 3
  // and is limited. Requests refused further down have used up their turn as well.
  if (asked->count >= kRequestsPerDay) return {JoinOutcome::kLimited, 0, {}};
  ++asked->count;

  for (const auto& [what, text] : {std::pair{"the name", &q.name}, {"the town", &q.town}})
    if (std::string p = RosterTextProblem(what, *text); !p.empty()) return refused(p);
  // The address must survive being written and read back. NATMEMB.TXT holds it as text, and one
  // address that did not parse would cost the whole file.
  if (q.address.zone < 1 || !ParseFtnAddress(FormatFtnAddress(q.address)))
    return refused("the address " + FormatFtnAddress(q.address) + " is no mail address");
  // If sequence 7 of this key was dealt with, 7 and 5 are refused here and 8 goes on. A refused
  // board can thus ask again, but only with a newer request.
  for (const Membership::Spent& s : m.spent)
    if (s.key == key && sequence <= s.sequence)
      return refused("a request of this key already approved or refused (sequence " +
                     std::to_string(sequence) + "; a new request has a newer one)");
  // Neither a key nor an address may stand in the roster twice. A board that wants to change its
  // entry cannot do so by asking to join again.
  for (const RosterEntry& e : roster.boards) {
    if (e.key == key) return refused("its key is board " + N(e.index) + "'s already");
    if (e.address == q.address)
      return refused(FormatFtnAddress(q.address) + " is the address of board " + N(e.index) +
                     " already");
  }
  // Two pending requests may not share an address. The one that came first stays, and the sysop
  // has to settle it before the other key can be listed.
  for (const Request& r : m.requests)
    if (r.address == q.address && r.key != key)
      return refused("request " + N(r.number) + " from " + FormatFtnAddress(q.address) +
                     " is pending already, with another key: refuse that one first if it is "
                     "not this board's");
  // The same key asking again keeps its number, so a number the sysop has already seen still names
  // this board. An equal sequence was answered at the top, so here it is older or newer. A renewal
  // adds no entry and is therefore not held to the limit on pending requests.
  if (mine != m.requests.end()) {
    if (sequence < mine->sequence)
      return refused("older than request " + N(mine->number) + " of the same key");
    mine->sequence = sequence;
    mine->arrived = now;
    mine->address = q.address;
    mine->name = q.name;
    mine->town = q.town;
    return {JoinOutcome::kRenewed, mine->number, {}};
  }
  if (static_cast<int>(m.requests.size()) >= kMostPending)
    return refused(N(kMostPending) + " requests are pending already: approve or refuse some first");
  Request r;
  // A number is used up only when a request is kept. The counter is saved with the membership, so
  // numbers go on rising after a request is removed.
  r.number = m.nextRequest++;
  r.arrived = now;
  r.sequence = sequence;
  r.address = q.address;
  r.key = key;
  r.name = q.name;
  r.town = q.town;
  m.requests.push_back(std::move(r));
  // The number is read from the stored request, since r has been moved from.
  return {JoinOutcome::kPending, m.requests.back().number, {}};
}

namespace {

// The coordinator's side of a command: the seat resolved and NATIONAL.LCK held, or why not.
struct Seated {
  // An empty text means success, so every refusal set in Hold must carry one.
  Outcome refused;
  Seat seat;
  // The commands keep the Seated in a local variable until they return, because the lock result
  // lives in it.
  platform::LockResult lock;
  bool ok() const { return refused.text.empty(); }
};

// Resolve runs before the lock is taken, so the commands that change the membership load it again
// under the lock instead of using the seat's copy. A board that is still handing over counts as
// coordinator in its seat and passes the first check.
Seated Hold(platform::Files& files, const Config& config, int64_t now, bool coordinator = true) {
  Seated h;
  h.seat = Resolve(files, config, now);
  if (coordinator && !h.seat.config.IsCoordinator()) {
    h.refused = {Outcome::kRefused,
                 h.seat.handedOver
                     ? "this board handed the league over to board " +
                           N(h.seat.config.coordinator) + ": the roster is that board's now"
                     : std::string("only the coordinator keeps the roster (Board= is not "
                                   "Coordinator=)")};
    return h;
  }
  if (!(h.lock = files.LockRange(kLockFile, 0, 1, true)).lock)
    h.refused = {Outcome::kFileError, "cannot lock " + std::string(kLockFile)};
  return h;
}

std::string Described(const RosterEntry& e) {
  return "board " + N(e.index) + " " + e.name + " (" + FormatFtnAddress(e.address) + ", " +
         e.location + ")";
}

// Turns a roster change that did not succeed into words for the sysop. For kDone it gives an empty
// outcome that reads as success, so callers test the kind first.
Outcome Failed(const RosterChange& r) {
  switch (r.kind) {
    case RosterChange::kUnreadable:
      return {Outcome::kFileError, r.why};
    case RosterChange::kNotWritten:
      return {Outcome::kFileError, "cannot write " + std::string(kRosterFile)};
    case RosterChange::kNotLocked:
      return {Outcome::kFileError, "cannot lock " + std::string(kLockFile)};
    case RosterChange::kNoBoard:
      return {Outcome::kRefused, "no board " + N(r.board.index) + " in the roster"};
    case RosterChange::kKeyTaken:
      return {Outcome::kRefused, "board " + N(r.board.index) + " has that key already"};
    case RosterChange::kIndexTaken:
      return {Outcome::kRefused, "board " + N(r.board.index) + " is in the roster already"};
    case RosterChange::kNotCoordinator:
      return {Outcome::kRefused, "only the coordinator keeps the roster"};
    case RosterChange::kDone:
      break;
  }
  return {};
}

// The membership, and request number in it (it), or why not.
Outcome Pending(platform::Files& files, int number, Membership& m,
                std::vector<Request>::iterator& it) {
  std::string why;
  // Loaded into the caller's m before the search, because the iterator handed back points into
  // m.requests and the assignment would invalidate an earlier one.
  m = LoadMembership(files, &why);
  // Stops on a damaged file: going on would let the command save an empty membership over it.
  if (!why.empty()) return {Outcome::kFileError, why};
  it = std::find_if(m.requests.begin(), m.requests.end(),
                    [&](const Request& r) { return r.number == number; });
  if (it == m.requests.end())
    return {Outcome::kRefused, "no request " + N(number) + ": national status lists them"};
  return {};
}

}  // namespace

Outcome Found(platform::Files& files, const Config& config, int64_t now, const RosterEntry& self) {
  // Looks at the configuration as written, not at the resolved seat: founding needs the sysop to
  // have named this board as coordinator in so many words.
  if (!config.IsCoordinator())
    return {Outcome::kRefused,
            "found makes this board the coordinator: NATIONAL.CFG needs Board= and Coordinator= "
            "both this board's index"};
  Seated h = Hold(files, config, now);
  if (!h.ok()) return h.refused;
  LoadedSecret secret = LoadSecretKey(files);
  if (!secret.key) return {Outcome::kRefused, secret.why};
  std::string why;
  std::optional<Roster> roster = LoadRoster(files, &why);
  if (!roster) return {Outcome::kFileError, why};
  if (!roster->boards.empty())
    return {Outcome::kRefused, "the roster holds " + N(static_cast<int64_t>(roster->boards.size())) +
                                   " boards already: a league is founded once"};
  // The caller's entry supplies name, address and location. Index and key are overwritten, so the
  // entry carries the public half of the key this board signs with.
  RosterEntry e = self;
  e.index = config.board;
  e.key = PublicOf(*secret.key);
  if (const RosterChange r = AddBoardLocked(files, h.seat.config, e); r.kind != RosterChange::kDone)
    return Failed(r);
  NationalLog(files, now, "founded league " + N(config.league) + ": " + Described(e) +
                      " coordinates it, key fingerprint " + Fingerprint(e.key));
  return {Outcome::kDone, Described(e) + " coordinates league " + N(config.league) +
                              ". Its key's fingerprint, for every sysop who joins:\n" +
                              Fingerprint(e.key)};
}

Outcome Approve(platform::Files& files, const Config& config, int64_t now, int number) {
  Seated h = Hold(files, config, now);
  if (!h.ok()) return h.refused;
  Membership m;
  std::vector<Request>::iterator it;
  if (Outcome o = Pending(files, number, m, it); o.status != Outcome::kDone) return o;
  std::string why;
  std::optional<Roster> roster = LoadRoster(files, &why);
  if (!roster) return {Outcome::kFileError, why};
  // Checked here because Failed has no case for a taken address, only for a taken key or index.
  // The roster may also have changed since OfferJoin compared the addresses.
  for (const RosterEntry& e : roster->boards)
    if (e.address == it->address)
      return {Outcome::kRefused, FormatFtnAddress(e.address) + " is board " + N(e.index) +
                                     "'s address: remove that board first, or refuse the request"};
  // The town of the request becomes the location of the entry.
  RosterEntry e{FreeIndex(*roster), it->name, it->address, it->town, it->key};
  const RosterChange r = AddBoardLocked(files, h.seat.config, e);
  if (r.kind == RosterChange::kKeyTaken) {
    // In the roster already (a crash after the roster was written): the request is done.
    m.requests.erase(it);
    SaveMembership(files, m);
    return {Outcome::kRefused, "its key is board " + N(r.board.index) + "'s already"};
  }
  if (r.kind != RosterChange::kDone) return Failed(r);
  // The roster first: a crash before this leaves a request whose key is in the roster, which
  // the next approve (above) or run drops.
  m.spent.push_back({it->key, it->sequence, now});
  // Copied before the erase, which invalidates the iterator; the log line below still needs the
  // number.
  const Request was = *it;
  m.requests.erase(it);
  if (!SaveMembership(files, m))
    return {Outcome::kFileError, "cannot write " + std::string(kMembershipFile) +
                                     " (the board is in the roster; the request stays listed "
                                     "until the next run)"};
  NationalLog(files, now, "approved request " + N(was.number) + ": " + Described(e) +
                      ", key fingerprint " + Fingerprint(e.key));
  return {Outcome::kDone, Described(e) +
                              " is in the roster; the next run sends it the roster and the "
                              "standings"};
}

Outcome Refuse(platform::Files& files, const Config& config, int64_t now, int number) {
  Seated h = Hold(files, config, now);
  if (!h.ok()) return h.refused;
  Membership m;
  std::vector<Request>::iterator it;
  if (Outcome o = Pending(files, number, m, it); o.status != Outcome::kDone) return o;
  const Request was = *it;
  // Marks the sequence as spent, so a further copy of this request is refused by OfferJoin instead
  // of being listed anew. The roster is not touched.
  m.spent.push_back({was.key, was.sequence, now});
  m.requests.erase(it);
  if (!SaveMembership(files, m))
    return {Outcome::kFileError, "cannot write " + std::string(kMembershipFile)};
  const std::string said = "request " + N(was.number) + " of " + was.name + " (" +
                           FormatFtnAddress(was.address) + ", " + was.town +
                           "), key fingerprint " + Fingerprint(was.key);
  NationalLog(files, now, "refused " + said);
  return {Outcome::kDone, "refused " + said};
}

Outcome RemoveMember(platform::Files& files, const Config& config, int64_t now, int index) {
  Seated h = Hold(files, config, now);
  if (!h.ok()) return h.refused;
  if (index == h.seat.config.board)
    return {Outcome::kRefused,
            "the coordinator stays in its league: hand it over to another board first"};
  Membership m = LoadMembership(files);
  // The roster changes first, and nothing is dropped or logged if that fails. The change carries
  // the removed entry, which DropMember and the messages need once the roster no longer holds it.
  const RosterChange r = RemoveBoardLocked(files, h.seat.config, index);
  if (r.kind != RosterChange::kDone) return Failed(r);
  NationalLog(files, now, DropMember(files, m, r.board, "taken off the roster by this board's sysop"));
  SaveMembership(files, m);
  return {Outcome::kDone, "board " + N(index) + " " + r.board.name + " left the roster"};
}

Outcome HandOver(platform::Files& files, const Config& config, int64_t now,
                 const FtnAddress& address, const std::string& fingerprint, int64_t effective) {
  Seated h = Hold(files, config, now);
  if (!h.ok()) return h.refused;
  // One hand-over at a time: neither one in effect whose standings are still to be sent nor one
  // signed for a later day may be followed by a second.
  if (h.seat.handingOver || (h.seat.pending && h.seat.pending->from == h.seat.config.board))
    return {Outcome::kRefused, "a hand-over to board " +
                                   N(h.seat.handingOver ? h.seat.last->to : h.seat.pending->to) +
                                   " is signed already: it cannot be taken back"};
  std::string why;
  const Membership m = LoadMembership(files, &why);
  if (!m.requests.empty())
    return {Outcome::kRefused, N(static_cast<int64_t>(m.requests.size())) +
                                   " requests to join are pending: approve or refuse them first "
                                   "(the successor does not get them)"};
  std::optional<Roster> roster = LoadRoster(files, &why);
  if (!roster) return {Outcome::kFileError, why};
  // Points into roster's own list, so roster must stay alive and unchanged until the last use
  // below.
  const RosterEntry* to = nullptr;
  for (const RosterEntry& e : roster->boards)
    if (e.address == address) to = &e;
  if (!to || to->index == h.seat.config.board)
    return {Outcome::kRefused, "no member board of the roster has the address " +
                                   FormatFtnAddress(address)};
  // The sysop has to give the fingerprint as well as the address, so the league goes only to the
  // key that was compared, not to whatever key the roster has at that address.
  if (Fingerprint(to->key) != fingerprint)
    return {Outcome::kRefused, "board " + N(to->index) + "'s key in the roster has the fingerprint " +
                                   Fingerprint(to->key) + ", not " + fingerprint +
                                   ": compare them with its sysop again"};
  // A day of slack lets a moment earlier today pass; it is then raised to now. With now at
  // 1000000, an effective of 950000 passes and becomes 1000000, while 913599 is refused.
  if (effective < now - kDay)
    return {Outcome::kRefused, "the hand-over's day is past: give today or a day to come"};
  LoadedSecret secret = LoadSecretKey(files);
  if (!secret.key) return {Outcome::kRefused, secret.why};
  Handover ho;
  ho.league = h.seat.config.league;
  ho.from = h.seat.config.board;
  ho.to = to->index;
  ho.toKey = to->key;
  ho.toAddress = to->address;
  ho.effective = std::max(effective, now);
  // More than a date: chains are sorted by this moment, and handedMade and tookMade refer to the
  // hand-over by it.
  ho.made = now;
  // Signed after every other field is set, since a later change to a signed field would make
  // HandoverSigned fail.
  ho = SignHandover(ho, *secret.key);
  std::vector<Handover> chain = h.seat.chain;
  chain.push_back(ho);
  // Saving is what makes the hand-over count. The next Resolve finds it in the chain, as pending
  // until effective and after that as handingOver, until the successor has been sent the
  // standings.
  if (!SaveHandovers(files, chain))
    return {Outcome::kFileError,
            "cannot write " + std::string(kHeldFolder) + "/" + std::string(kHandoversHeld)};
  const std::string said = "board " + N(to->index) + " " + to->name + " (" +
                           FormatFtnAddress(to->address) + ", key fingerprint " +
                           Fingerprint(to->key) + ") coordinates league " + N(ho.league) +
                           " from " + UtcText(ho.effective);
  NationalLog(files, now, "signed the hand-over: " + said);
  return {Outcome::kDone,
          said + ". The first run from then sends every board the hand-over and board " +
              N(to->index) + " the standings held and the months still open; this board is a "
                             "member of its league after that run"};
}

}  // namespace national
