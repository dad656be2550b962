// The typed-text rules live in core (tasks type text too); sessions name them as their own.
#pragma once

#include "core/typed_text.h"

namespace tarnwick::sessions {

using app::as_paste;
using app::kPasteEnd;
using app::kPasteStart;
using app::strip_controls;
using app::unwrap_paste;

}  // namespace tarnwick::sessions
