#include "national/transport.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/text.h"
#include "platform/linux_basics.h"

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
// The inbound's folder for refused files.
constexpr std::string_view kRejected = "rejected";
// Past this many refused files of one name, MoveAside gives up and leaves the file in place.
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

// The inbound side, the same for both transports: the folder files arrive in.
class Inbound {
 public:
  Inbound(const std::string& folder, bool skipPartials)
      : files_(folder.empty() ? "." : folder), skipPartials_(skipPartials) {}

  std::vector<std::string> Arrived(const std::function<bool(std::string_view)>& accept) {
    std::vector<std::string> names;
    for (std::string& n : files_.List()) {  // regular files only, sorted
      // binkd's files of a reception under way: a data part and its header.
      if (skipPartials_ && (EndsWithNoCase(n, ".dt") || EndsWithNoCase(n, ".hr"))) continue;
      // A hidden name is a copy under way (rsync's temporaries), never a finished file.
      if (n[0] == '.') continue;
      if (PlainName(n) && accept(n)) names.push_back(std::move(n));
    }
    return names;
  }

  std::optional<std::string> Read(std::string_view name, int64_t maxBytes) {
    if (!PlainName(name) || maxBytes < 0) return std::nullopt;
    return files_.ReadRegular(name, maxBytes + 1);
  }

  bool Done(std::string_view name) {
    return PlainName(name) && files_.ReadRegular(name, 0) && files_.Remove(name);
  }

  std::optional<std::string> MoveAside(std::string_view name) {
    if (!PlainName(name) || name == kRejected) return std::nullopt;
    // Only a regular file: never a folder or a link someone put in the inbound.
    if (!files_.ReadRegular(name, 0)) return std::nullopt;
    if (!files_.MakeFolder(kRejected)) return std::nullopt;
    for (int copy = 0; copy < kRejectedCopies; ++copy) {
      std::string kept(name);
      if (copy > 0) kept.append(".").append(std::to_string(copy));
      if (files_.RenameNoReplace(name, std::string(kRejected) + "/" + kept)) return kept;
      if (files_.Probe(name) == platform::Presence::kMissing) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  platform::RealFiles files_;
  bool skipPartials_;
};

// Both transports take what arrived the same way; they differ in how packets leave.
class InboundTransport : public Transport {
 public:
  InboundTransport(const std::string& inbound, bool skipPartials) : in_(inbound, skipPartials) {}
  std::vector<std::string> Arrived(const std::function<bool(std::string_view)>& accept) override {
    return in_.Arrived(accept);
  }
  std::optional<std::string> Read(std::string_view name, int64_t maxBytes) override {
    return in_.Read(name, maxBytes);
  }
  bool Done(std::string_view name) override { return in_.Done(name); }
  std::optional<std::string> MoveAside(std::string_view name) override {
    return in_.MoveAside(name);
  }

 private:
  Inbound in_;
};

// A mailer's fileboxes or a folder a cron job copies: every packet goes into one folder.
class FolderTransport : public InboundTransport {
 public:
  explicit FolderTransport(const TransportConfig& c)
      : InboundTransport(c.inbound, /*skipPartials=*/false),
        outboundPath_(c.outbound),
        out_(c.outbound.empty() ? "." : c.outbound) {}

  std::string Post(const FtnAddress& /*to*/, std::string_view name, std::string_view bytes,
                   std::string_view replacePrefix) override {
    if (!PostName(name)) return "refused to send a file named \"" + Printable(name) + "\"";
    if (!platform::RealFiles().IsFolder(outboundPath_.empty() ? "." : outboundPath_))
      return "the outbound folder " + outboundPath_ + " is not there";
    if (!out_.MakeFolder(kStaging))
      return "cannot make the folder " + outboundPath_ + "/" + std::string(kStaging);
    auto held = out_.LockRange(std::string(kStaging) + "/" + std::string(kPostLock), 0, 1, true);
    if (!held.lock) return "cannot lock " + outboundPath_ + "/" + std::string(kStaging);
    // Written whole beside, then renamed into the outbound: a copy never sees half a packet.
    const std::string staged = std::string(kStaging) + "/" + std::string(name);
    if (!out_.WriteAtomic(staged, bytes) || !out_.Rename(staged, name)) {
      out_.Remove(staged);
      return "cannot write " + outboundPath_ + "/" + std::string(name);
    }
    if (!replacePrefix.empty()) {
      for (const std::string& old : out_.List())
        if (old != name && old.starts_with(replacePrefix)) out_.Remove(old);
    }
    return {};
  }

  std::string Sweep() override {
    std::unique_ptr<platform::Files> staging = out_.Folder(kStaging);
    if (!staging) return {};
    auto held = out_.LockRange(std::string(kStaging) + "/" + std::string(kPostLock), 0, 1, true);
    if (!held.lock) return "cannot lock " + outboundPath_ + "/" + std::string(kStaging);
    // A post moves its packet out of the staging folder at once: what is left was cut short.
    for (const std::string& n : staging->List())
      if (n != kPostLock) staging->Remove(n);
    return {};
  }

 private:
  std::string outboundPath_;
  platform::RealFiles out_;
};

// binkd's BSO outbound: a flow file per node lists the files to send; the secure inbound is
// where binkd puts what password-protected sessions brought.
class BinkdTransport : public InboundTransport {
 public:
  explicit BinkdTransport(const TransportConfig& c)
      : InboundTransport(c.inbound, /*skipPartials=*/true),
        outbound_(WithoutTrailingSlashes(c.outbound)),
        defaultZone_(c.defaultZone) {}

  std::string Post(const FtnAddress& to, std::string_view name, std::string_view bytes,
                   std::string_view replacePrefix) override {
    if (!PostName(name)) return "refused to send a file named \"" + Printable(name) + "\"";
    // binkd takes a flow file's paths as they stand, from its own working folder.
    if (outbound_.empty() || outbound_[0] != '/')
      return "binkd's outbound must be given as a full path (from /), not \"" +
             Printable(outbound_) + "\"";
    if (std::any_of(outbound_.begin(), outbound_.end(), Control))
      return "binkd's outbound path holds control characters";
    if (to.zone < 1 || to.net < 0 || to.net > 0xffff || to.node < 0 || to.node > 0xffff ||
        to.point < 0 || to.point > 0xffff)
      return "the address " + FormatFtnAddress(to) + " has no place in a BSO outbound";
    if (to.zone != defaultZone_ && to.zone > 0xfff)
      return "zone " + std::to_string(to.zone) + " has no place in a BSO outbound";

    platform::RealFiles fs;  // absolute paths throughout
    if (!fs.IsFolder(outbound_)) return "binkd's outbound " + outbound_ + " is not there";
    std::string dir = outbound_;
    if (to.zone != defaultZone_) {
      dir += "." + Hex(static_cast<unsigned>(to.zone), 3);
      if (!fs.MakeFolder(dir)) return "cannot make the folder " + dir;
    }
    std::string node =
        Hex(static_cast<unsigned>(to.net), 4) + Hex(static_cast<unsigned>(to.node), 4);
    if (to.point != 0) {
      dir += "/" + node + ".pnt";
      if (!fs.MakeFolder(dir)) return "cannot make the folder " + dir;
      node = Hex(static_cast<unsigned>(to.point), 8);
    }
    const std::string staging = outbound_ + "/" + std::string(kStaging);
    if (!fs.MakeFolder(staging)) return "cannot make the folder " + staging;

    const std::string flow = dir + "/" + node + ".flo";
    const std::string bsy = dir + "/" + node + ".bsy";
    const std::string csy = dir + "/" + node + ".csy";
    // binkd holds .bsy through a session and .csy while it calls: the flow file is its then.
    auto held = fs.LockRange(staging + "/" + std::string(kPostLock), 0, 1, true);
    if (!held.lock) return "cannot lock " + staging;
    // Under the post lock no other run of ours is between its flag and its removal: a flag of
    // ours is what a killed run left, and would hold the node until binkd's kill-old-bsy.
    if (fs.ReadRegular(bsy, 64) == std::optional<std::string>(kOurFlag)) fs.Remove(bsy);
    if (Taken(fs, bsy) || Taken(fs, csy)) return "busy";
    // Our own flag while we edit, made only where none is (binkd makes its own the same way).
    if (!fs.WriteSecret(bsy, kOurFlag))
      return Taken(fs, bsy) ? "busy" : "cannot make the busy flag " + bsy;
    std::string result = EditFlow(fs, flow, staging, csy, name, bytes, replacePrefix);
    fs.Remove(bsy);
    return result;
  }

  std::string Sweep() override {
    if (outbound_.empty() || outbound_[0] != '/') return {};
    platform::RealFiles fs;
    const std::string staging = outbound_ + "/" + std::string(kStaging);
    if (!fs.IsFolder(staging)) return {};
    auto held = fs.LockRange(staging + "/" + std::string(kPostLock), 0, 1, true);
    if (!held.lock) return "cannot lock " + staging;
    // Every path a flow file names: in the default zone's outbound, the other zones' beside it
    // and the points' folders in them.
    std::vector<std::string> roots = {outbound_};
    const auto slash = outbound_.find_last_of('/');
    const std::string parent = slash == 0 ? "/" : outbound_.substr(0, slash);
    const std::string base = outbound_.substr(slash + 1);
    for (const std::string& d : platform::RealFiles(parent).ListFolders())
      if (d.size() == base.size() + 4 && d.starts_with(base + "."))
        roots.push_back((parent == "/" ? "" : parent) + "/" + d);
    std::vector<std::string> folders;
    for (const std::string& root : roots) {
      folders.push_back(root);
      for (const std::string& sub : platform::RealFiles(root).ListFolders())
        if (EndsWithNoCase(sub, ".pnt")) folders.push_back(root + "/" + sub);
    }
    std::set<std::string> named;
    for (const std::string& folder : folders) {
      platform::RealFiles f(folder);
      for (const std::string& n : f.List()) {
        if (!IsFlow(n)) continue;
        auto text = f.ReadAll(n);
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
    platform::RealFiles stage(staging);
    for (const std::string& n : stage.List())
      if (n != kPostLock && !named.count(staging + "/" + n)) stage.Remove(n);
    return {};
  }

 private:
  static bool Taken(platform::Files& fs, const std::string& flag) {
    // Probe looks at the name itself: a flag another user made unreadable still counts.
    return fs.Probe(flag) != platform::Presence::kMissing;
  }

  // Under our busy flag: the packet staged, the withdrawn ones' lines and files gone, the new
  // line added. Every other line of the flow file stays as it was, byte for byte.
  static std::string EditFlow(platform::Files& fs, const std::string& flow,
                              const std::string& staging, const std::string& csy,
                              std::string_view name, std::string_view bytes,
                              std::string_view replacePrefix) {
    // binkd may have begun a call between our look and our flag.
    if (Taken(fs, csy)) return "busy";
    std::string text;
    if (fs.Probe(flow) != platform::Presence::kMissing) {
      auto old = fs.ReadAll(flow);
      if (!old) return "cannot read the flow file " + flow;
      text = std::move(*old);
    }
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::string ours = staging + "/";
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
        if (file == name || (!replacePrefix.empty() && file.starts_with(replacePrefix))) {
          withdrawn.emplace_back(file);
          continue;
        }
      }
      kept += line;
      if (kept.back() != '\n') kept += eol;
    }
    const std::string staged = ours + std::string(name);
    if (!fs.WriteAtomic(staged, bytes)) return "cannot write " + staged;
    kept += "^" + staged + eol;  // '^': binkd deletes the file once it is sent
    if (!fs.WriteAtomic(flow, kept)) {
      if (std::find(withdrawn.begin(), withdrawn.end(), name) == withdrawn.end()) fs.Remove(staged);
      return "cannot write the flow file " + flow;
    }
    for (const std::string& file : withdrawn)
      if (file != name) fs.Remove(ours + file);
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

std::unique_ptr<Transport> MakeTransport(const TransportConfig& config) {
  if (config.kind == TransportKind::kBinkd) return std::make_unique<BinkdTransport>(config);
  return std::make_unique<FolderTransport>(config);
}

}  // namespace national
