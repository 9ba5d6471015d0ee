// talvo-sysop: the sysop's tool for the league's data folder.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/version.h"
#include "platform/linux_basics.h"
#include "sysop/sysop.h"

int main(int argc, char** argv) {
  // RunCommand's league lock is already released when the text collected in o is written out here.
  // Standard output is flushed before the error text goes out, so the two keep that order on a
  // shared terminal.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("talvo-sysop %.*s\n", static_cast<int>(base::kVersion.size()),
                base::kVersion.data());
    return 0;
  }
  platform::SystemClock clock;
  sysop::Output o;
  const int status = sysop::Main(args, clock, o);
  std::fwrite(o.out.data(), 1, o.out.size(), stdout);
  std::fflush(stdout);
  std::fwrite(o.err.data(), 1, o.err.size(), stderr);
  return status;
}
