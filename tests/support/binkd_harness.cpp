/*
 * Runs real binkd processes for tests and makes sure none outlives them. A Network lays out a
 * folder and a port per node; Knows, Link and Star only record who may call whom, and Start and
 * Poll turn those records into a fresh binkd.conf before spawning. Spawn puts each binkd in its
 * own process group, whose id Start keeps in groups_ so that Stop can end the mailer together with
 * its session children. The tests then watch inbound folders and logs through WaitUntil, the
 * polling loop that the waits for start-up, files and log text share.
 */
#include "support/binkd_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>


namespace binkd_harness {

namespace {

namespace fs = std::filesystem;

// The steady clock cannot jump when the system time is set, so the deadlines built on it hold.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A port nobody listens on now: the kernel's pick for a socket bound to port 0.
int FreePort() {
  // Returns 0 when no port could be had. The socket is closed again before returning, since binkd
  // has to bind the port itself.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// A file that is missing or cannot be opened reads as an empty string; Start relies on this for a
// log that binkd has not created yet.
std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// binkd's 5D form of an address in the harness's one domain.
std::string Address5D(const national::FtnAddress& a) {
  return national::FormatFtnAddress(a) + "@fidonet";
}

// Signal 0 only probes. Any error other than ESRCH, such as EPERM for a group run by another user,
// means members still exist. Zombies count as members, so reap before asking.
bool GroupGone(pid_t pgid) { return kill(-pgid, 0) != 0 && errno == ESRCH; }

void ReapGroup(pid_t pgid) {
  int status = 0;
  // Collects the ended children of this process in that group without blocking; 0 (some still
  // running) and -1 (none left) both stop the loop.
  while (waitpid(-pgid, &status, WNOHANG) > 0) {
  }
}

}  // namespace

void EndGroup(pid_t pgid, int graceMs) {
  // Spawn's -1 and the 0 of a stopped node must not reach kill: kill(-0) would signal the test's
  // own process group.
  if (pgid <= 0) return;
  kill(-pgid, SIGTERM);
  const int64_t deadline = NowMs() + graceMs;
  bool killed = false;
  for (;;) {
    ReapGroup(pgid);
    if (GroupGone(pgid)) return;
    // With the default grace of 5000 ms, SIGKILL goes out once after 5 s and the loop gives up
    // after 10 s.
    if (!killed && NowMs() >= deadline) {
      kill(-pgid, SIGKILL);
      killed = true;
    }
    // After SIGKILL only zombies an outside parent has still to reap can be left.
    if (killed && NowMs() >= deadline + 5000) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<User> MailUser() {
  if (geteuid() != 0) return std::nullopt;
  const passwd* ftn = getpwnam("ftn");
  if (!ftn) return std::nullopt;
  // getpwnam's result lives in storage that a later call may overwrite, so the ids are copied out.
  return User{ftn->pw_uid, ftn->pw_gid};
}

std::vector<std::string> AsUser(uid_t uid, gid_t gid) {
  // setpriv replaces itself with the program, so the pid Spawn returns is still binkd's. The
  // closing "--" keeps setpriv from reading binkd's own options.
  return {kSetpriv, "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
          "--init-groups", "--"};
}

national::TransportConfig Node::Transport() const {
  national::TransportConfig c;
  c.kind = national::TransportKind::kBinkd;
  c.outbound = outbound;
  c.inbound = inbound;
  c.defaultZone = address.zone;
  return c;
}

Network::Network(std::vector<national::FtnAddress> addresses) {
  // binkd forks a manager per side and a child per session: as the subreaper this process
  // inherits every one of them that outlives its parent, so teardown reaps them all.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (size_t i = 0; i < addresses.size(); ++i) {
    Node n;
    n.name = "node" + std::to_string(i);
    n.address = addresses[i];
    n.port = FreePort();
    n.folder = dir_.File(n.name);
    n.outbound = n.folder + "/outbound";
    n.inbound = n.folder + "/inbound";
    n.inboundNonsecure = n.folder + "/inbound-nonsecure";
    n.log = n.folder + "/log/binkd.log";
    n.console = n.folder + "/log/console.txt";
    n.config = n.folder + "/binkd.conf";
    for (const std::string& d : {n.outbound, n.inbound, n.inboundNonsecure, n.folder + "/log"})
      fs::create_directories(d);
    nodes_.push_back(std::move(n));
  }
  // One entry per node in each list, as the other methods index all of them with the node's
  // number. An empty as_ entry means binkd runs as the test's own user.
  peers_.resize(nodes_.size());
  groups_.assign(nodes_.size(), 0);
  as_.resize(nodes_.size());
}

void Network::RunAs(int i, uid_t uid, gid_t gid) {
  const Node& n = nodes_.at(static_cast<size_t>(i));
  // The way down to the node's folder, for a user who is not root.
  chmod(dir_.path().c_str(), 0755);
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(n.folder, ec))
    lchown(e.path().c_str(), uid, gid);
  lchown(n.folder.c_str(), uid, gid);
  chmod(n.folder.c_str(), 0755);
  // The setgid bit makes new files take the folder's group, and the group may write there.
  for (const std::string& d : {n.outbound, n.inbound}) chmod(d.c_str(), 02775);
  as_.at(static_cast<size_t>(i)) = AsUser(uid, gid);
}

// The body runs before the members are destroyed, so the mailers are ended while dir_ still
// exists.
Network::~Network() { StopAll(); }

void Network::Knows(int a, int b, std::string password, bool calls) {
  auto& list = peers_.at(static_cast<size_t>(a));
  // At most one entry per peer is kept, so binkd.conf never holds two node lines for the same
  // pair.
  std::erase_if(list, [b](const Peer& p) { return p.node == b; });
  list.push_back(Peer{b, std::move(password), calls});
}

void Network::Link(int a, int b, const std::string& password) {
  Knows(a, b, password);
  Knows(b, a, password);
}

void Network::Star(int hub, const std::vector<int>& spokes, bool hubCalls,
                   const std::string& prefix) {
  for (int s : spokes) {
    // Both sides get the same word: spoke 2 with the prefix "pw" shares "pw2" with the hub.
    const std::string pw = prefix + std::to_string(s);
    Knows(s, hub, pw, true);
    Knows(hub, s, pw, hubCalls);
  }
}

std::string Network::Config(int i) const {
  const Node& n = nodes_.at(static_cast<size_t>(i));
  std::ostringstream c;
  c << "domain fidonet " << n.outbound << " " << n.address.zone << "\n"
    << "address " << Address5D(n.address) << "\n"
    << "sysname \"" << n.name << "\"\n"
    << "sysop \"talvo tests\"\n"
    << "location \"loopback\"\n"
    << "nodeinfo 115200,TCP,BINKP\n"
    << "log " << n.log << "\n"
    << "loglevel 4\n"
    << "conlog 0\n"
    << "listen 127.0.0.1:" << n.port << "\n"
    << "pid-file " << n.folder << "/binkd.pid\n"
    << "inbound " << n.inbound << "\n"
    << "inbound-nonsecure " << n.inboundNonsecure << "\n"
    << "send-if-pwd\n"
    // Seconds, not binkd's minutes: a test waits on every scan and every retried call.
    << "rescan-delay 1\n"
    << "call-delay 1\n"
    << "connect-timeout 5\n"
    << "timeout 30\n";
  // Ports and addresses are looked up when the text is made, so a change through node() shows up
  // in the next file written. A "-" stands for a host that is not called or for an empty password.
  for (const Peer& p : peers_.at(static_cast<size_t>(i))) {
    const Node& o = nodes_.at(static_cast<size_t>(p.node));
    c << "node " << Address5D(o.address) << " "
      << (p.calls ? "127.0.0.1:" + std::to_string(o.port) : std::string("-")) << " "
      << (p.password.empty() ? std::string("-") : p.password) << "\n";
  }
  return c.str();
}

pid_t Network::Spawn(int i, const std::vector<std::string>& args) const {
  const Node& n = nodes_.at(static_cast<size_t>(i));
  // The setpriv prefix, if RunAs set one, comes before the program and its arguments.
  std::vector<std::string> argv = as_.at(static_cast<size_t>(i));
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // The pointers lead into argv's strings, so argv must not change from here on. This is done
  // before the fork so the child need not allocate memory.
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    // A test process that dies outright still takes its mailers with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the test process died before prctl took effect, no death signal will come; a changed
    // parent pid shows that case.
    if (getppid() != parent) _exit(127);
    int null = open("/dev/null", O_RDONLY);
    int out = open(n.console.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (null >= 0) dup2(null, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // Descriptors 0 to 2 are in place now; the rest, including the test's open files and sockets,
    // must not leak into a mailer that keeps running.
    close_range(3, ~0U, 0);
    if (chdir(n.folder.c_str()) != 0) _exit(127);
    execv(raw[0], raw.data());
    // _exit skips the exit handlers and stream buffers copied from the test process. Start and
    // Poll see the 127 as a mailer that ended.
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);  // both sides, so no signal finds it in our group
  return pid;
}

bool Network::Start(int i, Mode mode) {
  if (Running(i)) Stop(i);
  Node& n = nodes_.at(static_cast<size_t>(i));
  {
    // The inner block closes the stream, so the file is fully written before binkd reads it.
    std::ofstream f(n.config, std::ios::binary | std::ios::trunc);
    f << Config(i);
  }
  // The log carries over from run to run. Searching from its present end keeps an earlier "listen
  // on" from passing as this start's.
  const size_t logBefore = ReadText(n.log).size();
  std::vector<std::string> args = {kBinkd};
  if (mode == Mode::kServerOnly) args.push_back("-s");
  args.push_back(n.config);
  const pid_t pid = Spawn(i, args);
  if (pid <= 0) {
    ADD_FAILURE() << "cannot start binkd for " << n.name;
    return false;
  }
  // Stored before the wait, so that Stop can end the group when the start fails.
  groups_.at(static_cast<size_t>(i)) = pid;
  const bool listening = WaitUntil(
      [&] {
        const std::string log = ReadText(n.log);
        if (log.find("listen on", logBefore) != std::string::npos) return true;
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == pid;  // ended before it listened
      },
      10000);
  // The wait also ends when binkd dies, so its true is not yet success; the log is read once more
  // to tell the two apart.
  if (!listening || ReadText(n.log).find("listen on", logBefore) == std::string::npos) {
    ADD_FAILURE() << "binkd for " << n.name << " did not listen on 127.0.0.1:" << n.port
                  << "\n--- console ---\n"
                  << ReadText(n.console) << "--- log ---\n"
                  << ReadText(n.log) << "--- binkd.conf ---\n"
                  << Config(i);
    Stop(i);
    return false;
  }
  return true;
}

bool Network::StartAll(Mode mode) {
  bool ok = true;
  // Start stands before "&& ok", so the remaining nodes are still started, and their failures
  // reported, after one has failed.
  for (int i = 0; i < size(); ++i) ok = Start(i, mode) && ok;
  return ok;
}

void Network::Stop(int i) {
  pid_t& g = groups_.at(static_cast<size_t>(i));
  // Does nothing for a node that is not running, so Stop may be called repeatedly.
  EndGroup(g);
  g = 0;
}

void Network::StopAll() {
  for (int i = 0; i < size(); ++i) Stop(i);
}

// Tells whether the node was started and not yet stopped; it does not look at the process.
bool Network::Running(int i) const { return groups_.at(static_cast<size_t>(i)) != 0; }

bool Network::Poll(int i, int peer, int timeoutMs) {
  Node& n = nodes_.at(static_cast<size_t>(i));
  {
    std::ofstream f(n.config, std::ios::binary | std::ios::trunc);
    f << Config(i);
  }
  // This pid is not put in groups_, so a server started for the same node keeps running beside the
  // poll.
  const pid_t pid = Spawn(
      i, {kBinkd, "-p", "-P", Address5D(nodes_.at(static_cast<size_t>(peer)).address), n.config});
  if (pid <= 0) return false;
  int status = -1;
  const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
  EndGroup(pid);  // its session children too, and the poller itself when it hung
  // The status counts only if the wait reaped the poller; being ended by a signal is not success.
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Network::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    // Looked at before the deadline, so done() runs at least once even with a timeout of 0.
    if (done()) return true;
    if (NowMs() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> Network::Files(int i, Inbox inbox) const {
  const Node& n = nodes_.at(static_cast<size_t>(i));
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e :
       fs::directory_iterator(inbox == Inbox::kSecure ? n.inbound : n.inboundNonsecure, ec))
    if (e.is_regular_file() && !e.is_symlink()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool Network::WaitForFile(int i, std::string_view name, int timeoutMs, Inbox inbox) {
  return WaitUntil(
      [&] {
        const auto names = Files(i, inbox);
        return std::find(names.begin(), names.end(), name) != names.end();
      },
      timeoutMs);
}

bool Network::WaitForLog(int i, std::string_view text, int timeoutMs) {
  // Searches the whole log, so text from before a restart of the node matches too.
  return WaitUntil([&] { return Log(i).find(text) != std::string::npos; }, timeoutMs);
}

std::string Network::Log(int i) const { return ReadText(nodes_.at(static_cast<size_t>(i)).log); }

}  // namespace binkd_harness
