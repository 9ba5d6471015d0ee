/*
 * Makes temporary accounts by calling the system's account tools and runs programs under them
 * through generated shell scripts. The constructor picks a name prefix holding this process's id
 * and, where accounts can be made, deletes those of ended processes; the destructor deletes what
 * users_ and groups_ recorded. A name is recorded before its tool runs, so a creation that fails
 * halfway is still cleaned up. Uid and Gid ask the system afresh on each call, so a role must
 * exist before RunAs writes its numbers into a script or GiveTo changes an owner.
 */
#include "support/unix_users.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace fakes {

namespace {

constexpr std::string_view kPrefix = "talvo-t-";
constexpr const char* kUserAdd = "/usr/sbin/useradd";
constexpr const char* kUserDel = "/usr/sbin/userdel";
constexpr const char* kGroupAdd = "/usr/sbin/groupadd";
constexpr const char* kGroupDel = "/usr/sbin/groupdel";
constexpr const char* kSetPriv = "/usr/bin/setpriv";

// Runs one of the system's account tools; the files they lock may be busy for a moment while
// another test makes its users, so a failure is tried again.
bool Account(std::vector<std::string> argv) {
  TempDir scratch;
  // Ten tries with 200 ms after each failure: a lasting error costs the same two seconds or more
  // as a busy lock before false comes back.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (RunProgram(argv, scratch.File("out"), 30000).status == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// The names in the first field of /etc/passwd or /etc/group that begin with the prefix.
std::vector<std::string> OurNames(const char* file) {
  // The names are copied out before the caller deletes anything, so userdel never rewrites the
  // file during the reading.
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(kPrefix, 0) == 0) out.push_back(line.substr(0, line.find(':')));
  return out;
}

// True when the run that made name has ended: the pid in it is no process any more.
bool LeftByAnEndedRun(const std::string& name) {
  // In talvo-t-4711abc-node1 the digits start at position 8 and end at the first letter, giving
  // 4711. A name without digits there is left alone.
  std::size_t at = kPrefix.size(), end = at;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  if (end == at) return false;
  const pid_t pid = static_cast<pid_t>(std::stol(name.substr(at, end - at)));
  // Signal 0 delivers nothing and only probes. ESRCH alone proves the process gone; kill also
  // fails with EPERM, for a live process of another user.
  return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

UnixUsers::UnixUsers() {
  std::random_device rd;
  std::string letters;
  // Letters, not digits, so that LeftByAnEndedRun can tell where the pid ends.
  for (int i = 0; i < 3; ++i) letters += static_cast<char>('a' + rd() % 26);
  prefix_ = std::string(kPrefix) + std::to_string(getpid()) + letters + "-";
  if (!CanMake()) return;
  // Users go first: /etc/group is read only afterwards, when the groups userdel took along are no
  // longer in it.
  for (const std::string& u : OurNames("/etc/passwd"))
    if (LeftByAnEndedRun(u)) Account({kUserDel, u});
  for (const std::string& g : OurNames("/etc/group"))
    if (LeftByAnEndedRun(g)) Account({kGroupDel, g});
}

UnixUsers::~UnixUsers() {
  for (const std::string& u : users_) Account({kUserDel, u});
  // userdel takes a user's own group with him; what is left of the others goes here.
  for (const std::string& g : groups_)
    if (getgrnam(g.c_str())) Account({kGroupDel, g});
}

bool UnixUsers::CanMake() {
  return geteuid() == 0 && access(kUserAdd, X_OK) == 0 && access(kSetPriv, X_OK) == 0;
}

std::string UnixUsers::Name(std::string_view role) const { return prefix_ + std::string(role); }

bool UnixUsers::AddUser(std::string_view role) {
  const std::string name = Name(role);
  users_.push_back(name);
  groups_.push_back(name);
  return Account(
      {kUserAdd, "--user-group", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
}

bool UnixUsers::AddGroup(std::string_view role, const std::vector<std::string_view>& members) {
  const std::string name = Name(role);
  groups_.push_back(name);
  if (!Account({kGroupAdd, name})) return false;
  // --append keeps the groups a member already has; without it usermod would replace the list.
  // Members must have been made by AddUser before.
  for (std::string_view m : members)
    if (!Account({"/usr/sbin/usermod", "--append", "--groups", name, Name(m)})) return false;
  return true;
}

uid_t UnixUsers::Uid(std::string_view role) const {
  const passwd* pw = getpwnam(Name(role).c_str());
  return pw ? pw->pw_uid : static_cast<uid_t>(-1);
}

gid_t UnixUsers::Gid(std::string_view role) const {
  const group* gr = getgrnam(Name(role).c_str());
  return gr ? gr->gr_gid : static_cast<gid_t>(-1);
}

std::string UnixUsers::RunAs(std::string_view role, const std::string& program,
                             std::string_view umask) {
  // The hash gives each program a script of its own without putting the slashes of its path into a
  // file name.
  const std::string script = scripts_.File(std::string(role) + "-" + std::string(umask) + "-" +
                                           std::to_string(std::hash<std::string>{}(program)));
  // LD_PRELOAD is set by env, after setpriv has changed the user, and the :+ form leaves it out
  // when kPreload is unset or empty. The unnamed stream closes at the end of this statement, so
  // the script is complete before anyone runs it.
  std::ofstream(script) << "#!/bin/sh\numask " << umask << "\nexec " << kSetPriv
                        << " --reuid=" << Uid(role) << " --regid=" << Gid(role)
                        << " --init-groups -- /usr/bin/env ${" << kPreload << ":+LD_PRELOAD=\"$"
                        << kPreload << "\"} '" << program << "' \"$@\"\n";
  chmod(script.c_str(), 0755);
  return script;
}

std::vector<std::string> UnixUsers::ForRunAs(std::vector<std::string> environment) {
  // LD_PRELOAD=/x.so becomes TALVO_TEST_PRELOAD=/x.so; the substring starts at the equals sign and
  // so keeps it.
  for (std::string& e : environment)
    if (e.rfind("LD_PRELOAD=", 0) == 0) e = std::string(kPreload) + e.substr(e.find('='));
  return environment;
}

Ran UnixUsers::Run(std::string_view role, std::vector<std::string> argv, std::string_view umask) {
  // argv must hold at least the program; the script takes its place and passes the remaining
  // arguments on.
  argv[0] = RunAs(role, argv[0], umask);
  TempDir scratch;
  return RunProgram(argv, scratch.File("out"), 60000);
}

void GiveTo(const UnixUsers& users, std::string_view role, const std::string& path) {
  const uid_t uid = users.Uid(role);
  const gid_t gid = users.Gid(role);
  std::error_code ec;
  // lchown changes a symbolic link itself, not its target. The path is done here because the
  // iterator below yields only what is inside it.
  const int owned = lchown(path.c_str(), uid, gid);
  (void)owned;
  if (!std::filesystem::is_directory(path, ec)) return;
  for (const auto& e : std::filesystem::recursive_directory_iterator(path, ec)) {
    const int inside = lchown(e.path().c_str(), uid, gid);
    (void)inside;
  }
}

}  // namespace fakes
