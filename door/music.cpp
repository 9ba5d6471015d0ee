/*
 * Turns music text into speaker tones, one command at a time. PlayMusicText drives a Reader over
 * the text; a note gets its pitch from NoteHz and its duration from LengthMs, and Sound divides
 * that time into tone and gap. Commands that set octave, length, tempo or style only change the
 * caller's settings, which later notes then use.
 */
#include "door/music.h"

#include <cmath>

namespace door {

namespace {

constexpr int kSemitoneOf[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
constexpr int kMaxDots = 3;  // more dots are read but lengthen no further: no endless tones

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  // Skips blanks as well as testing, and is called only between commands: in "C 4" the note takes
  // the current length and the 4 is then refused as a command.
  bool AtEnd() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    return pos_ >= text_.size();
  }
  char Peek() const { return pos_ < text_.size() ? Upper(text_[pos_]) : '\0'; }
  char Take() { return pos_ < text_.size() ? Upper(text_[pos_++]) : '\0'; }
  size_t Pos() const { return pos_; }
  // A decimal number, or -1 when none follows. Large values saturate above every range.
  int Number() {
    if (!Digit(Peek())) return -1;
    int v = 0;
    while (Digit(Peek())) {
      // v stays below 1000000 and cannot overflow; further digits are still consumed, or they
      // would be read as commands.
      if (v < 100000)
        v = v * 10 + (Take() - '0');
      else
        Take();
    }
    return v;
  }
  int Dots() {
    int n = 0;
    while (Peek() == '.') {
      Take();
      ++n;
    }
    return n;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

double LengthMs(const MusicSettings& s, int length, int dots) {
  // 240000 ms is four quarter notes at tempo 1: tempo 120 and length 4 give 500 ms, and two dots
  // make it 1125.
  double ms = 240000.0 / (static_cast<double>(s.tempo) * length);
  for (int i = 0; i < dots && i < kMaxDots; ++i) ms *= 1.5;
  return ms;
}

void Sound(platform::Speaker& speaker, const MusicSettings& s, double hz, double ms) {
  double on = ms;
  // The gap is taken from the note's own time, so style never shifts the beat: 500 ms becomes
  // 437.5 of tone and 62.5 of silence.
  if (s.style == MusicSettings::Style::Normal) on = ms * 7 / 8;
  if (s.style == MusicSettings::Style::Staccato) on = ms * 3 / 4;
  speaker.Tone(hz, on);
  if (ms > on) speaker.Tone(0, ms - on);
}

}  // namespace

double NoteHz(int semitone) { return 440.0 * std::pow(2.0, (semitone - 45) / 12.0); }

size_t PlayMusicText(std::string_view text, MusicSettings& s, platform::Speaker& speaker) {
  Reader r(text);
  while (!r.AtEnd()) {
    // Taken after the blanks, so a refused command returns its own offset: "CDX" sounds two notes
    // and returns 2.
    size_t start = r.Pos();
    char c = r.Take();
    if (c >= 'A' && c <= 'G') {
      int semitone = s.octave * 12 + kSemitoneOf[c - 'A'];
      if (r.Peek() == '#' || r.Peek() == '+') {
        r.Take();
        ++semitone;
      } else if (r.Peek() == '-') {
        r.Take();
        --semitone;
      }
      int length = r.Number();
      if (length == -1) length = s.length;
      if (length < 1 || length > 64) return start;
      int dots = r.Dots();
      Sound(speaker, s, NoteHz(semitone), LengthMs(s, length, dots));
    } else if (c == 'N') {
      int n = r.Number();
      if (n < 0 || n > 84) return start;
      int dots = r.Dots();
      double ms = LengthMs(s, s.length, dots);
      // N counts from 1 to leave 0 for a rest: N46 is semitone 45, 440 Hz.
      if (n == 0)
        speaker.Tone(0, ms);
      else
        Sound(speaker, s, NoteHz(n - 1), ms);
    } else if (c == 'P') {
      int n = r.Number();
      if (n < 1 || n > 64) return start;
      int dots = r.Dots();
      speaker.Tone(0, LengthMs(s, n, dots));
    } else if (c == 'L' || c == 'O' || c == 'T') {
      int n = r.Number();
      // A missing number is -1 and fails all three ranges. Nothing is stored before the checks
      // pass, because LengthMs divides by tempo and length.
      if (c == 'L' && (n < 1 || n > 64)) return start;
      if (c == 'O' && (n < 0 || n > 6)) return start;
      if (c == 'T' && (n < 32 || n > 255)) return start;
      (c == 'L' ? s.length : c == 'O' ? s.octave : s.tempo) = n;
    } else if (c == '<') {
      if (s.octave > 0) --s.octave;
    } else if (c == '>') {
      if (s.octave < 6) ++s.octave;
    } else if (c == 'M') {
      char m = r.Take();
      if (m == 'N')
        s.style = MusicSettings::Style::Normal;
      else if (m == 'L')
        s.style = MusicSettings::Style::Legato;
      else if (m == 'S')
        s.style = MusicSettings::Style::Staccato;
      else if (m != 'F' && m != 'B')
        return start;  // foreground and background both block here
    } else {
      return start;  // X needs a program's variables; anything else is not music
    }
  }
  return r.Pos();
}

}  // namespace door
