// How packets leave a board and arrive at it: plain folders (a mailer's fileboxes, a copy by
// cron) or binkd's BSO outbound and secure inbound. The packets' format and checks know
// nothing of this; the transport knows nothing of packets but their file names.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace national {

// A FidoNet-technology address: zone:net/node[.point].
struct FtnAddress {
  int zone = 0, net = 0, node = 0, point = 0;
  bool operator==(const FtnAddress&) const = default;
};
std::optional<FtnAddress> ParseFtnAddress(std::string_view text);
std::string FormatFtnAddress(const FtnAddress& a);

enum class TransportKind { kFolders, kBinkd };

struct TransportConfig {
  TransportKind kind = TransportKind::kFolders;
  // Folders: the folder packets are put in. Binkd: the BSO outbound of the default zone (as
  // binkd.conf's `domain ... <path> <zone>` names it); other zones go to <outbound>.<zzz>.
  std::string outbound;
  // Folders: the folder packets arrive in. Binkd: its secure inbound.
  std::string inbound;
  int defaultZone = 1;  // binkd only
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Says which of the files still waiting for the board a post goes to it replaces.
  using Replaces = std::function<bool(std::string_view name)>;
  // Hands bytes to the mail as the file `name` for the board at `to`. A file still waiting for
  // `to` that replaces takes is withdrawn first (it was not sent: removed and no longer
  // listed), so only the newest waits. An empty text on success; otherwise what failed, in
  // plain words ("busy" while the mailer holds the node's busy flag: nothing was changed, try
  // again later).
  virtual std::string Post(const FtnAddress& to, std::string_view name, std::string_view bytes,
                           const Replaces& replaces) = 0;
  // The plain names of the regular files waiting in the inbound that accept takes, sorted. What
  // stands under such a name and is no regular file (a link, a folder, a pipe) is moved aside
  // with a note.
  virtual std::vector<std::string> Arrived(const std::function<bool(std::string_view)>& accept) = 0;
  // An arrived file's bytes, at most maxBytes + 1 of them (so an oversized file shows as such);
  // nullopt when it is no regular file or cannot be read.
  virtual std::optional<std::string> Read(std::string_view name, int64_t maxBytes) = 0;
  // An arrived file that was applied (or was harmless): removed from the inbound.
  virtual bool Done(std::string_view name) = 0;
  // An arrived file that was refused: moved whole into the inbound's "rejected" folder, under a
  // name that never overwrites an earlier one. Returns the name it was kept under.
  virtual std::optional<std::string> MoveAside(std::string_view name) = 0;
  // Why no mail can move at all (the inbound or the outbound missing, unreadable, unwritable);
  // empty when both can be used.
  virtual std::string Ready() = 0;
  // What `national check` finds: tries in the outbound and the inbound what a run will do, for
  // mail to these addresses, sending nothing. One plain sentence per problem.
  virtual std::vector<std::string> Check(const std::vector<FtnAddress>& to,
                                         const std::function<bool(std::string_view)>& accept) = 0;
  // What the transport did besides since the last call, for NATIONAL.LOG (a busy flag a killed
  // run left, cleared; something in the inbound that was no packet, moved aside).
  std::vector<std::string> TakeNotes() { return std::exchange(notes_, {}); }

  // What posts cut short by a kill left: packets staged for the mail that nothing will send
  // (no flow file names them) are withdrawn, as the next post would withdraw them, and the
  // temporaries of their staging go. An empty text when done, else what could not be.
  virtual std::string Sweep() { return {}; }

 protected:
  void Note(std::string line) { notes_.push_back(std::move(line)); }

 private:
  std::vector<std::string> notes_;
};

// The transport a board's set-up names, over files (a name from / reaching any folder).
std::unique_ptr<Transport> MakeTransport(const TransportConfig& config, platform::Files& files);

}  // namespace national
