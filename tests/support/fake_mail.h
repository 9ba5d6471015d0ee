// Mail between boards in memory: each board's transport hands packets to a shared net, which
// carries them when told (a mailer's poll), so a test can lose, repeat, reorder or alter any.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "national/transport.h"

namespace fakes {

// A post's withdrawal of the files waiting whose names begin with prefix.
inline national::Transport::Replaces StartsWith(std::string prefix) {
  return [prefix = std::move(prefix)](std::string_view n) { return n.starts_with(prefix); };
}

struct Letter {
  national::FtnAddress to;
  std::string name, bytes;
};

struct Mailbox {
  std::map<std::string, std::string> inbound;
  std::vector<std::pair<std::string, std::string>> rejected;  // as kept
  std::vector<Letter> waiting;                                // in the outbound
  std::map<std::string, int> reads;                           // of each inbound name
  std::set<std::string> unreadable;                           // inbound names that do not read
};

class FakeNet {
 public:
  std::map<std::string, Mailbox> boxes;  // by address text
  Mailbox& Of(const national::FtnAddress& a) { return boxes[national::FormatFtnAddress(a)]; }
  // The poll: everything waiting at from goes to its boards' inbounds.
  void Deliver(const national::FtnAddress& from) {
    Mailbox& out = Of(from);
    for (Letter& l : out.waiting) Of(l.to).inbound[l.name] = std::move(l.bytes);
    out.waiting.clear();
  }
};

class FakeTransport : public national::Transport {
 public:
  FakeTransport(FakeNet& net, national::FtnAddress self) : net_(net), self_(self) {}
  std::string busy;  // what Post answers while set

  std::string Post(const national::FtnAddress& to, std::string_view name, std::string_view bytes,
                   const Replaces& replaces) override {
    if (!busy.empty()) return busy;
    auto& waiting = net_.Of(self_).waiting;
    std::erase_if(waiting, [&](const Letter& l) {
      return l.to == to && (l.name == name || (replaces && replaces(l.name)));
    });
    waiting.push_back({to, std::string(name), std::string(bytes)});
    return {};
  }
  std::vector<std::string> Arrived(const std::function<bool(std::string_view)>& accept) override {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : box().inbound)
      if (accept(name)) out.push_back(name);
    return out;
  }
  std::optional<std::string> Read(std::string_view name, int64_t maxBytes) override {
    auto it = box().inbound.find(std::string(name));
    ++box().reads[std::string(name)];
    if (it == box().inbound.end() || box().unreadable.count(it->first)) return std::nullopt;
    return it->second.substr(0, static_cast<std::size_t>(maxBytes) + 1);
  }
  bool Done(std::string_view name) override { return box().inbound.erase(std::string(name)) > 0; }
  std::optional<std::string> MoveAside(std::string_view name) override {
    auto it = box().inbound.find(std::string(name));
    if (it == box().inbound.end()) return std::nullopt;
    const std::string kept = std::to_string(box().rejected.size()) + "." + it->first;
    box().rejected.emplace_back(kept, std::move(it->second));
    box().inbound.erase(it);
    return kept;
  }
  std::string ready;  // what Ready answers
  std::string Ready() override { return ready; }
  std::vector<std::string> Check(const std::vector<national::FtnAddress>&,
                                 const std::function<bool(std::string_view)>&) override {
    return {};
  }

 private:
  Mailbox& box() { return net_.Of(self_); }
  FakeNet& net_;
  national::FtnAddress self_;
};

}  // namespace fakes
