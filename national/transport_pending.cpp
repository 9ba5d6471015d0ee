// Mail addresses, and the transport's factory until the mail transports are in this tree:
// CMake leaves this file out as soon as national/transport.cpp is there.
#include <charconv>

#include "national/transport.h"

namespace national {

namespace {

bool Part(std::string_view& text, char stop, int& into) {
  const std::size_t end = stop ? text.find(stop) : text.size();
  if (end == std::string_view::npos || end == 0) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + end, into);
  if (ec != std::errc() || p != text.data() + end || into < 0 || into > 32767) return false;
  text.remove_prefix(stop ? end + 1 : end);
  return true;
}

}  // namespace

std::optional<FtnAddress> ParseFtnAddress(std::string_view text) {
  FtnAddress a;
  if (!Part(text, ':', a.zone) || !Part(text, '/', a.net) || a.zone == 0) return std::nullopt;
  if (text.find('.') != std::string_view::npos) {
    if (!Part(text, '.', a.node) || !Part(text, 0, a.point)) return std::nullopt;
  } else if (!Part(text, 0, a.node)) {
    return std::nullopt;
  }
  return a;
}

std::string FormatFtnAddress(const FtnAddress& a) {
  std::string s =
      std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point) s += "." + std::to_string(a.point);
  return s;
}

std::unique_ptr<Transport> MakeTransport(const TransportConfig&) { return nullptr; }

}  // namespace national
