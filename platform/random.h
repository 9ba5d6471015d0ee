#pragma once

namespace platform {

class Random {
 public:
  virtual ~Random() = default;
  // Uniform, 0 <= x < 1.
  virtual double Rnd() = 0;
  // A fresh start from the source's own entropy, never from anything a caller can see or time
  // (the clock on his screen).
  virtual void Reseed() = 0;
};

}  // namespace platform
