// The reader's JSON parser. A large answer (a completion of 20,000 items) is mostly parse time, and
// nlohmann's own parser spends much of it in its lexer, reading one character at a time through an
// adapter and keeping every token for its error texts. This one reads the body as one buffer and
// builds the same values in place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::editor::lsp {

// One JSON text (RFC 8259; a leading UTF-8 byte order mark is skipped) as nlohmann would read it:
// non-negative integers unsigned, negative ones signed, others and those past 64 bits as doubles,
// the last of repeated member names kept. Refuses invalid UTF-8, lone surrogates, numbers past the
// double range and nesting deeper than `max_depth` (lspMessageTooDeep; any other fault is
// lspMessageUnreadable, "parse error at byte <n>: <what>").
Result<nlohmann::json> parse_json_text(std::string_view text, std::size_t max_depth);

}  // namespace tarnwick::editor::lsp
