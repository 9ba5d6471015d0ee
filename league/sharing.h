// The data folder as the nodes and the sysop's tool share it, for talvo-sysop check: which
// league files a node could not write, the links no node follows, and when the lock file was
// made (it must stay while nodes play).
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace league {

struct SharingReport {
  std::vector<std::string> lines;  // one finding each, without a line end
  bool blocked = false;            // some node could not write a league file, or replace one
};

// The nodes are the folder's owner and, where the folder's group may write it, every member
// of that group.
SharingReport CheckSharing(platform::Files& files);

}  // namespace league
