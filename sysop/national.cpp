#include "sysop/national.h"

#include <charconv>

#include "base/cp437.h"
#include "base/text.h"
#include "league/admin.h"
#include "league/web.h"
#include "national/config.h"
#include "national/keys.h"
#include "national/node.h"
#include "national/roster.h"
#include "platform/linux_basics.h"
#include "sysop/web.h"

namespace sysop {

namespace {

constexpr std::string_view kUsage =
    "usage: talvo-sysop [--data DIR] [--wait SECONDS] national COMMAND\n"
    "  keygen                 makes this board's key pair (NATIONAL.KEY, NATIONAL.PUB)\n"
    "  add INDEX NAME ADDRESS LOCATION KEY\n"
    "                         coordinator: puts a board in the roster (KEY: the second line\n"
    "                         of that board's NATIONAL.PUB)\n"
    "  remove INDEX           coordinator: takes a board out of the roster\n"
    "  check                  says what is wrong with this board's set-up\n"
    "  run                    takes the packets that came, sends what should go\n"
    "  status                 each board: its newest packet from and to it, made, sent, taken\n"
    "                         and acknowledged; clocks that are off, refusals, silence\n";

int Refuse(Output& o, const std::string& why, int status = kRefused) {
  o.err += "talvo-sysop: " + why + "\n";
  return status;
}

std::optional<national::Config> Configured(platform::Files& files, Output& o) {
  national::ParsedConfig parsed = national::LoadConfig(files);
  if (!files.FindNoCase(national::kConfigFile)) {
    Refuse(o, "no NATIONAL.CFG here: this board is in no league");
    return std::nullopt;
  }
  for (const std::string& p : parsed.problems) o.err += "talvo-sysop: " + Shown(p) + "\n";
  return parsed.config;
}

int Keygen(platform::Files& files, Output& o) {
  national::PublicKey pk;
  if (std::string why = national::MakeKeyPair(files, &pk); !why.empty())
    return Refuse(o, why, kFileError);
  o.out += "made NATIONAL.KEY (owner-only: keep it, never send it) and NATIONAL.PUB.\n";
  o.out +=
      "This board's public key, for the coordinator's roster (or, on the coordinator,\n"
      "for every member's CoordinatorKey=):\n";
  o.out += national::PublicKeyText(pk) + "\n";
  return kOk;
}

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
  national::RosterEntry e;
  e.index = index;
  // Typed on the sysop's UTF-8 terminal; the roster keeps CP437, as every board shows it.
  e.name = base::Utf8ToCp437(words[2]);
  e.location = base::Utf8ToCp437(words[4]);
  for (const auto& [what, text] : {std::pair{"NAME", &e.name}, {"LOCATION", &e.location}}) {
    if (std::string p = national::RosterTextProblem(what, *text); !p.empty()) {
      Refuse(o, p);
      return std::nullopt;
    }
  }
  std::optional<national::FtnAddress> a = national::ParseFtnAddress(words[3]);
  if (!a) {
    Refuse(o, "ADDRESS is a mail address such as 1:234/5");
    return std::nullopt;
  }
  std::optional<national::PublicKey> k = national::ParsePublicKey(words[5]);
  if (!k) {
    Refuse(o, "KEY is not a public key: the second line of the board's NATIONAL.PUB");
    return std::nullopt;
  }
  e.address = *a;
  e.key = *k;
  return e;
}

// The roster's changes are the national part's; here only the words are read and the outcome
// told.
int ChangeRoster(const std::vector<std::string>& words, platform::Files& files, Output& o) {
  std::optional<national::Config> c = Configured(files, o);
  if (!c) return kRefused;
  const bool add = words[0] == "add";
  if (add && words.size() != 6)
    return Refuse(o, "add takes INDEX NAME ADDRESS LOCATION KEY (quote a name with blanks)");
  if (!add && words.size() != 2) return Refuse(o, "remove takes INDEX");
  std::optional<int> index = Index(words[1]);
  if (!index)
    return Refuse(o, "INDEX is a whole number from 1 to " + std::to_string(national::kMaxIndex));
  std::optional<national::RosterEntry> added;
  if (add && !(added = BoardOfWords(words, *index, o))) return kRefused;
  const national::RosterChange r =
      add ? national::AddBoard(files, *c, *added) : national::RemoveBoard(files, *c, *index);

  const std::string board = "board " + std::to_string(r.board.index);
  using R = national::RosterChange;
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
  o.out += board + " " + Shown(r.board.name) +
           (add ? " (" + words[3] + ") is in the roster; the next run sends it out\n"
                : " left the roster\n");
  return kOk;
}

int Check(platform::Files& files, Output& o) {
  std::vector<std::string> problems = national::CheckSetUp(files);
  if (problems.empty()) {
    o.out += "the set-up is sound\n";
    return kOk;
  }
  for (const std::string& p : problems) o.out += Shown(p) + "\n";
  return kDamageLeft;
}

int Run(platform::Files& files, platform::Clock& clock, int lockWaitMs, Output& o) {
  std::optional<national::Config> c = Configured(files, o);
  if (!c) return kRefused;
  std::optional<league::Standings> own;
  {
    platform::LockResult held = LockLeague(files, clock, lockWaitMs);
    if (!held.lock)
      return Refuse(o, "the league stayed locked (TALVO.LCK); nothing was done, try again", kBusy);
    own = league::CurrentStandings(files);
  }
  if (own) {
    if (auto held = national::HeldNational(files))
      if (const national::RosterEntry* e = held->roster.Find(c->board)) own->board = e->name;
  }
  std::unique_ptr<national::Transport> transport = national::MakeTransport(c->transport, files);
  national::Board board{files, *c, transport.get(), clock.UtcSeconds()};
  national::RunResult r = national::Run(board, own);
  o.out += "took " + std::to_string(r.taken) + ", rejected " + std::to_string(r.rejected) +
           ", sent " + std::to_string(r.sent);
  if (r.superseded) o.out += ", superseded " + std::to_string(r.superseded);
  if (r.held) o.out += ", held " + std::to_string(r.held);
  o.out += "\n";
  for (const std::string& n : r.notes) o.out += Shown(n) + "\n";
  for (const std::string& p : r.problems) o.err += "talvo-sysop: " + Shown(p) + "\n";
  if (r.setUp) return kSetUp;
  // The national pages follow what this run took, beside the board's own (WebFolder=).
  bool pages = true;
  if (const std::string folder = ReadBoardConfig(files).value_or(base::BoardConfig{}).WebFolder();
      !folder.empty()) {
    if (std::optional<league::NationalStandings> held = HeldForWeb(files)) {
      const league::WebWrite web =
          league::WriteNationalPages(files, folder, *held, clock.UtcSeconds());
      if (!web.ok) {
        o.err +=
            "talvo-sysop: could not write the national web pages: " + Shown(web.failure) + "\n";
        pages = false;
      }
    }
  }
  // The mailer holding a node is no fault: the next run sends.
  if (!r.problems.empty() && r.busy == static_cast<int>(r.problems.size()) && pages) return kBusy;
  return r.problems.empty() && pages ? kOk : kFileError;
}

}  // namespace

int RunNational(const std::vector<std::string>& words, platform::Files& files,
                platform::Clock& clock, int lockWaitMs, Output& o) {
  if (words.empty()) {
    o.err += kUsage;
    return kRefused;
  }
  const std::string& command = words[0];
  const bool bare = words.size() == 1;
  if (command == "keygen" && bare) return Keygen(files, o);
  if (command == "add" || command == "remove") return ChangeRoster(words, files, o);
  if (command == "check" && bare) return Check(files, o);
  if (command == "run" && bare) return Run(files, clock, lockWaitMs, o);
  if (command == "status" && bare) {
    std::optional<national::Config> c = Configured(files, o);
    if (!c) return kRefused;
    for (const std::string& line :
         base::TextLines(national::StatusText(files, *c, clock.UtcSeconds())))
      if (!line.empty()) o.out += Shown(line) + "\n";
    return kOk;
  }
  o.err += "talvo-sysop: national " + Shown(command) + ": not a command, or wrong words\n";
  o.err += kUsage;
  return kRefused;
}

}  // namespace sysop
