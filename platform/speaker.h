#pragma once

namespace platform {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // A tone of hz for ms milliseconds; hz 0 is a rest. Blocks for its duration where it sounds.
  virtual void Tone(double hz, double ms) = 0;
  // The console bell (BEL).
  virtual void Bell() = 0;
};

}  // namespace platform
