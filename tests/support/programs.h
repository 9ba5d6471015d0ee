// Outside programs a test runs (a validator, a browser): run with a time limit, their whole
// process group ended and reaped, and found where Debian installs them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/fakes.h"
#include "support/tools.h"

namespace fakes {

// What a program started by a test came to. Every process is ended and reaped before return.
struct Ran {
  int status = -1;  // exit status, 128 + signal, or -1 when it had to be killed at the limit
  std::string out;
};

// Runs argv in its own process group, standard output to a file; kills the whole group when it
// outlives timeoutMs (Chromium starts helpers of its own) and reaps the child.
inline Ran RunProgram(const std::vector<std::string>& argv, const std::string& outFile,
                      int timeoutMs, const std::vector<std::string>& env = {}) {
  Ran r;
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(fd, 1);
    dup2(null, 2);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) return r;
  setpgid(pid, pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  bool done = false;
  while (!done) {
    const pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      done = true;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.status = -1;
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Helpers that outlived the main process go with its group.
  kill(-pid, SIGKILL);
  if (done) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream f(outFile, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  r.out = s.str();
  return r;
}

// Debian's python3 with Debian's python3-jsonschema, not one a developer put first in PATH.
inline std::string Python() {
  const std::string p = Found({"/usr/bin/python3"});
  if (p.empty()) return p;
  fakes::TempDir t;
  const Ran r = RunProgram({p, "-c", "import jsonschema"}, t.File("out"), 20000);
  return r.status == 0 ? p : std::string();
}

// ---- the web pages' JSON ----

// Validates the JSON file against the schema file and prints, one per line, the hex of each
// name's UTF-8 bytes and its cash; the king (or "null") and the board first. Reading the
// numbers with parse_constant refuses NaN and Infinity, which Python's reader would take.
inline constexpr const char* kCheck = R"(
import json, sys, jsonschema
def bad(c): sys.exit("not JSON: " + c)
schema = json.load(open(sys.argv[1]))
doc = json.loads(open(sys.argv[2], encoding="utf-8").read(), parse_constant=bad)
jsonschema.validators.validator_for(schema)(schema, format_checker=jsonschema.FormatChecker()).validate(doc)
hexed = lambda t: "null" if t is None else (t.encode("utf-8").hex() or "-")
if doc["schema"] == "talvo-standings":
    print(hexed(doc["board"]), hexed(doc["king"]), doc["purse"])
else:
    print(len(doc["boards"]), " ".join(hexed(b["name"]) + "/" + hexed(b["last_heard"]) for b in doc["boards"]))
for i, p in enumerate(doc["players"]):
    assert p["rank"] == i + 1
    print(hexed(p["name"]), p["cash"], p["pulls"], p["full_pulls"], p["tons"], p["motor_grade"], hexed(p["last_played"]))
)";

inline std::string Hex(std::string_view s) {
  if (s.empty()) return "-";
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

inline std::string CheckJson(const std::string& python, const std::string& schema,
                             const std::string& json, const fakes::TempDir& t) {
  const Ran r = RunProgram({python, "-c", kCheck, schema, json}, t.File("check.out"), 30000);
  EXPECT_EQ(r.status, 0) << "the JSON does not validate: " << r.out;
  return r.out;
}

}  // namespace fakes
