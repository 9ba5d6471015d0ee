// The version of the door and the sysop's tool, as --version tells it.
#pragma once

#include <string_view>

namespace base {

inline constexpr std::string_view kVersion = "1.0";

}  // namespace base
