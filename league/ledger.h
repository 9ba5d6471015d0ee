// The ledger and the log as a session keeps them. TALVO.LDG's lines are staged in the change
// they tell of, so a line stands exactly when its change does; TALVO.LOG gets one line a session
// (and one for every journal a holder of the data lock finds and puts right).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "league/journal.h"
#include "league/records.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace league {

// "pot kind=K amount=A before=B after=P king=NAME": every change of the purse's record.
std::string PotLine(std::string_view kind, double amount, std::optional<double> before,
                    const PotRecord& after);
// The line added to the change when the sysop keeps a ledger (a regular file under its name).
void StageLedgerLine(Transaction& tx, std::string_view line, int node, int64_t waitUs,
                     std::string_view at);

class Ledger {
 public:
  explicit Ledger(platform::Clock& clock) : clock_(clock) {}
  // Whether the sysop keeps the ledger, asked once a session at its first hold. Only a
  // regular file is one: a FIFO there would hold the node up while it holds the lock. A
  // console line when something else stands under the name.
  std::optional<std::string> Ask(platform::Files& files);
  bool on() const { return on_; }
  // Lines of the change tx, dated, with the node and its wait for this hold.
  void Line(Transaction& tx, std::string_view line);
  void Pot(Transaction& tx, std::string_view kind, double amount, std::optional<double> before,
           const PotRecord& after);
  // The disk refused a line: a line missing breaks the replay from there on, so no more.
  void Stop() { on_ = false; }
  int node = 0;
  int64_t waitUs = 0;

 private:
  platform::Clock& clock_;
  bool on_ = false, asked_ = false;
};

// TALVO.LOG's line of one session: what he had at the load and what his saves stored.
class SessionLog {
 public:
  void Loaded(const PlayerRecord& p);
  void Saved(const PlayerRecord& p);
  void Won(double amount) { purseWon_ += amount; }
  bool loaded() const { return loaded_; }
  bool written() const { return written_; }
  // The line, once a session however often it is asked for; false when it could not be
  // written. `end` is how the session ended or why it was sent back, `why` the words a refusal
  // needs beside it.
  bool Write(platform::Files& files, platform::Clock& clock, int node, std::string_view name,
             std::string_view end, std::string_view why, std::string_view nameField = {});

 private:
  bool loaded_ = false, written_ = false;
  int runsAtStart_ = 0, savedRuns_ = 0;
  double cashAtStart_ = 0, savedCash_ = 0, purseWon_ = 0;
};

// A journal under the data lock put right before anything else reads the files, with a line
// in TALVO.LOG. Call with the data lock held; node 0 is the sysop's tool.
Recovery RecoverData(platform::Files& files, platform::Clock& clock, int node);
// The console's words for what RecoverData did; empty when there was no journal.
std::string RecoveryNotice(const Recovery& r);

}  // namespace league
