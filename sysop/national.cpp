/*
 * Carries out the sysop's commands for a league of several boards. RunNational picks a handler by
 * the first word, the handler reads and checks the other words, and functions of the national part
 * do the work on the data folder. Text is collected in Output, answers in out and refusals or
 * problems in err, and the return value is a status code. Apart from keygen and check, a handler
 * first asks Configured for the board's configuration and stops with kRefused when there is none.
 * Run takes the longest path: it reads the league's standings, runs the exchange over a transport,
 * then writes the national web pages.
 */
#include "sysop/national.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "base/cp437.h"
#include "base/text.h"
#include "league/admin.h"
#include "league/web.h"
#include "national/config.h"
#include "national/keys.h"
#include "national/membership.h"
#include "national/node.h"
#include "national/roster.h"
#include "platform/linux_basics.h"
#include "sysop/web.h"

namespace sysop {

namespace {

// RunNational writes this to err for an empty command line and for a command it cannot match, so a
// new command needs its entry here as well as a branch there.
constexpr std::string_view kUsage =
    "usage: talvo-sysop [--data DIR] [--wait SECONDS] national COMMAND\n"
    "  keygen                 makes this board's key pair (NATIONAL.KEY, NATIONAL.PUB) and\n"
    "                         shows the key's fingerprint\n"
    "  found NAME ADDRESS TOWN\n"
    "                         coordinator: starts the league's roster with this board\n"
    "  join NAME ADDRESS TOWN asks the coordinator NATIONAL.CFG names to take this board in\n"
    "  approve N, refuse N    coordinator: request N to join into the roster, or dropped\n"
    "  leave                  tells the coordinator this board leaves the league\n"
    "  remove INDEX           coordinator: takes a board out of the roster\n"
    "  handover ADDRESS FINGERPRINT [YYYY-MM-DD]\n"
    "                         coordinator: hands the league over to that member board, from\n"
    "                         that day (UTC) or now\n"
    "  add INDEX NAME ADDRESS LOCATION KEY\n"
    "                         coordinator: puts a board in the roster by hand (KEY: the second\n"
    "                         line of that board's NATIONAL.PUB)\n"
    "  check                  says what is wrong with this board's set-up\n"
    "  run                    takes the packets that came, sends what should go\n"
    "  status                 the coordinator, the roster, requests to join; each board: its\n"
    "                         newest packet from and to it, made, sent, taken and\n"
    "                         acknowledged; clocks that are off, refusals, silence\n";

// Maps the national part's outcome to this tool's status codes. There is no default case, so a
// compiler that checks enum switches can point out a status added later; kFileError leaves the
// switch and shares the final return.
int StatusOf(national::Outcome::Status s) {
  switch (s) {
    case national::Outcome::kDone:
      return kOk;
    case national::Outcome::kRefused:
      return kRefused;
    case national::Outcome::kBusy:
      return kBusy;
    case national::Outcome::kSetUp:
      return kSetUp;
    case national::Outcome::kFileError:
      break;
  }
  // Also the answer for a value outside the enum, so an unexpected outcome never passes for
  // success.
  return kFileError;
}

// A membership command's outcome, told.
int Told(const national::Outcome& r, Output& o) {
  // A successful outcome may hold several lines, so each goes through Shown by itself and gets its
  // own line end. The failure below is told as one line with the tool's name in front.
  if (r.status == national::Outcome::kDone) {
    for (const std::string& line : base::TextLines(r.text)) o.out += Shown(line) + "\n";
    return kOk;
  }
  o.err += "talvo-sysop: " + Shown(r.text) + "\n";
  return StatusOf(r.status);
}

// Returns the status it is given, so a handler can tell the reason and leave in one statement.
// Helpers that return an optional drop the value and give nullopt instead; their callers then
// return kRefused.
int Refuse(Output& o, const std::string& why, int status = kRefused) {
  o.err += "talvo-sysop: " + why + "\n";
  return status;
}

// Gives nullopt only when the folder holds no NATIONAL.CFG. Problems found in an existing file are
// told on err but do not stop the command: the caller still gets the configuration as parsed.
std::optional<national::Config> Configured(platform::Files& files, Output& o) {
  national::ParsedConfig parsed = national::LoadConfig(files);
  // Tested before the parse problems are told, so a board outside any league gets this one message
  // and no list of problems.
  if (!files.FindNoCase(national::kConfigFile)) {
    Refuse(o, "no NATIONAL.CFG here: this board is in no league");
    return std::nullopt;
  }
  for (const std::string& p : parsed.problems) o.err += "talvo-sysop: " + Shown(p) + "\n";
  return parsed.config;
}

// Works without NATIONAL.CFG, unlike the commands that go through Configured, so the keys can be
// made before the board is set up.
int Keygen(platform::Files& files, Output& o) {
  national::PublicKey pk;
  // An empty string means the pair was made; any other text is the reason it was not. pk is read
  // only after this test.
  if (std::string why = national::MakeKeyPair(files, &pk); !why.empty())
    return Refuse(o, why, kFileError);
  o.out += "made NATIONAL.KEY (owner-only: keep it, never send it) and NATIONAL.PUB.\n";
  o.out +=
      "This board's public key (for a roster kept by hand, national add, or a member's\n"
      "CoordinatorKey=):\n";
  o.out += national::PublicKeyText(pk) + "\n";
  o.out +=
      "Its fingerprint, to read out to the coordinator's sysop when this board joins (on the\n"
      "coordinator, to every sysop who joins, for CoordinatorFingerprint=):\n";
  o.out += national::Fingerprint(pk) + "\n";
  return kOk;
}

// A board's name, address and town as typed, for the roster (index and key left to the
// caller); nullopt when one does not read (told in o). townWord: the town's word in the usage.
std::optional<national::RosterEntry> EntryOfWords(const std::string& name,
                                                  const std::string& address,
                                                  const std::string& town, const char* townWord,
                                                  Output& o) {
  // The index and key keep their defaults here. BoardOfWords fills them in for add, while found
  // and join pass the entry on without them.
  national::RosterEntry e;
  // Typed on the sysop's UTF-8 terminal; the roster keeps CP437, as every board shows it.
  e.name = base::Utf8ToCp437(name);
  e.location = base::Utf8ToCp437(town);
  // Each text is checked after its conversion, so the check judges the bytes the roster would hold
  // and not the bytes typed. The first problem ends the reading, which means one message at a
  // time.
  for (const auto& [what, text] : {std::pair{"NAME", &e.name}, {townWord, &e.location}}) {
    if (std::string p = national::RosterTextProblem(what, *text); !p.empty()) {
      Refuse(o, p);
      return std::nullopt;
    }
  }
  // The address is not converted like the name and town; it is parsed straight from the word as
  // typed.
  std::optional<national::FtnAddress> a = national::ParseFtnAddress(address);
  if (!a) {
    Refuse(o, "ADDRESS is a mail address such as 1:234/5");
    return std::nullopt;
  }
  e.address = *a;
  return e;
}

// NAME ADDRESS TOWN, as join and found take them; nullopt when one does not read (told in o).
std::optional<national::RosterEntry> SelfOfWords(const std::vector<std::string>& words,
                                                 Output& o) {
  // The count includes the command itself: four words are the command plus NAME, ADDRESS and TOWN.
  // An unquoted name with a blank makes five and is refused here.
  if (words.size() != 4) {
    Refuse(o, words[0] + " takes NAME ADDRESS TOWN (quote a name or town with blanks)");
    return std::nullopt;
  }
  return EntryOfWords(words[1], words[2], words[3], "TOWN", o);
}

// Joining, leaving and handing over: the words read here, the work the national part's.
int Membership(const std::vector<std::string>& words, platform::Files& files,
               platform::Clock& clock, Output& o) {
  // Handles six commands. Found, join, leave, approve and refuse are tested by name and return
  // from their branches; whatever is left is read as a handover. A command added to RunNational's
  // list for this function needs its own branch above that point.
  std::optional<national::Config> c = Configured(files, o);
  if (!c) return kRefused;
  const std::string& command = words[0];
  // Read once, so the packet or roster change and the default handover time below use the same
  // moment.
  const int64_t now = clock.UtcSeconds();
  if (command == "found" || command == "join") {
    std::optional<national::RosterEntry> self = SelfOfWords(words, o);
    if (!self) return kRefused;
    // Founding works on the files alone, so it returns before a transport is made.
    if (command == "found") return Told(national::Found(files, *c, now, *self), o);
    std::unique_ptr<national::Transport> transport = national::MakeTransport(c->transport, files);
    // Board gets a plain pointer to the transport. The unique_ptr above keeps ownership and has to
    // outlive the SendJoin call.
    national::Board board{files, *c, transport.get(), now};
    return Told(national::SendJoin(board, {self->name, self->address, self->location}), o);
  }
  if (command == "leave") {
    if (words.size() != 1) return Refuse(o, "leave takes no more words");
    std::unique_ptr<national::Transport> transport = national::MakeTransport(c->transport, files);
    national::Board board{files, *c, transport.get(), now};
    return Told(national::SendLeave(board), o);
  }
  if (command == "approve" || command == "refuse") {
    int n = 0;
    // With a wrong number of words, from_chars gets an empty range and words[1] is not touched.
    // The test below looks at the count first for the same reason.
    auto [p, ec] = std::from_chars(words.size() == 2 ? words[1].data() : nullptr,
                                   words.size() == 2 ? words[1].data() + words[1].size() : nullptr, n);
    // The number must use up the whole word and be at least 1: "3" gives 3, "3x" stops before the
    // end and is refused, and "0" fails the last test.
    if (words.size() != 2 || ec != std::errc() || p != words[1].data() + words[1].size() || n < 1)
      return Refuse(o, command + " takes N, the request's number in national status");
    // The qualified national::Refuse drops the join request; the plain Refuse in this file only
    // writes a message.
    return Told(command == "approve" ? national::Approve(files, *c, now, n)
                                     : national::Refuse(files, *c, now, n),
                o);
  }
  // handover ADDRESS FINGERPRINT [YYYY-MM-DD]
  if (words.size() != 3 && words.size() != 4)
    return Refuse(o, "handover takes ADDRESS FINGERPRINT and, if not from now, YYYY-MM-DD");
  std::optional<national::FtnAddress> a = national::ParseFtnAddress(words[1]);
  if (!a) return Refuse(o, "ADDRESS is a mail address such as 1:234/5");
  // ParseFingerprint's result is what HandOver gets, not the word as typed.
  std::optional<std::string> fp = national::ParseFingerprint(words[2]);
  if (!fp)
    return Refuse(o, "FINGERPRINT is a key's fingerprint: 25 letters and digits in five groups, "
                     "as that board's national status shows it");
  // Without a date the handover counts from this moment; a date replaces it below.
  int64_t from = now;
  if (words.size() == 4) {
    int y = 0, m = 0, d = 0;
    // Catches anything after the day. sscanf must return exactly 3, so a fourth match means
    // trailing text. The length test makes leading zeros necessary: "2027-1-5" yields three
    // numbers but has 8 characters, so it is refused.
    char tail = 0;
    if (std::sscanf(words[3].c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 ||
        words[3].size() != 10 || m < 1 || m > 12 || d < 1 || d > 31)
      return Refuse(o, "the day is YYYY-MM-DD, such as 2027-01-05");
    // Zeroed first, so the hour, minute and second are 0 and the result is the start of that day
    // in UTC.
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    // timegm also normalises t, and the next test depends on that: 2027-02-30 becomes 2 March,
    // tm_mday turns from 30 into 2, and the day is refused. The comparison has to come after this
    // call.
    from = static_cast<int64_t>(timegm(&t));
    if (t.tm_mday != d) return Refuse(o, "there is no " + words[3]);
  }
  return Told(national::HandOver(files, *c, now, *a, *fp, from), o);
}

// Reads a roster index, which must fill the whole word and lie from 1 to kMaxIndex. "12" gives 12;
// "12a", "0" and an empty word give nullopt. It writes no message, so the caller tells the rule.
std::optional<int> Index(std::string_view v) {
  int n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size() || n < 1 || n > national::kMaxIndex)
    return std::nullopt;
  return n;
}

// add's words as a board for the roster; nullopt when one does not read (told in o).
std::optional<national::RosterEntry> BoardOfWords(const std::vector<std::string>& words, int index,
                                                  Output& o) {
  // Word 0 is the command and word 1 the index, which ChangeRoster has already read. The caller
  // has also checked that there are six words, so these subscripts are in range.
  std::optional<national::RosterEntry> e =
      EntryOfWords(words[2], words[3], words[4], "LOCATION", o);
  if (!e) return std::nullopt;
  std::optional<national::PublicKey> k = national::ParsePublicKey(words[5]);
  if (!k) {
    Refuse(o, "KEY is not a public key: the second line of the board's NATIONAL.PUB");
    return std::nullopt;
  }
  e->index = index;
  e->key = *k;
  return e;
}

// The roster's changes are the national part's; here only the words are read and the outcome
// told.
int ChangeRoster(const std::vector<std::string>& words, platform::Files& files,
                 platform::Clock& clock, Output& o) {
  std::optional<national::Config> c = Configured(files, o);
  if (!c) return kRefused;
  const bool add = words[0] == "add";
  // The counts are checked before words[1] is read, because RunNational passes add and remove on
  // with any number of words.
  if (add && words.size() != 6)
    return Refuse(o, "add takes INDEX NAME ADDRESS LOCATION KEY (quote a name with blanks)");
  if (!add && words.size() != 2) return Refuse(o, "remove takes INDEX");
  std::optional<int> index = Index(words[1]);
  if (!index)
    return Refuse(o, "INDEX is a whole number from 1 to " + std::to_string(national::kMaxIndex));
  // A removal ends here with its own Outcome. Everything below belongs to add, which reports
  // through RosterChange instead.
  if (!add) return Told(national::RemoveMember(files, *c, clock.UtcSeconds(), *index), o);
  const std::optional<national::RosterEntry> added = BoardOfWords(words, *index, o);
  if (!added) return kRefused;
  const national::RosterChange r = national::AddBoard(files, *c, *added);

  // The number comes from the result and not from the typed word, so a message names the board
  // that AddBoard reports.
  const std::string board = "board " + std::to_string(r.board.index);
  using R = national::RosterChange;
  // Only kDone goes on to the success line; each other kind returns. Refusals by the league's
  // rules keep the default kRefused, while trouble with the lock or the files gives kFileError.
  switch (r.kind) {
    case R::kDone:
      break;
    case R::kNotCoordinator:
      return Refuse(o, "only the coordinator keeps the roster (Board= is not Coordinator=)");
    case R::kNotLocked:
      return Refuse(o, "cannot lock " + std::string(national::kLockFile), kFileError);
    case R::kUnreadable:
      return Refuse(o, r.why, kFileError);
    case R::kIndexTaken:
      return Refuse(o, board + " is in the roster: remove it first to change it");
    case R::kKeyTaken:
      return Refuse(o, board + " has that key already");
    case R::kNoBoard:
      return Refuse(o, "no " + board + " in the roster");
    case R::kNotWritten:
      return Refuse(o, "cannot write " + std::string(national::kRosterFile), kFileError);
  }
  o.out += board + " " + Shown(r.board.name) + " (" + words[3] +
           ") is in the roster; the next run sends it out\n";
  return kOk;
}

// Does not go through Configured, so a missing NATIONAL.CFG is left to CheckSetUp. Findings are
// this command's answer and go to out; one or more of them gives kDamageLeft.
int Check(platform::Files& files, platform::Clock& clock, Output& o) {
  std::vector<std::string> problems = national::CheckSetUp(files, clock.UtcSeconds());
  if (problems.empty()) {
    o.out += "the set-up is sound\n";
    return kOk;
  }
  for (const std::string& p : problems) o.out += Shown(p) + "\n";
  return kDamageLeft;
}

// The order matters: configuration, standings, clearing the web folder, exchange, pages. A fault
// in the first two ends the run before a transport is made.
int Run(platform::Files& files, platform::Clock& clock, int lockWaitMs, Output& o) {
  std::optional<national::Config> c = Configured(files, o);
  if (!c) return kRefused;
  // The board's standings as stored now, read by the league under its own lock.
  const league::LeagueView view = league::ReadLeague(files, clock, lockWaitMs);
  if (view.lock != league::LockFault::kNone)
    return Refuse(o, "the league stayed locked (TALVO.LCK); nothing was done, try again", kBusy);
  // May be empty. The run still goes on, and national::Run gets the empty value.
  std::optional<league::Standings> own = view.standings();
  if (own) {
    // The standings go out under the name the held roster gives this board's index. Without held
    // national data, or without this board in its roster, the name in the standings stays as it
    // was.
    const int self = national::Resolve(files, *c, clock.UtcSeconds()).config.board;
    if (auto held = national::HeldNational(files))
      if (const national::RosterEntry* e = held->roster.Find(self)) own->board = e->name;
  }
  // What a killed run left in the web folder goes first (the data folder's, the run itself).
  const std::string folder = ReadBoardConfig(files).value_or(base::BoardConfig{}).WebFolder();
  if (!folder.empty())
    if (std::unique_ptr<platform::Files> web = files.Folder(folder)) web->RemoveStaleTemporaries();
  std::unique_ptr<national::Transport> transport = national::MakeTransport(c->transport, files);
  national::Board board{files, *c, transport.get(), clock.UtcSeconds()};
  national::RunResult r = national::Run(board, own);
  // The first three counts are printed even when zero; those below appear only when they are not.
  o.out += "took " + std::to_string(r.taken) + ", rejected " + std::to_string(r.rejected) +
           ", sent " + std::to_string(r.sent);
  if (r.superseded) o.out += ", superseded " + std::to_string(r.superseded);
  if (r.held) o.out += ", held " + std::to_string(r.held);
  if (r.requests) o.out += ", requests to join " + std::to_string(r.requests);
  if (r.left) o.out += ", left " + std::to_string(r.left);
  o.out += "\n";
  for (const std::string& n : r.notes) o.out += Shown(n) + "\n";
  for (const std::string& p : r.problems) o.err += "talvo-sysop: " + Shown(p) + "\n";
  // Comes after the counts, notes and problems are told, but before the pages are written.
  if (r.setUp) return kSetUp;
  // The national pages follow what this run took, beside the board's own (WebFolder=).
  bool pages = true;
  if (!folder.empty()) {
    if (std::optional<league::NationalStandings> held = HeldForWeb(files)) {
      const league::WebWrite web =
          league::WriteNationalPages(files, folder, *held, clock.UtcSeconds());
      if (!web.ok) {
        o.err +=
            "talvo-sysop: could not write the national web pages: " + Shown(web.failure) + "\n";
        // A failed page write does not undo the exchange, which is already done; it only turns the
        // status below into a failure.
        pages = false;
      }
    }
  }
  // The mailer holding a node is no fault: the next run sends.
  if (!r.problems.empty() && r.busy == static_cast<int>(r.problems.size()) && pages) return kBusy;
  // Reached unless every problem was a busy node. With two problems of which two were busy the
  // line above gives kBusy; with one busy of two, or with a failed page write, this gives
  // kFileError.
  return r.problems.empty() && pages ? kOk : kFileError;
}

}  // namespace

// Commands without further words are matched together with bare, so "status x" falls through to
// the usage. Those that take words go to handlers that check the count themselves.
int RunNational(const std::vector<std::string>& words, platform::Files& files,
                platform::Clock& clock, int lockWaitMs, Output& o) {
  if (words.empty()) {
    o.err += kUsage;
    return kRefused;
  }
  const std::string& command = words[0];
  const bool bare = words.size() == 1;
  if (command == "keygen" && bare) return Keygen(files, o);
  if (command == "add" || command == "remove") return ChangeRoster(words, files, clock, o);
  if (command == "found" || command == "join" || command == "leave" || command == "approve" ||
      command == "refuse" || command == "handover")
    return Membership(words, files, clock, o);
  if (command == "check" && bare) return Check(files, clock, o);
  if (command == "run" && bare) return Run(files, clock, lockWaitMs, o);
  if (command == "status" && bare) {
    std::optional<national::Config> c = Configured(files, o);
    if (!c) return kRefused;
    for (const std::string& line :
         base::TextLines(national::StatusText(files, *c, clock.UtcSeconds())))
      if (!line.empty()) o.out += Shown(line) + "\n";
    return kOk;
  }
  // Also reached by a known command with words it does not take, hence the double wording of the
  // message.
  o.err += "talvo-sysop: national " + Shown(command) + ": not a command, or wrong words\n";
  o.err += kUsage;
  return kRefused;
}

}  // namespace sysop
