// The arguments of a page's output credit, read alike by every command that takes one (a thread's
// session, a Terminal pane, a run): `units`, and the optional `page` and `leave`.
#pragma once

#include <string>

#include "core/command_call.h"
#include "term/output_pump.h"

namespace tarnwick::term {

// Bytes of a page key at most; it is the page's own random name, letters, digits, '-' and '_'.
inline constexpr std::size_t page_key_limit = 64;

struct PageKey {
    std::string text;
};

// A failure is the shell's text, naming the command and the argument.
Expected<CreditGrant, std::string> read_credit_grant(const app::CommandArgs& args);

}  // namespace tarnwick::term

namespace tarnwick::app {

template <>
struct ArgDecoder<term::PageKey> {
    static Expected<term::PageKey, std::string> decode(const nlohmann::json& value, std::string_view label);
};

}  // namespace tarnwick::app
