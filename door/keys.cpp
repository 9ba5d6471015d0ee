// Decoding the caller's key sequences: ESC [ ... final (CSI) and ESC O final (SS3), in the
// forms xterm, VT100 application mode, PuTTY, rxvt, the Linux console and BBS terminals send.
#include "door/keys.h"

#include <algorithm>

namespace door {

namespace {

constexpr uint8_t kEsc = 27;
constexpr int kParamMax = 9999;  // a longer number is clamped: no key has one

struct Final {
  uint8_t byte;
  KeyCode key;
};

// CSI finals without parameters, or with "1;modifiers" (xterm's Ctrl+Left is ESC [ 1 ; 5 D).
constexpr Final kCsiFinals[] = {
    {'@', KeyCode::Insert},    // BBS terminals (SyncTERM)
    {'A', KeyCode::Up},        // CUU
    {'B', KeyCode::Down},      // CUD
    {'C', KeyCode::Right},     // CUF
    {'D', KeyCode::Left},      // CUB
    {'E', KeyCode::Begin},     // keypad 5
    {'F', KeyCode::End},       // xterm
    {'H', KeyCode::Home},      // xterm, BBS terminals
    {'K', KeyCode::End},       // BBS terminals
    {'U', KeyCode::PageDown},  // BBS terminals
    {'V', KeyCode::PageUp},    // BBS terminals
    {'a', KeyCode::Up},        // rxvt Shift+arrows
    {'b', KeyCode::Down},     {'c', KeyCode::Right}, {'d', KeyCode::Left},
};

// xterm's modified F1-F4 (ESC [ 1 ; 2 P); without a parameter these finals are SCO keys.
constexpr Final kCsiModifiedFinals[] = {
    {'P', KeyCode::F1},
    {'Q', KeyCode::F2},
    {'R', KeyCode::F3},
    {'S', KeyCode::F4},
};

// ESC O final: application cursor keys, PF1-PF4, the keypad's Enter.
constexpr Final kSs3Finals[] = {
    {'A', KeyCode::Up},    {'B', KeyCode::Down}, {'C', KeyCode::Right}, {'D', KeyCode::Left},
    {'E', KeyCode::Begin}, {'F', KeyCode::End},  {'H', KeyCode::Home},  {'M', KeyCode::KeypadEnter},
    {'P', KeyCode::F1},    {'Q', KeyCode::F2},   {'R', KeyCode::F3},    {'S', KeyCode::F4},
    {'T', KeyCode::F5},    {'U', KeyCode::F6},   {'V', KeyCode::F7},  // PuTTY's VT100+ keys
    {'W', KeyCode::F8},    {'X', KeyCode::F9},   {'Y', KeyCode::F10},   {'Z', KeyCode::F11},
    {'[', KeyCode::F12},   {'t', KeyCode::F5},  // BBS terminals (SyncTERM); elsewhere keypad 4,
                                                // never typed here
    {'a', KeyCode::Up},    {'b', KeyCode::Down}, {'c', KeyCode::Right},  // rxvt Ctrl+arrows
    {'d', KeyCode::Left},
};

// ESC [ n ~ (VT220, PuTTY, the Linux console, rxvt).
KeyCode TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return KeyCode::Home;
    case 2:
      return KeyCode::Insert;
    case 3:
      return KeyCode::Delete;
    case 4:
    case 8:
      return KeyCode::End;
    case 5:
      return KeyCode::PageUp;
    case 6:
      return KeyCode::PageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<KeyCode>(static_cast<int>(KeyCode::F6) + n - 17);
    case 23:
      return KeyCode::F11;
    case 24:
      return KeyCode::F12;
    default:
      return KeyCode::Other;  // F13 and up, bracketed paste marks, modifyOtherKeys
  }
}

template <size_t N>
KeyCode Lookup(const Final (&table)[N], uint8_t final) {
  for (const Final& f : table)
    if (f.byte == final) return f.key;
  return KeyCode::Other;
}

}  // namespace

std::string CallerKeyText(const CallerKey& key) {
  switch (key.code) {
    case KeyCode::Char:
      return std::string(1, static_cast<char>(key.ch));
    case KeyCode::Left:
    case KeyCode::Delete:
      return "\b";
    case KeyCode::KeypadEnter:
      return "\r";
    default:
      return {};
  }
}

void KeyDecoder::Push(CallerKey k) {
  if (count_ == static_cast<int>(ready_.size())) return;  // the caller takes keys as they come
  ready_[static_cast<size_t>((head_ + count_) % static_cast<int>(ready_.size()))] = k;
  ++count_;
}

CallerKey KeyDecoder::Take() {
  if (count_ == 0) return {};
  CallerKey k = ready_[static_cast<size_t>(head_)];
  head_ = (head_ + 1) % static_cast<int>(ready_.size());
  --count_;
  return k;
}

KeyDecoder::Answer KeyDecoder::Tick(int64_t nowMs) {
  // A clock that went back (midnight on a time-of-day clock) counts as the wait being over.
  if (Holding() && (nowMs >= Deadline() || nowMs < lastByteMs_)) {
    Push(state_ == State::Esc ? CallerKey{KeyCode::Char, kEsc} : CallerKey{KeyCode::Other, 0});
    Restart();
  }
  return After();
}

KeyDecoder::Answer KeyDecoder::Feed(uint8_t b, int64_t nowMs) {
  lastByteMs_ = nowMs;
  switch (state_) {
    case State::Ground:
      if (b == kEsc) {
        state_ = State::Esc;
      } else {
        Push(CallerKey{KeyCode::Char, b});
      }
      break;

    case State::Esc:
      if (b == '[') {
        state_ = State::Csi;
      } else if (b == 'O') {
        state_ = State::Ss3;
      } else {
        // ESC and then another key (or a second ESC): both are keys of their own.
        Push(CallerKey{KeyCode::Char, kEsc});
        Restart();
        return Feed(b, nowMs);
      }
      break;

    case State::Csi:
    case State::Ss3:
      if (b >= '0' && b <= '9') {
        if (paramCount_ == 0) paramCount_ = 1;
        if (paramCount_ <= kMaxParams) {
          int& p = params_[static_cast<size_t>(paramCount_ - 1)];
          p = std::min(p * 10 + (b - '0'), kParamMax);
        }
        digits_ = true;
      } else if (b == ';') {
        if (paramCount_ == 0) paramCount_ = 1;
        if (++paramCount_ > kMaxParams) odd_ = true;
        digits_ = false;
      } else if (state_ == State::Csi && b == '[' && paramCount_ == 0 && !odd_) {
        state_ = State::LinuxF;  // the Linux console's F1-F5: ESC [ [ A ... ESC [ [ E
      } else if (state_ == State::Csi && b == '$' && digits_ && !odd_) {
        FinishCsi(b);  // rxvt's Shift+key: ESC [ 2 $ (an intermediate elsewhere)
      } else if (b >= 0x3A && b <= 0x3F) {
        odd_ = true;  // private markers and sub-parameters: replies, not keys
      } else if (b >= 0x20 && b <= 0x2F) {
        odd_ = true;  // intermediates
      } else if (b >= 0x40 && b <= 0x7E) {
        if (state_ == State::Csi) {
          FinishCsi(b);
        } else {
          FinishSs3(b);
        }
      } else {
        // A control or 8-bit byte cannot be inside a sequence: what came before is dropped
        // and the byte is read afresh (it may be an ESC starting the next key).
        Push(KeyCode::Other);
        Restart();
        return Feed(b, nowMs);
      }
      break;

    case State::LinuxF:
      if (b >= 'A' && b <= 'E') {
        Push(static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (b - 'A')));
        Restart();
      } else if (b >= 0x40 && b <= 0x7E) {
        Push(KeyCode::Other);
        Restart();
      } else {
        Push(KeyCode::Other);
        Restart();
        return Feed(b, nowMs);
      }
      break;
  }
  return After();
}

void KeyDecoder::FinishCsi(uint8_t final) {
  KeyCode key = KeyCode::Other;
  // The first parameter names the key of ~ forms; in letter forms it is 1 when a modifier
  // follows. Anything else (a cursor report ESC [ 12 ; 40 R) is not a key.
  const int first = paramCount_ > 0 ? params_[0] : 0;
  const bool plainOrModified = paramCount_ == 0 || (first == 1 && paramCount_ == 2);
  if (!odd_) {
    if (final == '~' || final == '$' || final == '^' || (final == '@' && paramCount_ > 0)) {
      key = TildeKey(first);  // rxvt ends Shift, Ctrl and Ctrl+Shift forms in $ ^ @
    } else if (plainOrModified) {
      key = Lookup(kCsiFinals, final);
      if (key == KeyCode::Other && paramCount_ > 0) key = Lookup(kCsiModifiedFinals, final);
    }
  }
  Push(key);
  Restart();
}

void KeyDecoder::FinishSs3(uint8_t final) {
  // Old xterms put the modifier straight after the O (ESC O 5 D): the key is the same.
  Push(odd_ || paramCount_ > 1 ? KeyCode::Other : Lookup(kSs3Finals, final));
  Restart();
}

}  // namespace door
