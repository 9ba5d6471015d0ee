#pragma once

namespace platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs the sysop's interactive shell and waits for it. False when it could not start.
  virtual bool Run() = 0;
};

}  // namespace platform
