// The program's version, as --version tells it.
#pragma once

#include "base/version.h"

namespace door {

using base::kVersion;

}  // namespace door
