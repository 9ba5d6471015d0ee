// talvo-sysop, the real binary, run in a folder by an end-to-end test. Header-only: the
// binary's path is the test program's own definition.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace fakes {

struct SysopResult {
  int status = -1;
  std::string out, err;
};

// Runs talvo-sysop with these arguments in folder dir, standard input empty, and reads its
// standard output and error to the end. A tool still running after 20 s of silence is killed;
// it is reaped either way.
inline SysopResult RunSysop(const std::string& dir, std::vector<std::string> args) {
  int out[2], err[2];
  if (pipe(out) != 0) return {};
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1], null}) close(fd);
    std::vector<char*> argv{const_cast<char*>(TALVO_SYSOP_BINARY)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  SysopResult r;
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  for (int open = 2; open > 0;) {
    if (poll(p, 2, 20000) <= 0) {
      if (pid > 0) kill(pid, SIGKILL);
      break;
    }
    for (auto& f : p) {
      if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = read(f.fd, buf, sizeof buf);
      if (n > 0) {
        (f.fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(n));
      } else {
        close(f.fd);
        f.fd = -1;
        --open;
      }
    }
  }
  for (auto& f : p)
    if (f.fd >= 0) close(f.fd);
  if (pid < 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace fakes
