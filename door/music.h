// ANSI music: the PC music-macro language turned into tones for the speaker.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/speaker.h"

namespace door {

// Octave, length, tempo and style carry over from one music text to the next, as they
// do on the PC.
struct MusicSettings {
  enum class Style { Normal, Legato, Staccato };
  int octave = 4;   // 0-6; octave 3 begins at middle C
  int length = 4;   // 1-64: 4 is a quarter note
  int tempo = 120;  // quarter notes per minute, 32-255
  Style style = Style::Normal;
  bool operator==(const MusicSettings&) const = default;
};

// Plays text (notes A-G with #, + or -; L, O, <, >, N, P, T; MF, MB, MN, ML, MS; dots;
// blanks ignored) on speaker. Stops at the first command it cannot read and returns how many
// bytes were played; everything before the fault has sounded.
size_t PlayMusicText(std::string_view text, MusicSettings& settings, platform::Speaker& speaker);

// The frequency of semitone s counted from C of octave 0 (A of octave 3 is 440 Hz).
double NoteHz(int semitone);

}  // namespace door
