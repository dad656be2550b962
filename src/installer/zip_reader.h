// The ZIP reader: libzip reads the entries, stored and deflated only; the end record and the
// central directory are first checked here for what the installer refuses (ZIP64, encryption).
#pragma once

#include <string_view>

#include "installer/install_error.h"
#include "installer/unpack_target.h"

namespace tarnwick::installer {

// A Zip or Vsix asset held whole in memory, unpacked entry by entry through the target.
Unpacked<> unpack_zip(std::string_view bytes, UnpackTarget& target);

}  // namespace tarnwick::installer
