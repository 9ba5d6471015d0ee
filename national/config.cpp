/*
 * Turns the text of NATIONAL.CFG into a Config, or into a list of sentences saying what is wrong
 * with it. ParseConfig first goes through the lines, storing values and noting which required
 * settings were accepted, and then checks the settings against one another, since what is required
 * depends on whether the board is the coordinator or a member. Problems are gathered rather than
 * stopping at the first, so a sysop can mend several in one go. A Config is handed out only when
 * no problem was found. LoadConfig adds the finding and reading of the file.
 */
#include "national/config.h"

#include <charconv>

#include "base/text.h"

namespace national {

namespace {

// from_chars takes no leading blanks or plus sign and reports empty or overflowing text through
// ec. Comparing end with the end of the text refuses trailing characters: "12x" stops at the x and
// gives nullopt, not 12.
std::optional<int> Whole(std::string_view v, int lo, int hi) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < lo || n > hi) return std::nullopt;
  return n;
}

std::string Range(int lo, int hi) {
  return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

}  // namespace

ParsedConfig ParseConfig(std::string_view text) {
  ParsedConfig r;
  Config c;
  // These note that a required setting was accepted, not merely present: League=0 fails its range
  // and leaves league false, so the check for missing settings reports it too.
  bool league = false, board = false, coordinator = false, inbound = false, outbound = false;
  auto problem = [&](int line, std::string s) {
    r.problems.push_back("NATIONAL.CFG line " + std::to_string(line) + ": " + std::move(s));
  };
  int n = 0;
  for (const std::string& raw : base::TextLines(text)) {
    // Counted before blank and comment lines are skipped, so the number in a message is the line
    // an editor shows.
    ++n;
    std::string_view line = base::Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // The split is at the first '=', so later ones stay in the value. A public key needs this: its
    // 34 bytes make 48 base64 characters ending in "==".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      problem(n, "\"" + base::Printable(line) + "\" is no Name=Value setting");
      continue;
    }
    const std::string_view key = base::Trim(line.substr(0, eq));
    // Names are compared in upper case, so any letter case works, while messages show the key as
    // it was typed. If a setting is repeated, the later accepted value replaces the earlier one.
    const std::string name = base::UpperAscii(key);
    const std::string shown = base::Printable(key);
    const std::string_view value = base::Trim(line.substr(eq + 1));
    // On a bad value the target keeps what it had and a problem is added, which is enough to
    // withhold the whole Config. Optional settings pass nullptr for seen, since nothing asks later
    // whether they were given.
    auto number = [&](int lo, int hi, int& into, bool* seen) {
      if (auto v = Whole(value, lo, hi)) {
        into = *v;
        if (seen) *seen = true;
      } else {
        problem(n, shown + " needs " + Range(lo, hi) + ", not \"" + base::Printable(value) + "\"");
      }
    };
    if (name == "LEAGUE") {
      number(1, kMaxIndex, c.league, &league);
    } else if (name == "BOARD") {
      number(1, kMaxIndex, c.board, &board);
    } else if (name == "COORDINATOR") {
      number(1, kMaxIndex, c.coordinator, &coordinator);
    } else if (name == "COORDINATORKEY") {
      c.coordinatorKey = ParsePublicKey(value);
      if (!c.coordinatorKey)
        problem(n,
                "CoordinatorKey is not a public key: copy the second line of the "
                "coordinator's NATIONAL.PUB");
    } else if (name == "COORDINATORFINGERPRINT") {
      // ParseFingerprint returns the grouped upper-case form that Fingerprint makes, so the two
      // can be compared as plain strings further down.
      c.coordinatorFingerprint = ParseFingerprint(value);
      if (!c.coordinatorFingerprint)
        problem(n,
                "CoordinatorFingerprint is not a key's fingerprint: 25 letters and digits in five "
                "groups, as the coordinator's talvo-sysop national status shows it");
    } else if (name == "COORDINATORADDRESS") {
      c.coordinatorAddress = ParseFtnAddress(value);
      if (!c.coordinatorAddress)
        problem(n, "CoordinatorAddress needs a mail address such as 1:234/5, not \"" +
                       base::Printable(value) + "\"");
    } else if (name == "TRANSPORT") {
      // Leaving Transport= out is no problem: the kind TransportConfig starts with then stays.
      const std::string kind = base::UpperAscii(value);
      if (kind == "FOLDERS") {
        c.transport.kind = TransportKind::kFolders;
      } else if (kind == "BINKD") {
        c.transport.kind = TransportKind::kBinkd;
      } else {
        problem(n, "Transport is folders or binkd, not \"" + base::Printable(value) + "\"");
      }
    } else if (name == "INBOUND" || name == "OUTBOUND") {
      // The order matters: the empty test makes value[0] valid, and the control character test
      // lets the last message quote the value as it stands.
      if (value.empty()) {
        problem(n, shown + " needs a folder");
      } else if (base::Printable(value) != value) {
        problem(n, shown + " holds control characters");
      } else if (value[0] != '/') {
        // The tool and every node may run in other working folders: only a full path is
        // the same folder for all of them.
        problem(
            n, shown + " needs a full path (beginning with /), not \"" + std::string(value) + "\"");
      } else {
        (name == "INBOUND" ? c.transport.inbound : c.transport.outbound) = std::string(value);
        (name == "INBOUND" ? inbound : outbound) = true;
      }
    } else if (name == "ZONE") {
      number(1, 32767, c.transport.defaultZone, nullptr);
    } else if (name == "GRACEDAYS") {
      // Zero is allowed here, unlike for the other numbers; without the setting the 3 days from
      // Config stay.
      number(0, 60, c.graceDays, nullptr);
    } else if (name == "RESENDHOURS") {
      number(1, 168, c.resendHours, nullptr);
    } else {
      problem(n, "unknown setting \"" + shown + "\"");
    }
  }
  auto missing = [&](bool seen, std::string_view what) {
    if (!seen) r.problems.push_back("NATIONAL.CFG has no " + std::string(what));
  };
  missing(league, "League= (the league's number)");
  missing(inbound, "Inbound= (the folder packets arrive in)");
  missing(outbound, "Outbound= (the folder packets leave by)");
  // The coordinator names itself; a member names the coordinator, and may leave its own index
  // and the coordinator's to the coordinator's first answer.
  if (!(board && coordinator && c.IsCoordinator())) {
    // With nothing at all said about a coordinator, one sentence explaining both roles replaces
    // two separate complaints about missing settings.
    if (!board && !coordinator && !c.coordinatorAddress && !c.coordinatorKey &&
        !c.coordinatorFingerprint) {
      r.problems.push_back(
          "NATIONAL.CFG names no coordinator: a member names it with CoordinatorAddress= and "
          "CoordinatorFingerprint=, the coordinator itself with Board= and Coordinator= (its "
          "index twice)");
    } else {
      // Either the key or its fingerprint will do, as both pin down the same key.
      missing(c.coordinatorKey || c.coordinatorFingerprint,
              "CoordinatorFingerprint= (the coordinator's key fingerprint, as its sysop reads it "
              "to you) nor CoordinatorKey=");
      missing(c.coordinatorAddress.has_value(), "CoordinatorAddress= (the coordinator's address)");
    }
  }
  // With both given they must agree; otherwise it would be unclear which key the board should
  // accept as the coordinator's.
  if (c.coordinatorKey && c.coordinatorFingerprint &&
      Fingerprint(*c.coordinatorKey) != *c.coordinatorFingerprint)
    r.problems.push_back(
        "NATIONAL.CFG's CoordinatorKey is not the key of its CoordinatorFingerprint: ask the "
        "coordinator's sysop to read the fingerprint again");
  // Done after the comparison above, so a Config that has a key also has its fingerprint,
  // whichever of the two the sysop wrote.
  if (c.coordinatorKey && !c.coordinatorFingerprint)
    c.coordinatorFingerprint = Fingerprint(*c.coordinatorKey);
  // A folder that was left out or refused has its own problem already, so the two are compared
  // only once both were accepted.
  if (inbound && outbound && c.transport.inbound == c.transport.outbound)
    r.problems.push_back("NATIONAL.CFG names one folder as Inbound and Outbound");
  if (r.problems.empty()) r.config = c;
  return r;
}

ParsedConfig LoadConfig(platform::Files& files) {
  // There are three outcomes: no file gives neither config nor problems, an unreadable file gives
  // one problem, and anything else is up to ParseConfig. Callers must therefore look at problems
  // before taking an empty config to mean no league.
  std::optional<std::string> name = files.FindNoCase(kConfigFile);
  if (!name) return {};
  std::optional<std::string> text = files.ReadAll(*name);
  if (!text) {
    ParsedConfig r;
    r.problems.push_back("NATIONAL.CFG cannot be read");
    return r;
  }
  return ParseConfig(*text);
}

}  // namespace national
