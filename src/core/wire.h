// The wire between the back end and the pages as every layer sees it: an operation's status, a call
// as it arrives with the reply that answers it, and the JSON text that goes out. The window shell
// carries it (shell/shell.h); nothing here knows which shell that is.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/expected.h"

namespace tarnwick::app {

// A wire operation either works or fails with the shell's own text.
using Status = Expected<void, std::string>;

// Answers one command call exactly once. Both take JSON text: the result, or the error value (the
// application error's JSON object, or a JSON string with the shell's text).
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void resolve(std::string json_text) = 0;
    virtual void reject(std::string json_text) = 0;
};

// One call from a page as the shell hands it to the command handler.
struct Invocation {
    std::string cmd;
    std::string label;  // the calling window; empty when the caller is not a window
    nlohmann::json args;
    std::shared_ptr<ReplySink> reply;
};

// Compact JSON text for the wire: invalid UTF-8 in strings becomes U+FFFD instead of failing.
std::string to_wire(const nlohmann::json& value);
std::string to_wire(const nlohmann::ordered_json& value);

}  // namespace tarnwick::app
