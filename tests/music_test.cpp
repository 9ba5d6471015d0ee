// The music-macro player: notes, lengths, tempo, styles, and faults that stop playback.
#include "door/music.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fakes.h"

namespace {

using Tones = std::vector<std::pair<double, double>>;

// Each call starts from default settings and a fresh fake speaker, so no case affects the next.
// Tones come back as the speaker got them, rests included as 0 Hz. Either pointer may be null:
// played gets what PlayMusicText returned, out the settings as the text left them.
Tones Play(std::string_view text, size_t* played = nullptr, door::MusicSettings* out = nullptr) {
  fakes::FakeSpeaker speaker;
  door::MusicSettings settings;
  size_t n = door::PlayMusicText(text, settings, speaker);
  if (played) *played = n;
  if (out) *out = settings;
  return speaker.tones;
}

// Sounding tones only (rests between notes dropped), as {hz, ms} rounded to 0.01.
std::vector<std::pair<double, double>> Sounding(const Tones& t) {
  std::vector<std::pair<double, double>> out;
  for (auto [hz, ms] : t) {
    if (hz > 0) out.emplace_back(std::round(hz * 100) / 100, std::round(ms * 100) / 100);
  }
  return out;
}

TEST(Music, NoteFrequencies) {
  struct Case {
    std::string_view text;
    double hz;
  };
  // A alone gives 880, so the default octave is 4. N counts semitones from 1 at O0C: O3A is 3 * 12
  // + 10 = 46. Sharps and flats cross octaves (O3C- is the B below, O3B# the C above), while < and
  // > stop at octaves 0 and 6.
  const Case kCases[] = {
      {"O3A", 440.0},   {"A", 880.0},     {"O3C", 261.63},   {"O3C#", 277.18}, {"O3C+", 277.18},
      {"O3D-", 277.18}, {"O3C-", 246.94}, {"O3B#", 523.25},  {"O0C", 32.70},   {"O6B", 3951.07},
      {"N46", 440.0},   {"N1", 32.70},    {"O3<A", 220.0},   {"O3>A", 880.0},  {"O0<C", 32.70},
      {"O6>C", 2093.0}, {"o3a", 440.0},   {" O3 A ", 440.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto s = Sounding(Play(c.text));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0].first, c.hz, 0.01);
  }
}

TEST(Music, LengthsTempoAndStyles) {
  struct Case {
    std::string_view text;
    // Each dot multiplies the length by 1.5 again, so A.. lasts 500 * 1.5 * 1.5 = 1125 ms.
    Tones tones;
  };
  // Tempo 120: a quarter note is 500 ms.
  const Case kCases[] = {
      {"MLA", {{880, 500}}},
      {"MLA8", {{880, 250}}},
      {"MLL2A", {{880, 1000}}},
      {"MLA.", {{880, 750}}},
      {"MLA..", {{880, 1125}}},
      {"MLT60A", {{880, 1000}}},
      {"A", {{880, 437.5}, {0, 62.5}}},  // normal: 7/8 sounding
      {"MSA", {{880, 375}, {0, 125}}},   // staccato: 3/4
      {"MNA", {{880, 437.5}, {0, 62.5}}},
      {"MFMBMLA", {{880, 500}}},
      {"P4", {{0, 500}}},
      {"P8.", {{0, 375}}},
      {"N0", {{0, 500}}},
      {"MLL8A4B", {{880, 500}, {987.77, 250}}},  // a length on a note is for it alone
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Tones got = Play(c.text);
    ASSERT_EQ(got.size(), c.tones.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.tones[i].first, 0.01);
      EXPECT_NEAR(got[i].second, c.tones[i].second, 0.01);
    }
  }
}

TEST(Music, FaultsStopPlaybackWhereTheyStand) {
  struct Case {
    std::string_view text;
    // Characters used up before the faulty command, or the whole text when there is none: CL0D
    // stops at 1, T255L64C gives 8. A bad length on a note drops the note itself, so C65D gives 0.
    size_t played;
    size_t notes;
  };
  const Case kCases[] = {
      {"CDE", 3, 3},  {"CDZE", 2, 2},          {"CL0D", 1, 1},   {"CL65D", 1, 1},
      {"CO7D", 1, 1}, {"CT31D", 1, 1},         {"CT256D", 1, 1}, {"CN85D", 1, 1},
      {"CP0D", 1, 1}, {"CLD", 1, 1},           {"CMQD", 1, 1},   {"CXD", 1, 1},
      {"C65D", 0, 0}, {"C99999999999E", 0, 0}, {"", 0, 0},       {"T255L64C", 8, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    size_t played = 99;
    auto s = Sounding(Play(c.text, &played));
    EXPECT_EQ(played, c.played);
    EXPECT_EQ(s.size(), c.notes);
  }
}

TEST(Music, ManyDotsDoNotMakeEndlessNotes) {
  Tones t = Play("MLL1T32A....................................");
  ASSERT_EQ(t.size(), 1u);
  // A whole note at T32 lasts 240000 / 32 = 7500 ms; the bound allows three dots' worth, 25312.5
  // ms, however many are written.
  EXPECT_LE(t[0].second, 7500 * 1.5 * 1.5 * 1.5 + 0.01);
}

TEST(Music, SettingsCarryOver) {
  door::MusicSettings s;
  Play("O2L16T200MS", nullptr, &s);
  EXPECT_EQ(s.octave, 2);
  EXPECT_EQ(s.length, 16);
  EXPECT_EQ(s.tempo, 200);
  EXPECT_EQ(s.style, door::MusicSettings::Style::Staccato);
  fakes::FakeSpeaker speaker;
  door::PlayMusicText("A", s, speaker);
  ASSERT_FALSE(speaker.tones.empty());
  EXPECT_NEAR(speaker.tones[0].first, 220.0, 0.01);
  // A sixteenth at tempo 200 is 240000 / 3200 = 75 ms, of which staccato sounds 56.25.
  EXPECT_NEAR(speaker.tones[0].second, 240000.0 / (200 * 16) * 3 / 4, 0.01);
}

}  // namespace
