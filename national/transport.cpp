#include "national/transport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "base/text.h"

namespace national {

namespace {

// Where a packet is written before it is handed over: hidden, so a filebox scan (binkd sends
// no ".*" entry), a cron `cp outbound/*` and binkd's outbound scan (it looks only at names of
// the BSO pattern) all pass it by while it is half written.
constexpr std::string_view kStaging = ".talvo";
// In the staging folder: held by every post of this board's programs, one at a time, so two
// sessions ending at once never withdraw each other's packet.
constexpr std::string_view kPostLock = ".lock";
// What our own busy flag holds, so a flag a killed run left behind is known as ours.
constexpr std::string_view kOurFlag = "talvo\n";
// Beside a node's busy flag: ours, written whole before it is put in place.
constexpr std::string_view kFlagDraft = ".talvo-flag";
// What `national check` writes and removes again, to see that a run could.
constexpr std::string_view kProbe = ".talvo-check";
// The inbound's folder for refused files.
constexpr std::string_view kRejected = "rejected";
// Past this many refused files of one name, a move aside gives up and leaves the file in place.
constexpr int kRejectedCopies = 1000;

std::optional<int> Number(std::string_view s, int max) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

// A name that stays inside the folder it is looked up in.
bool PlainName(std::string_view n) {
  return !n.empty() && n.size() <= 255 && n != "." && n != ".." &&
         n.find('/') == std::string_view::npos && n.find('\0') == std::string_view::npos;
}

// A name the board gives a file it sends: short, DOS-safe, never hidden, one line in a flow file.
bool PostName(std::string_view n) {
  if (!PlainName(n) || n.size() > 64 || n[0] == '.') return false;
  return std::all_of(n.begin(), n.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

bool Control(char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }

bool EndsWithNoCase(std::string_view s, std::string_view tail);

// A BSO flow file, of any flavour.
bool IsFlow(std::string_view n) {
  for (std::string_view f : {".flo", ".clo", ".dlo", ".hlo", ".ilo"})
    if (EndsWithNoCase(n, f)) return true;
  return false;
}

// A name or path from outside, fit for a message: control bytes as '?', cut short.
std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 64)) out += Control(c) ? '?' : c;
  return out;
}

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = s[s.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

std::string Hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, v);
  return buf;
}

std::string WithoutTrailingSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a folder could not be made, as far as can be told from outside.
std::string CannotMake(platform::Files& fs, const std::string& dir) {
  const std::string parent = Parent(dir);
  std::unique_ptr<platform::Files> p = fs.Folder(parent);
  if (!p) return "cannot make the folder " + dir + ": " + parent + " is not there";
  if (!p->FolderWritable())
    return "cannot make the folder " + dir + ": this user may not write in " + parent;
  return "cannot make the folder " + dir;
}

// Where mail for a zone other than Zone='s goes astray, the likely cause.
std::string ZoneHint(int zone) {
  return "; if zone " + std::to_string(zone) + " is binkd's default zone, say so in Zone=";
}

// What a post says when the mailer may not be able to use what was handed over.
std::string NotShared(const std::string& path) {
  return "handed over, but neither the outbound's owner nor its group may read and write " + path +
         " (run as a user of the outbound's group, or with umask 002: see the guide)";
}

// What stops a folder of the mail from being used, or empty.
std::string Unusable(platform::Files& fs, std::string_view what, const std::string& path,
                     bool read, bool write) {
  std::unique_ptr<platform::Files> f = fs.Folder(path);
  if (!f)
    return std::string(what) + " " + path +
           (fs.Probe(path) == platform::Presence::kMissing ? " is not there" : " is no folder");
  if (read && !f->FolderReadable()) return "this user may not read " + std::string(what) + " " + path;
  if (write && !f->FolderWritable())
    return "this user may not write in " + std::string(what) + " " + path;
  return {};
}

// The inbound side, the same for both transports: the folder files arrive in.
class Inbound {
 public:
  Inbound(platform::Files& fs, const std::string& folder, bool skipPartials)
      : fs_(fs), path_(folder.empty() ? "." : folder), skipPartials_(skipPartials) {}

  std::vector<std::string> Arrived(const std::function<bool(std::string_view)>& accept,
                                   const std::function<void(std::string)>& note) {
    std::vector<std::string> names;
    std::unique_ptr<platform::Files> in = fs_.Folder(path_);
    if (!in) return names;
    const std::vector<std::string> regular = in->List();
    for (std::string& n : in->Entries()) {
      // binkd's files of a reception under way: a data part and its header.
      if (skipPartials_ && (EndsWithNoCase(n, ".dt") || EndsWithNoCase(n, ".hr"))) continue;
      // A hidden name is a copy under way (rsync's temporaries), never a finished file.
      if (n[0] == '.' || !PlainName(n) || !accept(n)) continue;
      if (std::binary_search(regular.begin(), regular.end(), n)) {
        names.push_back(std::move(n));
        continue;
      }
      // Never opened: moved (the name itself, never what a link points at) so it is said once.
      const std::optional<std::string> kept = Aside(*in, n);
      note(Printable(n) + " in the inbound is no regular file (a link, a folder or a pipe): " +
           (kept ? "moved to " + std::string(kRejected) + "/" + *kept : "left where it is"));
    }
    return names;
  }

  std::optional<std::string> Read(std::string_view name, int64_t maxBytes) {
    std::unique_ptr<platform::Files> in = fs_.Folder(path_);
    if (!in || !PlainName(name) || maxBytes < 0) return std::nullopt;
    return in->ReadRegular(name, maxBytes + 1);
  }

  bool Done(std::string_view name) {
    std::unique_ptr<platform::Files> in = fs_.Folder(path_);
    return in && PlainName(name) && in->ReadRegular(name, 0) && in->Remove(name);
  }

  std::optional<std::string> MoveAside(std::string_view name) {
    std::unique_ptr<platform::Files> in = fs_.Folder(path_);
    if (!in || !PlainName(name) || name == kRejected) return std::nullopt;
    // A refused packet is a regular file: anything else is never moved in its name.
    if (!in->ReadRegular(name, 0)) return std::nullopt;
    return Aside(*in, name);
  }

  std::string Ready() { return Unusable(fs_, "the inbound (Inbound=)", path_, true, true); }

  std::vector<std::string> Check(const std::function<bool(std::string_view)>& accept) {
    std::vector<std::string> problems;
    if (std::string why = Ready(); !why.empty()) {
      problems.push_back(why);
      return problems;
    }
    std::unique_ptr<platform::Files> in = fs_.Folder(path_);
    for (const std::string& n : in->List())
      if (n[0] != '.' && accept(n) && !in->ReadRegular(n, 1))
        problems.push_back("this user may not read " + path_ + "/" + Printable(n) +
                           " (the mailer's umask, or a group this user is not in)");
    return problems;
  }

 private:
  static std::optional<std::string> Aside(platform::Files& in, std::string_view name) {
    if (!in.MakeFolder(kRejected)) return std::nullopt;
    for (int copy = 0; copy < kRejectedCopies; ++copy) {
      std::string kept(name);
      if (copy > 0) kept.append(".").append(std::to_string(copy));
      if (in.RenameNoReplace(name, std::string(kRejected) + "/" + kept)) return kept;
      if (in.Probe(name) == platform::Presence::kMissing) return std::nullopt;
    }
    return std::nullopt;
  }

  platform::Files& fs_;
  std::string path_;
  bool skipPartials_;
};

// Both transports take what arrived the same way; they differ in how packets leave.
class InboundTransport : public Transport {
 public:
  InboundTransport(platform::Files& fs, const std::string& inbound, bool skipPartials)
      : fs_(fs), in_(fs, inbound, skipPartials) {}
  std::vector<std::string> Arrived(const std::function<bool(std::string_view)>& accept) override {
    return in_.Arrived(accept, [this](std::string line) { Note(std::move(line)); });
  }
  std::optional<std::string> Read(std::string_view name, int64_t maxBytes) override {
    return in_.Read(name, maxBytes);
  }
  bool Done(std::string_view name) override { return in_.Done(name); }
  std::optional<std::string> MoveAside(std::string_view name) override {
    return in_.MoveAside(name);
  }

 protected:
  // The staging folder and its post lock, both the group's (a root run's umask aside), held
  // until the post is done. Empty held.lock: why is set.
  struct Staging {
    platform::LockResult held;
    std::string why;
  };
  Staging OpenStaging(const std::string& outbound) {
    Staging s;
    std::unique_ptr<platform::Files> out = fs_.Folder(outbound);
    const std::string staging = outbound + "/" + std::string(kStaging);
    if (!out || !out->MakeFolder(kStaging)) {
      s.why = CannotMake(fs_, staging);
      return s;
    }
    if (!out->ShareWithFolderGroup(kStaging)) s.why = NotShared(staging);
    const std::string lock = std::string(kStaging) + "/" + std::string(kPostLock);
    s.held = out->LockRange(lock, 0, 1, true);
    if (!s.held.lock) {
      s.why = "cannot lock " + outbound + "/" + lock;
      return s;
    }
    out->ShareWithFolderGroup(lock);  // so the door's user can lock what a root run made
    return s;
  }
  // national check: what a post into the outbound and its staging folder will meet.
  std::vector<std::string> TryOutbound(const std::string& outbound, bool shared) {
    std::vector<std::string> problems;
    if (std::string why = Unusable(fs_, "the outbound (Outbound=)", outbound, true, true);
        !why.empty()) {
      problems.push_back(why);
      return problems;
    }
    std::unique_ptr<platform::Files> out = fs_.Folder(outbound);
    const std::string staging = outbound + "/" + std::string(kStaging);
    if (!out->MakeFolder(kStaging)) {
      problems.push_back(CannotMake(fs_, staging));
      return problems;
    }
    for (const std::string& where : {std::string(), std::string(kStaging) + "/"}) {
      const std::string probe = where + std::string(kProbe);
      out->Remove(probe);
      if (!out->WriteSecret(probe, "")) {
        problems.push_back("this user may not write in " + outbound + "/" + where);
        continue;
      }
      if (!out->ShareWithFolderGroup(probe) && shared)
        problems.push_back(NotShared(outbound + "/" + probe));
      out->Remove(probe);
    }
    if (!out->ShareWithFolderGroup(kStaging) && shared) problems.push_back(NotShared(staging));
    return problems;
  }

  platform::Files& fs_;
  Inbound in_;
};

// A mailer's fileboxes or a folder a cron job copies: every packet goes into one folder.
class FolderTransport : public InboundTransport {
 public:
  FolderTransport(const TransportConfig& c, platform::Files& fs)
      : InboundTransport(fs, c.inbound, /*skipPartials=*/false),
        outbound_(c.outbound.empty() ? "." : WithoutTrailingSlashes(c.outbound)) {}

  std::string Post(const FtnAddress& /*to*/, std::string_view name, std::string_view bytes,
                   const Replaces& replaces) override {
    if (!PostName(name)) return "refused to send a file named \"" + Printable(name) + "\"";
    std::unique_ptr<platform::Files> out = fs_.Folder(outbound_);
    if (!out) return "the outbound folder " + outbound_ + " is not there";
    Staging staging = OpenStaging(outbound_);
    if (!staging.held.lock) return staging.why;
    // Written whole beside, then renamed into the outbound: a copy never sees half a packet.
    const std::string staged = std::string(kStaging) + "/" + std::string(name);
    if (!out->WriteAtomic(staged, bytes) || !out->Rename(staged, name)) {
      out->Remove(staged);
      return "cannot write " + outbound_ + "/" + std::string(name);
    }
    // Whoever empties a plain folder may read it by the bits others have: the group's are
    // given where they can be, and not insisted on.
    out->ShareWithFolderGroup(name);
    if (replaces) {
      for (const std::string& old : out->List())
        if (old != name && replaces(old)) out->Remove(old);
    }
    return {};
  }

  std::string Ready() override {
    if (std::string why = in_.Ready(); !why.empty()) return why;
    return Unusable(fs_, "the outbound (Outbound=)", outbound_, false, true);
  }

  std::string Sweep() override {
    std::unique_ptr<platform::Files> out = fs_.Folder(outbound_);
    std::unique_ptr<platform::Files> staged = out ? out->Folder(kStaging) : nullptr;
    if (!staged) return {};
    Staging staging = OpenStaging(outbound_);
    if (!staging.held.lock) return staging.why;
    // A post moves its packet out of the staging folder at once: what is left was cut short.
    for (const std::string& n : staged->List())
      if (n != kPostLock) staged->Remove(n);
    return {};
  }

  std::vector<std::string> Check(const std::vector<FtnAddress>& /*to*/,
                                 const std::function<bool(std::string_view)>& accept) override {
    std::vector<std::string> problems = TryOutbound(outbound_, /*shared=*/false);
    for (std::string& p : in_.Check(accept)) problems.push_back(std::move(p));
    return problems;
  }

 private:
  std::string outbound_;
};

// binkd's BSO outbound: a flow file per node lists the files to send; the secure inbound is
// where binkd puts what password-protected sessions brought.
class BinkdTransport : public InboundTransport {
 public:
  BinkdTransport(const TransportConfig& c, platform::Files& fs)
      : InboundTransport(fs, c.inbound, /*skipPartials=*/true),
        outbound_(WithoutTrailingSlashes(c.outbound)),
        defaultZone_(c.defaultZone) {}

  std::string Post(const FtnAddress& to, std::string_view name, std::string_view bytes,
                   const Replaces& replaces) override {
    if (!PostName(name)) return "refused to send a file named \"" + Printable(name) + "\"";
    if (std::string why = Unplaceable(to); !why.empty()) return why;
    if (!fs_.IsFolder(outbound_)) return "binkd's outbound " + outbound_ + " is not there";
    const auto [dir, node] = NodeFiles(to);
    if (dir != outbound_) {
      // A zone's folder beside the outbound, then a point's below it.
      const std::string zone = to.zone != defaultZone_ ? outbound_ + "." + Hex(static_cast<unsigned>(to.zone), 3) : outbound_;
      for (const std::string& d : {zone, dir})
        if (d != outbound_ && !fs_.MakeFolder(d)) {
          return d == zone ? "mail for zone " + std::to_string(to.zone) + ": " +
                                 CannotMake(fs_, d) + ZoneHint(to.zone)
                           : CannotMake(fs_, d);
        }
    }
    Staging staging = OpenStaging(outbound_);
    if (!staging.held.lock) return staging.why;

    const std::string flow = dir + "/" + node + ".flo";
    const std::string bsy = dir + "/" + node + ".bsy";
    const std::string csy = dir + "/" + node + ".csy";
    // binkd holds .bsy through a session and .csy while it calls: the flow file is its then.
    // Under the post lock no other run of ours is between its flag and its removal: a flag of
    // ours is what a killed run left, and would hold the node until binkd's kill-old-bsy.
    if (fs_.ReadRegular(bsy, 64) == std::optional<std::string>(kOurFlag)) {
      fs_.Remove(bsy);
      Note("cleared " + bsy + ", a busy flag a run of this board left when it was killed");
    }
    if (Taken(bsy) || Taken(csy)) return "busy";
    // Our own flag while we edit: its content written beside first, then put in place by a
    // rename that fails where a flag is (binkd makes its own the same way, O_EXCL), so no flag
    // is ever seen empty and every flag names its maker.
    const std::string draft = dir + "/" + std::string(kFlagDraft);
    fs_.Remove(draft);  // a killed run's, or anything else in its place
    if (!fs_.WriteSecret(draft, kOurFlag)) return "cannot write " + draft;
    fs_.ShareWithFolderGroup(draft);
    if (!fs_.RenameNoReplace(draft, bsy)) {
      fs_.Remove(draft);
      return Taken(bsy) ? "busy" : "cannot make the busy flag " + bsy;
    }
    std::string result = EditFlow(flow, csy, name, bytes, replaces);
    fs_.Remove(bsy);
    if (result.empty()) result = staging.why;
    return result;
  }

  std::string Ready() override {
    if (std::string why = in_.Ready(); !why.empty()) return why;
    if (std::string why = Relative(); !why.empty()) return why;
    return Unusable(fs_, "binkd's outbound (Outbound=)", outbound_, false, true);
  }

  std::string Sweep() override {
    const std::string stagingPath = outbound_ + "/" + std::string(kStaging);
    if (!Relative().empty() || !fs_.IsFolder(stagingPath)) return {};
    Staging staging = OpenStaging(outbound_);
    if (!staging.held.lock) return staging.why;
    // Every path a flow file names: in the default zone's outbound, the other zones' beside it
    // and the points' folders in them.
    std::vector<std::string> roots = {outbound_};
    const std::string parent = Parent(outbound_);
    const std::string base = outbound_.substr(outbound_.find_last_of('/') + 1);
    if (std::unique_ptr<platform::Files> up = fs_.Folder(parent))
      for (const std::string& d : up->Entries())
        if (d.size() == base.size() + 4 && d.starts_with(base + ".") && up->IsFolder(d))
          roots.push_back((parent == "/" ? "" : parent) + "/" + d);
    std::vector<std::string> folders;
    for (const std::string& root : roots) {
      folders.push_back(root);
      if (std::unique_ptr<platform::Files> f = fs_.Folder(root))
        for (const std::string& sub : f->Entries())
          if (EndsWithNoCase(sub, ".pnt") && f->IsFolder(sub)) folders.push_back(root + "/" + sub);
    }
    std::set<std::string> named;
    for (const std::string& folder : folders) {
      std::unique_ptr<platform::Files> f = fs_.Folder(folder);
      if (!f) continue;
      for (const std::string& n : f->List()) {
        if (!IsFlow(n)) continue;
        auto text = f->ReadAll(n);
        if (!text) return "cannot read the flow file " + folder + "/" + n;
        for (std::string line : base::TextLines(*text)) {
          if (!line.empty() && std::string_view("^#-~!").find(line[0]) != std::string::npos)
            line.erase(0, 1);
          named.insert(line);
        }
      }
    }
    // Staged and named by no flow file: killed between the packet and its line (or after the
    // line that withdrew it), so nothing will ever send it.
    if (std::unique_ptr<platform::Files> stage = fs_.Folder(stagingPath))
      for (const std::string& n : stage->List())
        if (n != kPostLock && !named.count(stagingPath + "/" + n)) stage->Remove(n);
    return {};
  }

  std::vector<std::string> Check(const std::vector<FtnAddress>& to,
                                 const std::function<bool(std::string_view)>& accept) override {
    std::vector<std::string> problems;
    if (std::string why = Relative(); !why.empty()) {
      problems.push_back(why);
      return problems;
    }
    problems = TryOutbound(outbound_, /*shared=*/true);
    // binkd's folder of the domain has no zone in its name; its other zones' folders do.
    const size_t dot = outbound_.find_last_of('.');
    const std::string tail = dot == std::string::npos ? "" : outbound_.substr(dot + 1);
    if (tail.size() == 3 && outbound_.find('/', dot) == std::string::npos &&
        std::all_of(tail.begin(), tail.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      problems.push_back("Outbound= " + outbound_ + " is the folder of zone " +
                         std::to_string(std::stoi(tail, nullptr, 16)) +
                         ": name the folder of binkd.conf's domain line, and its zone in Zone=");
    const std::string own = outbound_ + "." + Hex(static_cast<unsigned>(defaultZone_), 3);
    if (defaultZone_ <= 0xfff && fs_.IsFolder(own))
      problems.push_back("there is a folder " + own + " for zone " + std::to_string(defaultZone_) +
                         ", where binkd puts a zone's mail only when it is not its default zone: "
                         "is Zone= the zone of binkd.conf's domain line?");
    for (const FtnAddress& a : to) {
      if (std::string why = Unplaceable(a); !why.empty()) {
        problems.push_back(why);
        continue;
      }
      if (a.zone == defaultZone_) continue;
      const std::string zone = outbound_ + "." + Hex(static_cast<unsigned>(a.zone), 3);
      std::unique_ptr<platform::Files> parent = fs_.Folder(Parent(zone));
      if (!fs_.IsFolder(zone) && (!parent || !parent->FolderWritable()))
        problems.push_back("mail for " + FormatFtnAddress(a) + ": " + CannotMake(fs_, zone) +
                           ZoneHint(a.zone));
    }
    for (std::string& p : in_.Check(accept)) problems.push_back(std::move(p));
    return problems;
  }

 private:
  // binkd takes a flow file's paths as they stand, from its own working folder.
  std::string Relative() const {
    if (outbound_.empty() || outbound_[0] != '/')
      return "binkd's outbound must be given as a full path (from /), not \"" +
             Printable(outbound_) + "\"";
    if (std::any_of(outbound_.begin(), outbound_.end(), Control))
      return "binkd's outbound path holds control characters";
    return {};
  }

  std::string Unplaceable(const FtnAddress& to) const {
    if (std::string why = Relative(); !why.empty()) return why;
    if (to.zone < 1 || to.net < 0 || to.net > 0xffff || to.node < 0 || to.node > 0xffff ||
        to.point < 0 || to.point > 0xffff)
      return "the address " + FormatFtnAddress(to) + " has no place in a BSO outbound";
    if (to.zone != defaultZone_ && to.zone > 0xfff)
      return "zone " + std::to_string(to.zone) + " has no place in a BSO outbound";
    return {};
  }

  // The folder of a node's flow file and busy flags, and their name without the extension.
  std::pair<std::string, std::string> NodeFiles(const FtnAddress& to) const {
    std::string dir = outbound_;
    if (to.zone != defaultZone_) dir += "." + Hex(static_cast<unsigned>(to.zone), 3);
    std::string node =
        Hex(static_cast<unsigned>(to.net), 4) + Hex(static_cast<unsigned>(to.node), 4);
    if (to.point != 0) {
      dir += "/" + node + ".pnt";
      node = Hex(static_cast<unsigned>(to.point), 8);
    }
    return {dir, node};
  }

  bool Taken(const std::string& flag) {
    // Probe looks at the name itself: a flag another user made unreadable still counts.
    return fs_.Probe(flag) != platform::Presence::kMissing;
  }

  // Under our busy flag: the packet staged, the withdrawn ones' lines and files gone, the new
  // line added. Every other line of the flow file stays as it was, byte for byte.
  std::string EditFlow(const std::string& flow, const std::string& csy, std::string_view name,
                       std::string_view bytes, const Replaces& replaces) {
    // binkd may have begun a call between our look and our flag.
    if (Taken(csy)) return "busy";
    std::string text;
    if (fs_.Probe(flow) != platform::Presence::kMissing) {
      auto old = fs_.ReadAll(flow);
      if (!old) return "cannot read the flow file " + flow;
      text = std::move(*old);
    }
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::string ours = outbound_ + "/" + std::string(kStaging) + "/";
    std::string kept;
    std::vector<std::string> withdrawn;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      std::string_view line(text.data() + at, end - at);
      at = end;
      std::string_view path = line;
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.remove_suffix(1);
      // '~' and '!' mark a line binkd has dealt with: it stays for binkd to clear.
      if (!path.empty() && (path[0] == '^' || path[0] == '#' || path[0] == '-'))
        path.remove_prefix(1);
      if (path.starts_with(ours) && line[0] != '~' && line[0] != '!') {
        std::string_view file = path.substr(ours.size());
        if (file == name || (replaces && replaces(file))) {
          withdrawn.emplace_back(file);
          continue;
        }
      }
      kept += line;
      if (kept.back() != '\n') kept += eol;
    }
    const std::string staged = ours + std::string(name);
    if (!fs_.WriteAtomic(staged, bytes)) return "cannot write " + staged;
    kept += "^" + staged + eol;  // '^': binkd deletes the file once it is sent
    if (!fs_.WriteAtomic(flow, kept)) {
      if (std::find(withdrawn.begin(), withdrawn.end(), name) == withdrawn.end()) fs_.Remove(staged);
      return "cannot write the flow file " + flow;
    }
    for (const std::string& file : withdrawn)
      if (file != name) fs_.Remove(ours + file);
    // What binkd will open, as the mail's user: it reads the packet and deletes it, and reads
    // and rewrites the flow file.
    for (const std::string& handed : {staged, flow})
      if (!fs_.ShareWithFolderGroup(handed)) return NotShared(handed);
    return {};
  }

  std::string outbound_;
  int defaultZone_;
};

}  // namespace

std::optional<FtnAddress> ParseFtnAddress(std::string_view text) {
  const size_t colon = text.find(':');
  const size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon)
    return std::nullopt;
  const size_t dot = text.find('.', slash);
  const std::string_view nodePart = text.substr(
      slash + 1, dot == std::string_view::npos ? std::string_view::npos : dot - slash - 1);
  auto zone = Number(text.substr(0, colon), 32767);
  auto net = Number(text.substr(colon + 1, slash - colon - 1), 32767);
  auto node = Number(nodePart, 32767);
  std::optional<int> point = 0;
  if (dot != std::string_view::npos) point = Number(text.substr(dot + 1), 32767);
  if (!zone || *zone < 1 || !net || !node || !point) return std::nullopt;
  return FtnAddress{*zone, *net, *node, *point};
}

std::string FormatFtnAddress(const FtnAddress& a) {
  std::string s =
      std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) s.append(".").append(std::to_string(a.point));
  return s;
}

std::unique_ptr<Transport> MakeTransport(const TransportConfig& config, platform::Files& files) {
  if (config.kind == TransportKind::kBinkd) return std::make_unique<BinkdTransport>(config, files);
  return std::make_unique<FolderTransport>(config, files);
}

}  // namespace national
