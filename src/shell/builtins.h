// The shell's built-in operations that pages reach through invoke ("area:operation"). What does not
// depend on the kind of window (app:*, event:*, path:*, resources:*) is answered here for every shell;
// each shell answers its window operations itself.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "shell/shell.h"

namespace tarnwick::app::context {
struct AppContext;
}

namespace tarnwick::shell {

// A shell event the page may take over: the shell sends it instead of closing the window.
inline constexpr std::string_view kCloseRequestedEvent = "tarnwick://close-requested";

// A built-in operation's result, or the shell's text (shellRefused, that text its message).
using BuiltinAnswer = Result<nlohmann::json>;

// Whether a command name is a built-in operation rather than one of the program's commands.
bool is_builtin(std::string_view cmd);

// The shell events a window's page handles itself (event:listen / event:unlisten), by name.
class PageListeners {
public:
    // `on`: event:listen, else event:unlisten; args {event}.
    BuiltinAnswer listen(const nlohmann::json& args, bool on);
    bool listens(std::string_view event) const;
    void clear() { counts_.clear(); }
    bool empty() const { return counts_.empty(); }

private:
    std::map<std::string, int, std::less<>> counts_;
};

// The window's close as window:close asks for it: true when its page listens for close requests and
// was sent one (the window stays for now), false when the shell should close the window itself.
bool request_close(Shell& shell, std::string_view label, const PageListeners& listeners);

// An absolute folder from the environment variable, else `fallback` under the home folder.
std::filesystem::path xdg_dir(const char* variable, std::string_view fallback);

// A well-known folder by name (home, data, config, cache, appData, …, desktop, document, download,
// picture, audio, video), as GLib finds them; nothing for a name not known here or a folder the user
// has none of.
std::optional<std::filesystem::path> base_directory(std::string_view name, std::string_view identifier,
                                                    const std::optional<std::filesystem::path>& resources);

// The operations of app:*, event:*, path:* and resources:* for a window whose page listens as
// `listeners` says (capability check done by the caller); nothing when `key` is none of them.
std::optional<BuiltinAnswer> answer_common_builtin(Shell& shell, const app::context::AppContext& context,
                                                   PageListeners& listeners, std::string_view key,
                                                   const nlohmann::json& args);

// The answer to a granted operation this shell cannot carry out.
std::string builtin_unavailable_text(std::string_view key);

}  // namespace tarnwick::shell
