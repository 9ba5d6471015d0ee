// The program's version, as --version tells it.
#pragma once

#include <string_view>

namespace door {

inline constexpr std::string_view kVersion = "1.0";

}  // namespace door
