// Real binkd mailers on loopback for the tests: each node its own port, folders, address and
// binkd.conf in one scratch folder; every binkd runs in a process group of its own and is ended
// and reaped when the network goes, whatever way the test ended.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "national/transport.h"
#include "support/fakes.h"

namespace binkd_harness {

// Where Debian installs the mailer.
inline constexpr const char* kBinkd = "/usr/sbin/binkd";
// util-linux's, to run a program as another user.
inline constexpr const char* kSetpriv = "/usr/bin/setpriv";

// Debian's binkd user (ftn, made by its package), as the guide has binkd run; only for a test
// run as root (who may hand it folders); nullopt otherwise.
struct User {
  uid_t uid = 0;
  gid_t gid = 0;
};
std::optional<User> MailUser();
// argv that runs the rest as that user, with its groups.
std::vector<std::string> AsUser(uid_t uid, gid_t gid);

struct Node {
  std::string name;  // "node0", "node1", ...: its folder under the scratch folder
  national::FtnAddress address;
  int port = 0;  // its binkp port on 127.0.0.1
  // All absolute: the node's folder, binkd's outbound of its zone (domain "fidonet"), secure
  // and non-secure inbound, binkd's log, its standard output and error, its binkd.conf.
  std::string folder, outbound, inbound, inboundNonsecure, log, console, config;
  // The board's binkd transport on this node: its outbound and secure inbound.
  national::TransportConfig Transport() const;
};

enum class Inbox { kSecure, kNonsecure };

class Network {
 public:
  // One node per address, none linked yet, none running.
  explicit Network(std::vector<national::FtnAddress> addresses);
  ~Network();  // StopAll
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  int size() const { return static_cast<int>(nodes_.size()); }
  Node& node(int i) { return nodes_.at(static_cast<size_t>(i)); }
  const std::string& scratch() const { return dir_.path(); }

  // Node a's binkd.conf gets a line for b: b's address, b's host:port (or "-", so a never
  // calls b and b must call a), and the session password a gives and expects ("-": none).
  // A later line for the same pair replaces the earlier. Takes effect at a's next Start.
  void Knows(int a, int b, std::string password, bool calls = true);
  // A secure link both ways with one password; each side calls the other.
  void Link(int a, int b, const std::string& password);
  // A hub and its spokes: each spoke knows the hub (and calls it) with its own password
  // "<prefix><spoke>"; the hub knows each spoke with that password and calls it when
  // hubCalls, else holds the spoke's mail until the spoke polls.
  void Star(int hub, const std::vector<int>& spokes, bool hubCalls,
            const std::string& prefix = "pw");

  // kDaemon: server and client; it calls a node as soon as something waits for it (outbound
  // rescanned every second). kServerOnly: answers calls only; Poll makes it call.
  enum class Mode { kDaemon, kServerOnly };
  // Writes node i's binkd.conf and starts its binkd; true once it listens. On failure the
  // reason is added as a test failure (with the console output) and false returned.
  bool Start(int i, Mode mode = Mode::kDaemon);
  bool StartAll(Mode mode = Mode::kDaemon);
  // From the next Start or Poll, node i's binkd runs as that user: its folders are the user's,
  // the outbound and inbound as the guide makes them (group-writable, setgid).
  void RunAs(int i, uid_t uid, gid_t gid);
  // Ends node i's binkd (SIGTERM, SIGKILL after 5 s) and reaps its whole process group.
  void Stop(int i);
  void StopAll();
  bool Running(int i) const;

  // Node i calls the node `peer` once (`binkd -p -P <address> binkd.conf`, client only) and
  // the run ends when nothing more waits: what i has for peer is sent, what peer holds for i
  // is fetched. True when binkd ended with status 0 within timeoutMs (else it is killed).
  // binkd ends with 0 after a refused session too: look at the files (or the log) for what
  // moved.
  bool Poll(int i, int peer, int timeoutMs = 20000);

  // Waits until name is a regular file in node i's inbound (secure by default), at most
  // timeoutMs. False on time-out.
  bool WaitForFile(int i, std::string_view name, int timeoutMs = 20000,
                   Inbox inbox = Inbox::kSecure);
  // Waits until node i's binkd log holds text.
  bool WaitForLog(int i, std::string_view text, int timeoutMs = 20000);
  // Waits until done() holds, looking every 20 ms, at most timeoutMs.
  static bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

  // The plain names of the regular files in node i's inbound, sorted.
  std::vector<std::string> Files(int i, Inbox inbox = Inbox::kSecure) const;
  // Node i's binkd log so far.
  std::string Log(int i) const;

 private:
  struct Peer {
    int node;
    std::string password;
    bool calls;
  };
  std::string Config(int i) const;
  pid_t Spawn(int i, const std::vector<std::string>& args) const;

  fakes::TempDir dir_;
  std::vector<Node> nodes_;
  std::vector<std::vector<Peer>> peers_;
  std::vector<pid_t> groups_;  // the running binkd's process group per node, 0 when none
  std::vector<std::vector<std::string>> as_;  // per node: how binkd is run as its user
};

// Ends the process group pgid (SIGTERM, then SIGKILL after graceMs) and reaps every member
// that is this process's child.
void EndGroup(pid_t pgid, int graceMs = 5000);

}  // namespace binkd_harness
