/*
 * Runs the sysop's command line. Main takes off the leading options, opens the data folder and
 * hands the words to WebCommand, RunNational or RunCommand. RunCommand checks the words and that
 * the folder holds a league, then carries out the command. Standings and Pot print from a
 * LeagueView read before they are called, while Remove, Reset and the mends in Check go through
 * league calls that are given the lock wait. After a successful remove or reset, RunCommand has
 * the bulletins and web pages rebuilt. Text is collected in Output's out and err, and a status
 * code is returned.
 */
#include "sysop/sysop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "base/authors.h"
#include "base/cp437.h"
#include "base/text.h"
#include "league/admin.h"
#include "league/bulletins.h"
#include "league/log.h"
#include "league/records.h"
#include "league/sharing.h"
#include "league/standings.h"
#include "league/track.h"
#include "platform/linux_basics.h"
#include "sysop/national.h"
#include "sysop/web.h"

namespace sysop {

namespace {

using league::kPlayerRecordSize;

// Goes to out for --help and to err when the command is absent or unknown. The 10 seconds named
// here are the default set in Main, so the two have to change together.
constexpr std::string_view kUsage =
    "usage: talvo-sysop [--data DIR] [--wait SECONDS] COMMAND\n"
    "  standings        the players by cash, with their last day, runs that day and pulls\n"
    "  pot              the purse and the pull-king\n"
    "  remove NAME      takes the player out of the league\n"
    "  reset            starts a new league now, as a new month does\n"
    "  check [--repair] the checks a call makes at load; --repair mends what they find\n"
    "  bulletins        rebuilds SCORES.TXT and HIGHPLYR.TXT from the records\n"
    "  who              the callers on the track now: name, node and since when\n"
    "  web [--to DIR]   writes the web pages into DIR (default: WebFolder= of TALVO.CFG)\n"
    "  national keygen|add|remove|check|run|status\n"
    "                   the league across boards (NATIONAL.CFG; see the guide)\n"
    "DIR is the data folder (default: the working folder). A command takes the lock each\n"
    "node takes for a change of the files, waiting up to SECONDS (10) for it.\n";

// For an amount that follows a label or stands in a sentence. Standings prints BulletinMoney's
// text untrimmed, since there it is the last column of a table.
std::string Money(double cash) { return std::string(base::Trim(league::BulletinMoney(cash))); }

// Fills up with blanks on the right: "ab" at width 4 becomes "ab" and two blanks. A longer text is
// kept whole, so it pushes the columns after it along instead of losing characters.
std::string Padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Fills up with blanks on the left, for numbers: "7" at width 3 gets two blanks before it, and
// "1234" at width 3 stays as it is.
std::string RightAligned(std::string s, std::size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

// Every output a session's end makes, from the records as they stand: the bulletins, and the
// web pages where TALVO.CFG in the data folder sets WebFolder=.
std::optional<league::Standings> RebuildAll(
    platform::Files& files, platform::Clock& clock, int waitMs,
    const std::function<void(const std::string&)>& note,
    const std::function<void(const std::string&)>& told = {}) {
  // Without a configuration to read, the defaults of BoardConfig stand in, so the rebuild goes on
  // all the same.
  const base::BoardConfig config = ReadBoardConfig(files).value_or(base::BoardConfig{});
  league::Publishing where;
  where.webFolder = config.WebFolder();
  where.now = clock.UtcSeconds();
  // The national standings are fetched only when there is a web folder to write pages into.
  if (!where.webFolder.empty()) where.national = HeldForWeb(files);
  // Faults are passed to note, and a notice that is no fault goes to told, which may be left
  // empty. The bulletins command uses the two to keep its status apart from its messages.
  return league::RebuildOutputs(files, clock, waitMs, note, where, config.bbsName, told);
}

// Writes the reason and hands the status back, so callers can return its result directly. The
// default kRefused is for a request that cannot be met; trouble with files or locks passes its own
// status.
int Refuse(Output& o, std::string_view why, int status = kRefused) {
  o.err += "talvo-sysop: " + std::string(why) + "\n";
  return status;
}

// An operation that did nothing for want of the lock, or for a change cut short that could not
// be put back.
int LockRefused(Output& o, league::LockFault f) {
  // Call this only with a fault in hand: the last return takes every value that is neither kBusy
  // nor kStuck, and so would also report kNone as a failure. Only kBusy gives the status that
  // invites another try.
  if (f == league::LockFault::kBusy)
    return Refuse(o, "the league stayed locked (TALVO.LCK); nothing was done, try again", kBusy);
  if (f == league::LockFault::kStuck)
    return Refuse(o,
                  "a change cut short (TALVO.JNL) could not be put back; nothing was done, see "
                  "TALVO.LOG",
                  kFileError);
  return Refuse(o, "cannot open or lock TALVO.LCK; nothing was done", kFileError);
}

// A change a killed node left cut short, put right before the operation read the files.
void Told(Output& o, const std::string& notice) {
  // An empty notice writes nothing, so callers pass it on without a test. They do so before
  // looking at the lock or the outcome, and the notice is therefore shown even when the operation
  // itself is then refused.
  if (!notice.empty()) o.err += "talvo-sysop: " + notice + "\n";
}

// Every output of the standings, rebuilt after a change; a fault is told, the change stands.
void Rebuild(platform::Files& files, platform::Clock& clock, int waitMs, Output& o) {
  // The result of RebuildAll is dropped on purpose of keeping the command's own status: faults
  // appear on err, and the remove or reset before it still counts as done.
  RebuildAll(files, clock, waitMs,
             [&o](const std::string& l) { o.err += "talvo-sysop: " + l + "\n"; });
}

// Needs a view whose lock fault the caller has already ruled out. An unset players value means the
// file could not be read.
int Standings(const league::LeagueView& view, Output& o) {
  const auto& stored = view.players;
  if (!stored) return Refuse(o, "cannot read PLAYERS.DAT", kFileError);
  // A warning only. The table is printed from the repaired records and nothing is written back.
  if (stored->repair.Any())
    o.err +=
        "talvo-sysop: PLAYERS.DAT is damaged; shown as the next call will mend it (see check)\n";
  const league::Standings standings =
      league::ComputeStandings(stored->Records(), std::nullopt, "", "");
  o.out += " #   PLAYER                   LAST PLAYED  RUNS  PULLS                CASH\n";
  // Serves as both rank and count: it is raised before each row is printed, so the first player is
  // number 1 and after the loop it holds the number of rows.
  int r = 0;
  for (const league::StandingsRow& p : standings.players) {
    o.out += RightAligned(std::to_string(++r), 3) + ". " + Shown(p.stored_name) + "  " +
             Padded(Shown(p.last_played), 11) + "  " +
             RightAligned(std::to_string(p.runs_today), 4) + "  " +
             RightAligned(std::to_string(p.pulls), 5) + " " + league::BulletinMoney(p.cash) + "\n";
  }
  const int count = r;
  if (count == 0) o.out += "(no players this month)\n";
  return kOk;
}

// Unlike Standings, this refuses when the file is not there yet, since there is no purse to show.
int Pot(const league::LeagueView& view, Output& o) {
  const auto& stored = view.pot;
  // Two cases to keep apart: a value that is set but does not exist means nobody has made the
  // file, and an unset value means reading it failed. Each has its own status.
  if (stored && !stored->exists) return Refuse(o, "no PULLPOT.DAT yet: nobody has played");
  if (!stored) return Refuse(o, "cannot read PULLPOT.DAT", kFileError);
  const league::PotRecord& pot = stored->pot;
  if (stored->Damaged())
    o.err +=
        "talvo-sysop: PULLPOT.DAT is damaged; shown as the next call will mend it (see check)\n";
  // A purse of zero or less is shown as 10000, the same sum Reset names for a new league; a purse
  // of 250 is shown as it is.
  o.out += "purse         " + Money(pot.purse <= 0 ? 10000 : pot.purse) + "\n";
  o.out += "king          " + Shown(base::TrimRight(league::Text(pot.king_name))) + "\n";
  o.out += "king's cash   " + Money(pot.king_cash) + "\n";
  o.out += "king's pulls  " + std::to_string(pot.king_pulls) + "\n";
  return kOk;
}

// Turns the typed name into one the league can look up, then puts the result into words. It does
// not rebuild the bulletins itself; RunCommand does that when this returns kOk.
int Remove(platform::Files& files, platform::Clock& clock, std::string_view typed, int waitMs,
           Output& o) {
  // A name of blanks only is refused before RemovePlayer is called, so no lock is waited for.
  if (base::Trim(typed).empty()) return Refuse(o, "remove needs a player's name");
  // The name is typed as UTF-8 while the players file is searched in CP437, so without this step a
  // name with letters beyond ASCII would not match.
  const std::string name = base::Utf8ToCp437(typed);
  using R = league::RemoveResult;
  const R r = league::RemovePlayer(files, clock, name, waitMs);
  Told(o, r.notice);
  const std::string who = Shown(r.who);
  // Each kind except kRemoved returns from the switch, so the line after it can take the removal
  // as done. The two cases of a player in a session give kBusy, because they pass once the session
  // ends.
  switch (r.kind) {
    case R::kRemoved:
      break;
    case R::kLocked:
      return LockRefused(o, r.lock);
    case R::kNoFile:
      return Refuse(o, "no PLAYERS.DAT: nobody to remove");
    case R::kUnreadable:
      return Refuse(o, "cannot read PLAYERS.DAT", kFileError);
    case R::kAmbiguous:
      return Refuse(o, "several players are named \"" + Shown(name) + "\"; give the name exactly");
    case R::kNotFound:
      return Refuse(o, "no player named \"" + Shown(name) + "\" in PLAYERS.DAT");
    case R::kCannotTell:
      return Refuse(
          o, "cannot tell from TALVO.LCK whether " + who + " is playing now; nothing was done",
          kFileError);
    case R::kPlaying:
      return Refuse(o,
                    who + " is playing on a node now; nothing was done, try again when " +
                        "that session has ended",
                    kBusy);
    // Here who is not the player to be removed: the removal would shift the record of someone else
    // who is in a session, so both names are told.
    case R::kMovesPlaying:
      return Refuse(o,
                    who + " is playing on a node now, and removing " +
                        Shown(base::TrimRight(r.removed)) + " would move that record; " +
                        "nothing was done, try again when that session has ended",
                    kBusy);
    case R::kWriteFailed:
      // r.fault is read without a test, so a kWriteFailed result has to carry one.
      return Refuse(
          o, "cannot write " + r.fault->file + " (" + r.fault->reason + "); nothing was changed",
          kFileError);
  }
  o.out += "removed " + Shown(base::TrimRight(r.removed)) + " (record " + std::to_string(r.record) +
           "); the bulletins were rebuilt\n";
  return kOk;
}

// Reads the result in a fixed order: the notice, the lock, the unreadable file, the write fault.
// Only when none of the three failures is set are the counts and the champion told.
int Reset(platform::Files& files, platform::Clock& clock, platform::Date today, int waitMs,
          Output& o) {
  const league::ResetResult r = league::ResetLeague(files, clock, today, waitMs);
  Told(o, r.notice);
  if (r.lock != league::LockFault::kNone) return LockRefused(o, r.lock);
  if (r.unreadable) return Refuse(o, "cannot read PLAYERS.DAT; nothing was changed", kFileError);
  // The champion, the new league's files and the month's mark land together or not at all.
  if (r.fault)
    return Refuse(o,
                  "cannot write " + r.fault->file + " (" + r.fault->reason +
                      "); nothing was changed, the old league was kept",
                  kFileError);
  const std::string date = league::DateText(today);
  o.out += "a new league started on " + date + ": " + std::to_string(r.players) +
           (r.players == 1 ? " player" : " players") + " taken off, purse " + Money(10000) + "\n";
  // An empty champion means there is none to name, and the line is left out.
  if (!r.champion.empty()) {
    // A copy without its line end, because more text follows on the same output line: a champion
    // stored with "\r\n" at the end would otherwise break it in two.
    std::string line = r.champion;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    o.out += "last month's champion: " + Shown(line) +
             (r.championKept ? " (kept: nobody had played since the league's start)" : "") + "\n";
  }
  return kOk;
}

// The author names in force: TALVO.CFG's AuthorNames= (the data folder's file, else the
// working folder's), or the built-in names where it has none.
std::vector<std::string> AuthorNamesInForce(platform::Files& files, std::string& from) {
  // Made without a folder, so it stands for the working folder, the second place to look.
  platform::RealFiles here;
  // The built-in names hold until a configuration that sets AuthorNames= replaces the whole list;
  // the two lists are not merged.
  std::vector<std::string> names(base::kBuiltInAuthorNames.begin(),
                                 base::kBuiltInAuthorNames.end());
  from = "built in: no AuthorNames= in TALVO.CFG";
  // The cast gives both pointers the same type, which the braced list needs.
  for (platform::Files* folder : {&files, static_cast<platform::Files*>(&here)}) {
    std::string file;
    const std::optional<base::BoardConfig> config = ReadBoardConfig(*folder, &file);
    // Only a folder without a configuration sends the search on. The first one found decides, even
    // if it sets no author names: the break below then keeps the built-in list and the working
    // folder is not asked.
    if (!config) continue;
    if (config->SetsAuthorNames()) {
      names = config->AuthorNames();
      from = "AuthorNames= in " + folder->Location() + "/" + file;
    }
    break;
  }
  return names;
}

// Stored players whose names are author names: they have the hidden cash key and unlimited
// runs, which on a board where anyone can register a name is worth knowing.
void NameAuthorPlayers(platform::Files& files, const league::LeagueView& view, Output& o) {
  // Reports only. What it finds changes neither Check's status nor the damage flag.
  const auto& stored = view.players;
  if (!stored || !stored->exists) return;
  std::string from;
  const std::vector<std::string> authors = AuthorNamesInForce(files, from);
  const std::vector<league::PlayerRecord> players = stored->Records();
  for (std::size_t r = 0; r < players.size(); ++r) {
    // Only the player's name is put in upper case here, so the names in the list must already be
    // in upper case to match.
    const std::string name = base::UpperAscii(base::TrimRight(league::Text(players[r].name)));
    for (const std::string& a : authors) {
      // A record with a blank name is passed over, so an empty entry in the list cannot match it.
      if (name.empty() || name != a) continue;
      // Records are numbered from 1 for the sysop, one more than the index in the vector.
      o.out += "author name: record " + std::to_string(r + 1) + " (" +
               Shown(base::TrimRight(league::Text(players[r].name))) +
               ") has the hidden cash key and unlimited runs (" + from + ")\n";
    }
  }
}

// Which drop-file field named the player in each node's last session, from TALVO.LOG: a BBS
// that fills the real-name field with names it does not keep unique wants PlayerName=handle.
void NameFields(platform::Files& files, Output& o) {
  constexpr int64_t kTail = 1 << 20;  // the last sessions are at the end of a log kept for years
  // A log that is missing or empty gives size 0, and the report is left out without a message.
  const int64_t size = files.Size(league::kLogFile).value_or(0);
  if (size <= 0) return;
  // A log of 3,145,728 bytes is read from byte 2,097,152, its last 1,048,576 bytes; a log shorter
  // than the tail is read from 0.
  const int64_t from = std::max<int64_t>(0, size - kTail);
  std::optional<std::string> log = files.ReadAt(league::kLogFile, from, size - from);
  if (!log) return;
  // Skipped when reading began at byte 0, where the first line is whole. If the tail has no line
  // end, find gives npos, adding 1 wraps to 0, and nothing is erased.
  if (from > 0) log->erase(0, log->find('\n') + 1);  // a line cut at the tail's start
  std::map<int, league::LoggedNameField> last;
  for (const std::string& line : base::TextLines(*log)) {
    // Later lines overwrite earlier ones, so the last session of each node remains. The map then
    // lists the nodes in ascending order.
    if (auto f = league::NameFieldOf(line)) last[f->node] = std::move(*f);
  }
  for (const auto& [node, f] : last)
    o.out += "node " + std::to_string(node) + ": the player's name came from " + Shown(f.field) +
             " (last session " + f.when + ")\n";
}

// Judges the three data files from one view and, with repair, mends each as its damage is found.
// An unreadable file sets failed but does not end the check, so the rest is still reported.
int Check(platform::Files& files, platform::Clock& clock, platform::Date today, bool repair,
          int waitMs, Output& o) {
  // The lock is not held while the findings are printed, which is why each mend below has to read
  // its file afresh.
  const league::LeagueView view = league::ReadLeague(files, clock, waitMs);
  Told(o, view.notice);
  if (view.lock != league::LockFault::kNone) return LockRefused(o, view.lock);
  // Kept apart because they end differently: damage can be mended or left for the next call, while
  // failed marks a file that could not be read or a mend that did not succeed.
  bool damaged = false, failed = false;
  // Each mend takes the lock again and mends the file as it stands then.
  auto mended = [&](const league::MendResult& m) {
    // A notice may come from each mend as well as from the first read, since each one takes the
    // lock for itself.
    Told(o, m.notice);
    if (m.lock != league::LockFault::kNone) {
      o.out += "  not mended: the league stayed locked or its lock file cannot be used\n";
      failed = true;
    } else if (m.mended || !m.fault) {
      // A result with neither a mend nor a fault counts as mended too, because no write failed.
      o.out += "  mended\n";
    } else {
      o.out += "  could not be written; the old file was kept\n";
      failed = true;
    }
  };

  // The players file: whole records, values a game can make.
  const auto& players = view.players;
  // The same three states are told apart for each of the three files: set but not existing is a
  // new league and no fault, unset is a read failure, and otherwise the contents are judged.
  if (players && !players->exists) {
    o.out += "PLAYERS.DAT: none yet (the first call makes it)\n";
  } else if (!players) {
    o.out += "PLAYERS.DAT: cannot be read\n";
    failed = true;
  } else {
    const league::PlayersRepair& done = players->repair;
    // Whole records only; the integer division leaves an incomplete one out of the count.
    const std::size_t count = players->bytes.size() / kPlayerRecordSize;
    o.out += "PLAYERS.DAT: " + std::to_string(count) + (count == 1 ? " player" : " players");
    // The line is built in pieces: this word is added only when no repair is called for, and the
    // details follow on lines of their own.
    if (!done.Any()) o.out += ", sound";
    o.out += "\n";
    if (done.strayBytes)
      o.out += "  " + std::to_string(done.strayBytes) + " stray bytes after the last record\n";
    if (done.tornBytes)
      o.out += "  the last record is torn (" + std::to_string(done.tornBytes) + " of " +
               std::to_string(kPlayerRecordSize) + " bytes); kept, padded with zero bytes\n";
    if (!done.droppedRecords.empty())
      o.out += "  " + std::to_string(done.droppedRecords.size()) +
               (done.droppedRecords.size() == 1
                    ? " record without a name: no player, the mend drops it\n"
                    : " records without a name: no players, the mend drops them\n");
    for (int n : done.mendedRecords) {
      // The record numbers start at 1, so record 3 begins two record sizes in. The name is the
      // first kNameWidth bytes there. The offset applies to placed, not to bytes, from which the
      // count above is taken.
      const std::size_t at = static_cast<std::size_t>(n - 1) * kPlayerRecordSize;
      o.out +=
          "  record " + std::to_string(n) + " (" +
          Shown(base::TrimRight(std::string_view(players->placed).substr(at, league::kNameWidth))) +
          ") holds values no game makes\n";
    }
    if (done.Any()) {
      // Set whether or not a repair follows, so that the final status can tell a sound league from
      // one with damage.
      damaged = true;
      if (repair) mended(league::MendPlayersFile(files, clock, waitMs));
    }
  }

  // The purse: one whole record of finite numbers.
  const auto& pot = view.pot;
  if (pot && !pot->exists) {
    o.out += "PULLPOT.DAT: none yet (the first call makes it)\n";
  } else if (!pot) {
    o.out += "PULLPOT.DAT: cannot be read\n";
    failed = true;
  } else {
    // Used only for the extra line with the byte counts; whether the purse needs a mend is decided
    // by Damaged().
    const bool shortRecord = pot->bytes < static_cast<std::size_t>(league::kPotRecordSize);
    o.out += std::string("PULLPOT.DAT: ") + (pot->Damaged() ? "damaged" : "sound") + "\n";
    if (shortRecord)
      o.out += "  " + std::to_string(pot->bytes) + " of " + std::to_string(league::kPotRecordSize) +
               " bytes\n";
    if (pot->impossible) o.out += "  holds values no game makes\n";
    if (pot->Damaged()) {
      damaged = true;
      if (repair) mended(league::MendPotFile(files, clock, waitMs));
    }
  }

  // The month marker: the date the month started.
  const auto& marker = view.marker;
  if (marker && !marker->exists) {
    o.out += "NUMONTH.DAT: none yet (the first call makes it)\n";
  } else if (!marker) {
    o.out += "NUMONTH.DAT: cannot be read\n";
    // The test needs today as well as the text, since a readable start date that lies in the
    // future also counts as damage.
    failed = true;
  } else if (!league::MarkerDamaged(marker->text, today)) {
    o.out += "NUMONTH.DAT: sound\n";
  } else {
    // Separates the two kinds of damage for the message only. Either way the repair sets the
    // month's start to today.
    if (league::HoldsMonthStart(marker->text))
      o.out += "NUMONTH.DAT: the month started on " + Shown(league::StartLine(marker->text)) +
               ", after today (" + league::DateText(today) +
               "): no month starts until then (a clock set back?)\n";
    else
      o.out += "NUMONTH.DAT: holds no start date\n";
    damaged = true;
    if (repair) {
      o.out += "  the month's start is set to today\n";
      mended(league::MendMarker(files, clock, today, waitMs));
    }
  }

  // From here on nothing is mended: the author names and name fields are information, and of the
  // sharing report only blocked bears on the status.
  NameAuthorPlayers(files, view, o);
  NameFields(files, o);
  const league::SharingReport sharing = league::CheckSharing(files);
  for (const std::string& line : sharing.lines) o.out += platform::TerminalSafe(line) + "\n";
  // The order decides the status: a failure outweighs everything, even when other mends succeeded;
  // then comes a league without damage, then one whose damage was all mended. Damage without
  // --repair is left for the last return.
  if (failed || sharing.blocked) return kFileError;
  if (!damaged) return kOk;
  if (repair) return kOk;
  o.out += "damage found; the next call mends it, or run: talvo-sysop check --repair\n";
  return kDamageLeft;
}

// Takes no lock wait, so it can answer while the league is locked for longer than a reader would
// like to wait.
int Who(platform::Files& files, Output& o) {
  const std::vector<league::TrackEntry> on = league::OnTrack(files);
  o.out += "NODE  SINCE                PLAYER\n";
  for (const auto& e : on)
    o.out += RightAligned(std::to_string(e.node), 4) + "  " + Padded(Shown(e.since), 19) + "  " +
             Shown(e.name) + "\n";
  if (on.empty()) o.out += "(nobody on the track)\n";
  return kOk;
}

}  // namespace

// Checks everything that can be checked from the words first, then the folder, and only then
// starts an operation that may wait for a lock.
int RunCommand(const std::vector<std::string>& words, platform::Files& files,
               platform::Clock& clock, int lockWaitMs, Output& o) {
  if (words.empty()) {
    o.err += kUsage;
    return kRefused;
  }
  const std::string& command = words[0];
  // The words after the command joined with single blanks, so that remove JOHN DOE works without
  // quotes and looks for "JOHN DOE".
  std::string rest;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (i > 1) rest += ' ';
    rest += words[i];
  }
  // True only for exactly "check --repair". With a further word it is false, and the test below
  // refuses the whole line instead of ignoring the extra word.
  const bool repair = command == "check" && words.size() == 2 && words[1] == "--repair";
  const bool known = command == "standings" || command == "pot" || command == "remove" ||
                     command == "reset" || command == "check" || command == "bulletins" ||
                     command == "who";
  if (!known)
    return Refuse(o, "unknown command \"" + Shown(command) + "\"\n" + std::string(kUsage));
  // remove is let through because its words form a name; an empty name is refused in Remove.
  if (command != "remove" && words.size() > 1 && !repair)
    return Refuse(o, command + " takes no \"" + Shown(rest) + "\"");
  // Stops a wrong --data folder here, before any of the operations below touches it.
  if (!league::HasLeague(files))
    return Refuse(o, "no league here: no PLAYERS.DAT, PULLPOT.DAT or NUMONTH.DAT");

  if (command == "who") return Who(files, o);
  if (command == "bulletins") {
    // Its own locks, in the order a session's end takes them.
    Output faults;
    // A change a killed node cut short, put back first, is told and is no fault.
    auto s = RebuildAll(
        files, clock, lockWaitMs,
        [&faults](const std::string& l) { faults.err += "talvo-sysop: " + l + "\n"; },
        [&o](const std::string& l) { o.err += "talvo-sysop: " + l + "\n"; });
    // Faults are held back until the rebuild has returned, so they follow the notices on err and
    // can still be examined for the status.
    o.err += faults.err;
    // The kind of failure is read from the message text: the words "stayed locked" mean kBusy.
    // Whoever changes that wording in the league's notes has to change it here too.
    if (!s) return faults.err.find("stayed locked") != std::string::npos ? kBusy : kFileError;
    // Standings came back but some output could not be made, so this is still a failure and the
    // success line is not printed.
    if (!faults.err.empty()) return kFileError;
    o.out += "bulletins rebuilt: " + std::to_string(s->players.size()) +
             (s->players.size() == 1 ? " player" : " players") + "\n";
    return kOk;
  }

  // Each operation of the league takes the data lock itself for as long as it reads and writes,
  // no longer: what the tool prints goes out after it is let go, so a pager on the tool's output
  // never holds up a node.
  const platform::Date today = clock.Today();
  // Both only read, so one view serves either, and the lock fault is dealt with here once for the
  // two printing functions.
  if (command == "standings" || command == "pot") {
    const league::LeagueView view = league::ReadLeague(files, clock, lockWaitMs);
    Told(o, view.notice);
    if (view.lock != league::LockFault::kNone) return LockRefused(o, view.lock);
    return command == "standings" ? Standings(view, o) : Pot(view, o);
  }
  if (command == "check") return Check(files, clock, today, repair, lockWaitMs, o);
  // Only remove and reset are left by now. A command added to the known list needs its own branch
  // above, or it would run Reset.
  const int status = command == "remove" ? Remove(files, clock, rest, lockWaitMs, o)
                                         : Reset(files, clock, today, lockWaitMs, o);
  // The standings changed: the bulletins follow at once, as after a session.
  if (status == kOk) Rebuild(files, clock, lockWaitMs, o);
  // The status of the change itself; faults in the rebuild have been told on err and do not alter
  // it.
  return status;
}

// Options count only before the command. The first other word ends the loop, and from there on
// everything, even --data, belongs to the command.
int Main(const std::vector<std::string>& args, platform::Clock& clock, Output& o) {
  std::string dir;
  // In milliseconds, the 10 seconds the usage names.
  int waitMs = 10000;
  std::size_t i = 0;
  // The options before the command.
  for (; i < args.size() && (args[i] == "--data" || args[i] == "--wait"); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return Refuse(o, a + " needs a value");
    // Takes the value along with its option; the loop's own step then moves on to the next one.
    // When an option is repeated, the last value holds.
    const std::string& v = args[++i];
    if (a == "--data") {
      dir = v;
    } else {
      // Digits only, so a sign or a blank is refused. Four of them at most keep the sum small:
      // 9999 becomes 9,999,000 milliseconds, which fits an int, and stoi cannot throw.
      const bool digits =
          !v.empty() && v.size() <= 4 && v.find_first_not_of("0123456789") == std::string::npos;
      if (!digits) return Refuse(o, "--wait needs whole seconds, not \"" + Shown(v) + "\"");
      waitMs = std::stoi(v) * 1000;
    }
  }
  std::vector<std::string> words(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  platform::RealFiles files(dir);
  // The callback keeps a reference to o, which the caller owns and which outlives files.
  files.SetNotice([&o](const std::string& line) {
    o.err += "talvo-sysop: " + platform::TerminalSafe(line) + "\n";
  });
  // The web pages and the league across boards read their own words.
  if (!words.empty() && words[0] == "web")
    return WebCommand({words.begin() + 1, words.end()}, files, clock, waitMs, o);
  // As with web, this comes before the search for --help, so a --help after national reaches
  // RunNational as an ordinary word.
  if (!words.empty() && words[0] == "national")
    return RunNational({words.begin() + 1, words.end()}, files, clock, waitMs, o);
  // Looks at all the words, so "remove --help" prints the usage and removes nobody.
  for (const std::string& w : words) {
    if (w == "--help" || w == "-h") {
      o.out += kUsage;
      return kOk;
    }
  }
  return RunCommand(words, files, clock, waitMs, o);
}

}  // namespace sysop
