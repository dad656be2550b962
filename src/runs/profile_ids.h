// The engine's answer when it lists the profiles of a profiles file: only the ids are read, in the
// order the answer gives them, and an answer naming one id twice is refused.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::runs {

struct Ids {
    std::vector<std::string> profiles;  // in document order
};

// The answer as an object with `profiles`, or as an array whose only element is that object of
// profiles by id. The profiles' descriptions are checked for sound JSON only. A refusal is
// recordUnreadable with the engine reader's words.
Result<Ids> ids_from_json_text(std::string_view text);

}  // namespace tarnwick::runs
