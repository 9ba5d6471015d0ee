// Real Unix users for a test that runs as root (as CI runs the tests): users with a primary
// group of their own, as Debian makes them, and groups, under names no machine uses
// (talvo-t-<pid><letters>-<role>), so tests running at the same time never share one. All are
// removed when the object goes; what a killed run left is removed by the next one, once the
// process it was made for is gone. A program is run as one of them through a small script, so
// any runner that starts a binary can start it as that user.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/fakes.h"
#include "support/programs.h"

namespace fakes {

class UnixUsers {
 public:
  UnixUsers();
  ~UnixUsers();
  UnixUsers(const UnixUsers&) = delete;
  UnixUsers& operator=(const UnixUsers&) = delete;

  // Users can be made here: the test runs as root, with useradd and setpriv installed.
  static bool CanMake();
  // This run's name for role ("node1", "bbs").
  std::string Name(std::string_view role) const;
  // Makes the user Name(role), in a group of his own, without home or login; false on failure.
  bool AddUser(std::string_view role);
  // Makes the group Name(role) with these users (by role) in it; false on failure.
  bool AddGroup(std::string_view role, const std::vector<std::string_view>& members);
  // A group a command run by the test makes under Name(role) (the guide's groupadd), to remove.
  void Removes(std::string_view role) { groups_.push_back(Name(role)); }
  // The numbers of the user role, of his own group, and of the group role; -1 when unknown.
  uid_t Uid(std::string_view role) const;
  gid_t Gid(std::string_view role) const;

  // A script that runs program as role's user, with his groups as a login gives them and this
  // umask, passing its own arguments on. A library to preload into the program alone (a sped-up
  // clock) is given under kPreload in the environment (see ForRunAs).
  std::string RunAs(std::string_view role, const std::string& program,
                    std::string_view umask = "002");
  // The environment for such a script: LD_PRELOAD handed on under kPreload, so the shell and
  // setpriv, which run as root, make nothing of the library's (libfaketime's shared memory,
  // which a program run as the user then could not open).
  static std::vector<std::string> ForRunAs(std::vector<std::string> environment);
  static constexpr std::string_view kPreload = "TALVO_TEST_PRELOAD";
  // Runs argv as role and waits for it (standard output kept, error dropped).
  Ran Run(std::string_view role, std::vector<std::string> argv, std::string_view umask = "002");

 private:
  std::string prefix_;
  std::vector<std::string> users_, groups_;
  TempDir scripts_;
};

// Hands path (a file or a folder with what is in it) to role's user and own group.
void GiveTo(const UnixUsers& users, std::string_view role, const std::string& path);

}  // namespace fakes
