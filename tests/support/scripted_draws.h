// A random source for a rule that takes its own draws.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/random.h"

namespace fakes {

// Hands out exactly the draws given, in order: the test fails when the rule takes more or
// fewer than given, or reseeds.
class ScriptedDraws : public platform::Random {
 public:
  ScriptedDraws(std::initializer_list<double> draws) : draws_(draws) {}
  explicit ScriptedDraws(std::vector<double> draws) : draws_(std::move(draws)) {}
  ScriptedDraws(const ScriptedDraws&) = delete;
  ScriptedDraws& operator=(const ScriptedDraws&) = delete;
  ~ScriptedDraws() override { EXPECT_EQ(taken_, draws_.size()) << "draws taken of those given"; }
  double Rnd() override {
    if (taken_ >= draws_.size()) {
      ADD_FAILURE() << "a draw beyond the " << draws_.size() << " given";
      return 0;
    }
    return draws_[taken_++];
  }
  void Reseed() override { ADD_FAILURE() << "reseeded"; }

 private:
  std::vector<double> draws_;
  std::size_t taken_ = 0;
};

}  // namespace fakes
