// The wire between the back end and the pages as every layer sees it: an operation's status, a call
// as it arrives with the reply that answers it, and the JSON text that goes out. The window shell
// carries it (shell/shell.h); nothing here knows which shell that is.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    // An answer whose bytes others still read (a large document built from the text it carries):
    // a shell that can send them as they are, unchanged, does; the others take a copy (the desktop
    // shell gives back a large answer's pages as the web view reads them).
    virtual void resolve_shared(std::shared_ptr<const std::string> json_text) { resolve(*json_text); }
};

// Told when the page no longer needs a call's answer (it aborted the call, or went away). A command
// that waits on a peer hangs what stops the peer's work on it (a server's cancel request); the
// answer is still given, and goes nowhere.
class Cancellation {
public:
    bool cancelled() const;
    // Runs `hook` once the call is cancelled: at once, on this thread, when it already is; otherwise
    // on the thread that cancels it (the window shell's main loop: a hook only starts the stop, such
    // as writing a cancel request, and never waits). Every hook runs once.
    void on_cancel(std::function<void()> hook);
    // Idempotent; the hooks run on this thread.
    void cancel();

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::vector<std::function<void()>> hooks_;
};

// One call from a page as the shell hands it to the command handler.
struct Invocation {
    std::string cmd;
    std::string label;  // the calling window; empty when the caller is not a window
    nlohmann::json args;
    std::shared_ptr<ReplySink> reply;
    // Set by a shell whose page can take a call back; none: the call is never cancelled.
    std::shared_ptr<Cancellation> cancellation;
};

// Compact JSON text for the wire: invalid UTF-8 in strings becomes U+FFFD instead of failing.
std::string to_wire(const nlohmann::json& value);
std::string to_wire(const nlohmann::ordered_json& value);

}  // namespace tarnwick::app
