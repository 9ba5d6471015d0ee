// The caller's side of the line: the bytes read from it and not yet used, the keys decoded from
// them (a lone ESC waits a moment for the rest of a sequence), what a telnet client told of
// itself, and the answer to the charset question. Bytes in; keys, news and deadlines out. It
// knows nothing of the door or the line, so it is tested and fuzzed alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/keys.h"

namespace door {

class CallerSide {
 public:
  static constexpr int64_t kNever = INT64_MAX;
  // What a caller may type while the charset question waits is kept up to this; the answer
  // must come within it.
  static constexpr size_t kAnswerReadCap = 4096;

  // ---- bytes in ----
  // Bytes read from the line, in order.
  void Feed(std::string_view bytes);
  // Input read and not yet handed on: bytes not decoded, or a decoded key not taken. A
  // sequence held for its next byte is not: it has a deadline instead.
  bool HasInput() const { return at_ < bytes_.size() || keys_.Ready(); }
  // Input its reader has not looked at yet: while the charset question waits, every byte is
  // searched for the answer as it is fed, so none is.
  bool Unread() const { return !AwaitingAnswer() && HasInput(); }
  // Forgets every byte and key not yet taken, and a sequence half read.
  void Drop();

  // ---- keys out ----
  // The next key as the game sees it from what was fed, or empty. pressed: the caller pressed
  // a key, even one that gives the game nothing (an arrow key at a menu); such keys are passed
  // over, so a sequence read whole costs no wait of its own.
  std::string TakeKey(int64_t nowMs, bool& pressed);
  // The same, once the line has nothing more: a sequence held past its wait is decided (a lone
  // ESC is the ESC key).
  std::string TakeKeyLineDry(int64_t nowMs, bool& pressed);
  // When a held sequence is to be decided; kNever when none is held.
  int64_t Deadline() const { return keys_.Holding() ? keys_.Deadline() : kNever; }

  // ---- what a telnet client told ----
  struct Told {
    int cols = 0, rows = 0;  // its window, 0 until told
    int areYouThere = 0;     // "are you there?" requests since it was last asked
  };
  struct News {
    std::string notice;        // for the sysop: the window changed to one smaller than 80x25
    bool areYouThere = false;  // to be answered where the caller looks
  };
  News Tell(const Told& told);

  // ---- the charset question ----
  // The question has been sent: fed bytes are searched for the terminal's cursor report.
  void AskCharset();
  // True while the answer has not come and there is room to read on.
  bool AwaitingAnswer() const {
    return asking_ && !answer_ && at_ + kAnswerReadCap > bytes_.size();
  }
  // Bytes that may be fed while the question waits.
  size_t AnswerRoom() const { return AwaitingAnswer() ? at_ + kAnswerReadCap - bytes_.size() : 0; }
  // Ends the question. The report is taken out of the bytes; what else came is the caller's
  // first keys. True when the terminal speaks UTF-8: its cursor went one column for a
  // character that takes two in any 8-bit charset, or, with no answer, a terminal type
  // naming UTF-8.
  bool EndCharsetQuestion(std::string_view terminalType);
  // The column the terminal reported, once it has.
  std::optional<int> AnswerColumn() const { return answer_; }

 private:
  void FindAnswer();

  KeyDecoder keys_;
  std::string bytes_;  // read from the line, not yet decoded from at_ on
  size_t at_ = 0;
  int cols_ = 0, rows_ = 0;  // the window as last noted
  bool asking_ = false;
  std::optional<int> answer_;
};

}  // namespace door
