// An LSP range as the messages write it.
#pragma once

#include <nlohmann/json.hpp>

namespace tarnwick::testing {

inline nlohmann::json lsp_range(int start_line, int start_character, int end_line, int end_character) {
    return {{"start", {{"line", start_line}, {"character", start_character}}},
            {"end", {{"line", end_line}, {"character", end_character}}}};
}

}  // namespace tarnwick::testing
