#pragma once

namespace platform {

class Random {
 public:
  virtual ~Random() = default;
  // Uniform, 0 <= x < 1.
  virtual double Rnd() = 0;
  virtual void Seed(double seed) = 0;
};

}  // namespace platform
