// TALVO.WHO: who plays on which node, since when.
#include "league/track.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "league/locks.h"
#include "league/log.h"

namespace league {

namespace {

std::string LineOf(const TrackEntry& e) {
  return "node=" + std::to_string(e.node) + " since=" + e.since +
         " name=" + base::Printable(e.name) + "\r\n";
}

std::string TextOf(const std::vector<TrackEntry>& entries) {
  std::string out;
  for (const auto& e : entries) out += LineOf(e);
  return out;
}

bool Same(const TrackEntry& a, const TrackEntry& b) {
  return a.node == b.node && a.since == b.since &&
         base::Printable(a.name) == base::Printable(b.name);
}

bool Store(platform::Files& files, const std::vector<TrackEntry>& entries) {
  if (entries.empty()) return files.Remove(kTrackFile) || !files.Exists(kTrackFile);
  return files.WriteAtomic(kTrackFile, TextOf(entries));
}

}  // namespace

std::vector<TrackEntry> ReadTrack(platform::Files& files) {
  std::vector<TrackEntry> out;
  auto text = files.ReadAll(kTrackFile);
  if (!text) return out;
  for (const std::string& line : base::TextLines(*text)) {
    if (!line.starts_with("node=")) continue;
    const auto since = line.find(" since="), name = line.find(" name=");
    if (since == std::string::npos || name == std::string::npos || name < since) continue;
    TrackEntry e;
    e.node = std::atoi(line.c_str() + 5);
    e.since = line.substr(since + 7, name - since - 7);
    e.name = line.substr(name + 6);
    out.push_back(std::move(e));
  }
  return out;
}

bool AddToTrack(platform::Files& files, const TrackEntry& e) {
  std::vector<TrackEntry> entries;
  // Lines of sessions that ended without a word (a killed node) go as they are found.
  for (auto& old : OnTrack(files))
    if (!Same(old, e)) entries.push_back(std::move(old));
  entries.push_back(e);
  return Store(files, entries);
}

void RemoveFromTrack(platform::Files& files, const TrackEntry& e) {
  // Killed nodes' lines go too, so the file is gone once nobody plays.
  std::vector<TrackEntry> entries = OnTrack(files);
  std::erase_if(entries, [&](const TrackEntry& x) { return Same(x, e); });
  Store(files, entries);
}

std::vector<TrackEntry> OnTrack(platform::Files& files) {
  const std::optional<std::vector<Name23>> claims = LeagueLocks(files).HeldClaims();
  std::vector<TrackEntry> out;
  for (auto& e : ReadTrack(files)) {
    Name23 name;
    SetText(name, e.name);
    // A line shows the name's control bytes as '?': so must the claims it is matched with.
    const auto shown = [](const Name23& n) { return base::Printable(Text(n)); };
    const bool playing = !claims || std::any_of(claims->begin(), claims->end(),
                                                [&](auto& c) { return shown(c) == shown(name); });
    if (!playing) continue;
    // One claim is one session: of two lines for it, the older was left by a node killed or
    // cut off from the lock file (TALVO.LCK removed while it played).
    if (claims)
      std::erase_if(out, [&](const TrackEntry& o) {
        Name23 other;
        SetText(other, o.name);
        return shown(other) == shown(name);
      });
    out.push_back(std::move(e));
  }
  return out;
}

platform::LockResult CallerOnTrack::Claim(platform::Files& files, const Name23& name,
                                          const platform::GiveUp& giveUp) {
  platform::LockResult r = LeagueLocks(files).Claim(name, giveUp);
  if (r.lock) claim_ = std::move(r.lock);
  return r;
}

void CallerOnTrack::Join(platform::Files& files, TrackEntry e) {
  entry_ = std::move(e);
  onTrack_ = AddToTrack(files, entry_);
}

void CallerOnTrack::Leave(platform::Files& files) {
  if (!onTrack_) return;
  onTrack_ = false;
  RemoveFromTrack(files, entry_);
}

}  // namespace league
