// TALVO.LDG lines in the changes they tell of, TALVO.LOG's session and journal lines.
#include "league/ledger.h"

#include "base/text.h"
#include "league/log.h"

namespace league {

// A missing before is written as "-", as when LoadRecords creates the purse and there is no
// earlier amount. The king's name stands last because it can hold blanks, as the placeholder
// king's does.
std::string PotLine(std::string_view kind, double amount, std::optional<double> before,
                    const PotRecord& after) {
  return "pot kind=" + std::string(kind) + " amount=" + ExactNumber(amount) +
         " before=" + (before ? ExactNumber(*before) : std::string("-")) +
         " after=" + ExactNumber(after.purse) + " king=" + base::Trimmed(Text(after.king_name));
}

void StageLedgerLine(Transaction& tx, std::string_view line, int node, int64_t waitUs,
                     std::string_view at) {
  tx.Append(kLedgerFile, LedgerLine(line, node, waitUs, at));
}

std::optional<std::string> Ledger::Ask(platform::Files& files) {
  if (asked_) return std::nullopt;
  // Set before the probe, so later calls return nothing whatever was found, and on_ keeps the
  // first answer unless Stop clears it.
  asked_ = true;
  const platform::Presence ledger = files.Probe(kLedgerFile);
  on_ = ledger == platform::Presence::kReadable;
  // A ledger that is simply absent turns the lines off without a word; only something unreadable
  // under the name earns the console line.
  if (ledger != platform::Presence::kUnreadable) return std::nullopt;
  return std::string(kLedgerFile) +
         " is there but is no regular file this node can read (a FIFO, a device, a folder or no "
         "permission): no ledger is kept";
}

void Ledger::Line(Transaction& tx, std::string_view line) {
  // With the ledger off nothing is staged, so callers need not ask on() first. The stamp is the
  // moment of staging, not of the commit.
  if (on_) StageLedgerLine(tx, line, node, waitUs, Stamp(clock_));
}

void Ledger::Pot(Transaction& tx, std::string_view kind, double amount,
                 std::optional<double> before, const PotRecord& after) {
  Line(tx, PotLine(kind, amount, before, after));
}

// Session::Load calls this last, after the donation and any month start: a caller stored with 4000
// who is given 10000 starts at 14000 here.
void SessionLog::Loaded(const PlayerRecord& p) {
  loaded_ = true;
  runsAtStart_ = p.runs_today;
  cashAtStart_ = p.cash;
}

// LoadRecords passes the record as read, before it changes anything, so a figure from disk stands
// here until a later save replaces it.
void SessionLog::Saved(const PlayerRecord& p) {
  savedCash_ = p.cash;
  savedRuns_ = p.runs_today;
}

bool SessionLog::Write(platform::Files& files, platform::Clock& clock, int node,
                       std::string_view name, std::string_view end, std::string_view why,
                       std::string_view nameField) {
  if (written_) return true;
  // Set before the append, so a failed write is not tried again: later calls return true whatever
  // the first one came to.
  written_ = true;
  SessionLogLine l;
  l.date = clock.Today();
  int hundredths = 0;
  clock.ReadClock(l.hours, l.minutes, l.seconds, hundredths);
  l.node = node;
  l.name = name;
  l.end = end;
  l.why = why;
  l.nameField = nameField;
  if (loaded_) {
    l.runsAtStart = runsAtStart_;
    l.runsAtEnd = savedRuns_;
    l.cashAtStart = cashAtStart_;
    // The end figures come from the last Saved, not from the record in play, so cash that was
    // never stored does not show.
    l.cashAtEnd = savedCash_;
    l.purseWon = purseWon_;
  }
  // One write of the whole line on a file opened for appending: lines of nodes that end at
  // the same moment never mix.
  return files.Append(kLogFile, FormatLogLine(l));
}

Recovery RecoverData(platform::Files& files, platform::Clock& clock, int node) {
  Recovery r = Recover(files, kJournalFile);
  if (!r.found) return r;
  std::string when = Stamp(clock);  // as the session lines give it: a blank for the T
  // The date fills places 0 to 9, which puts the T at 10.
  when[10] = ' ';
  // A failure outranks the other flags; with none set, the journal counts as removed.
  const std::string done = r.failed       ? "stuck"
                           : r.rolledBack ? "rolled-back"
                           : r.finished   ? "finished"
                                          : "removed";
  std::string line = when + " node=" + std::to_string(node) + " journal=" + done;
  if (!r.what.empty()) line += " change=\"" + LogName(r.what) + "\"";
  if (r.failed) line += " why=\"" + LogName(r.failed->file + ": " + r.failed->reason) + "\"";
  files.Append(kLogFile, line + "\r\n");
  return r;
}

std::string RecoveryNotice(const Recovery& r) {
  if (!r.found) return {};
  const std::string what = r.what.empty() ? "a change" : "a change (" + r.what + ")";
  // Tested in the same order as in RecoverData, so console and log tell the same outcome.
  if (r.failed)
    return std::string(kJournalFile) + ": " + what + " cut short could not be put back (" +
           r.failed->file + ": " + r.failed->reason + ")";
  if (r.rolledBack)
    return std::string(kJournalFile) + ": " + what +
           " was cut short; its files were put back as they were before it";
  if (r.finished)
    return std::string(kJournalFile) + ": " + what + " had landed; its last steps were done";
  return std::string(kJournalFile) + ": a change cut short before it began; nothing had changed";
}

}  // namespace league
