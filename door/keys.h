// The caller's keys: the escape sequences terminals send for cursor, editing and function
// keys, decoded from the bytes of the line. Fed bytes and the time; knows nothing of the door.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace door {

enum class KeyCode : uint8_t {
  Char,  // a plain byte, in `ch`
  Up,
  Down,
  Right,
  Left,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  Begin,  // the keypad's middle key
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  KeypadEnter,
  Other,  // a whole sequence with no key we know: a report, a modified key, a keypad symbol
};

struct CallerKey {
  KeyCode code = KeyCode::Char;
  uint8_t ch = 0;  // for Char
  bool operator==(const CallerKey&) const = default;
};

class KeyDecoder {
 public:
  // How long an ESC waits for the rest of a sequence. Terminals send a key's sequence in one
  // write, so its bytes arrive together; a person pressing ESC and then '[' is far slower.
  static constexpr int64_t kEscWaitMs = 250;
  // Longest sequence kept; a longer one is read to its end and dropped.
  static constexpr int kMaxParams = 4;

  enum class Answer {
    Key,       // a key is ready: Take it
    NeedMore,  // part of a sequence is held, waiting for its next byte or the deadline
    Idle,      // nothing held, nothing ready
  };

  // One byte from the line, read at nowMs (milliseconds on any clock that only moves on).
  Answer Feed(uint8_t b, int64_t nowMs);
  // Called when no byte came: once the wait is over, a lone ESC is the ESC key and a cut-off
  // sequence is dropped as Other.
  Answer Tick(int64_t nowMs);
  bool Ready() const { return count_ > 0; }
  // The next decoded key; only when Ready().
  CallerKey Take();
  // When Tick will decide the held sequence (only meaningful when NeedMore).
  int64_t Deadline() const { return lastByteMs_ + kEscWaitMs; }
  bool Holding() const { return state_ != State::Ground; }

 private:
  enum class State : uint8_t { Ground, Esc, Csi, Ss3, LinuxF };
  void Push(CallerKey k);
  void Push(KeyCode c) { Push(CallerKey{c, 0}); }
  void Restart() {
    state_ = State::Ground;
    params_.fill(0);
    paramCount_ = 0;
    digits_ = false;
    odd_ = false;
  }
  // Ends the sequence on its final byte.
  void FinishCsi(uint8_t final);
  void FinishSs3(uint8_t final);
  Answer After() const {
    return Ready() ? Answer::Key : (Holding() ? Answer::NeedMore : Answer::Idle);
  }

  State state_ = State::Ground;
  std::array<int, kMaxParams> params_{};
  int paramCount_ = 0;   // parameters started (a ';' starts the next one)
  bool digits_ = false;  // the current parameter has a digit
  bool odd_ = false;     // a private marker, an intermediate or too many parameters
  int64_t lastByteMs_ = 0;
  // At most two keys come of one byte: a lone ESC and the byte after it.
  std::array<CallerKey, 2> ready_{};
  int head_ = 0, count_ = 0;
};

// What the game gets of a caller's key: the byte itself; Left and Delete erase like Backspace,
// the keypad's Enter is Enter; every other key is nothing (empty), so no cursor or function
// key can ever act as a menu choice.
std::string CallerKeyText(const CallerKey& key);

}  // namespace door
