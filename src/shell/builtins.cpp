/*
 * Carries out the page operations that are the same in every window, dispatching on the
 * operation's key. answer_common_builtin reads the JSON arguments through string_arg and
 * strings_arg, which turn a missing or mistyped argument into a refusal, and passes folder names
 * to base_directory. Event registrations go to PageListeners, whose counts request_close consults
 * later to decide whether the page or the shell handles a close. Folders come from environment
 * variables first, then from user-dirs.dirs or defaults under the home folder.
 */
#include "shell/builtins.h"

#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/folders.h"
#include "core/utf8.h"
#include "shell/context/config.h"

namespace tarnwick::shell {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// user-dirs.dirs is a few lines; anything past this is not one.
constexpr std::streamsize kUserDirsLimit = 64 * 1024;

// The shell's text as its failure.
std::unexpected<AppError> builtin_refusal(std::string text) {
    return std::unexpected(errors::shell_refused(std::move(text)));
}

Result<std::string> string_arg(const json& args, std::string_view key) {
    if (!args.is_object()) return builtin_refusal("the arguments are not an object");
    auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return builtin_refusal("the argument `" + std::string(key) + "` must be a string");
    return it->get<std::string>();
}

Result<std::vector<std::string>> strings_arg(const json& args, std::string_view key) {
    const std::string wrong = "the argument `" + std::string(key) + "` must be a list of strings";
    if (!args.is_object()) return builtin_refusal("the arguments are not an object");
    auto it = args.find(key);
    if (it == args.end() || !it->is_array()) return builtin_refusal(wrong);
    std::vector<std::string> out;
    // One item of another type refuses the whole list; nothing is skipped, so the result has as
    // many parts as the page sent.
    for (const json& item : *it) {
        if (!item.is_string()) return builtin_refusal(wrong);
        out.push_back(item.get<std::string>());
    }
    return out;
}

// A path may hold bytes that are not UTF-8, and the JSON library throws when it serialises such a
// string, so the text is made valid first.
std::string path_text(const fs::path& path) { return app::to_valid_utf8(path.native()); }

std::optional<fs::path> xdg_env(const char* name) {
    const char* value = std::getenv(name);
    // An empty or relative value counts as not set, so the caller's fallback applies.
    if (value != nullptr && value[0] == '/') return fs::path(value);
    return std::nullopt;
}

fs::path home_dir() {
    auto home = app::profile_dir();
    // The root stands in when there is no profile folder, so callers can join onto the result
    // without a check: .config then becomes /.config.
    return home ? *home : fs::path("/");
}

fs::path temp_dir() {
    const char* value = std::getenv("TMPDIR");
    std::string dir = value != nullptr && value[0] != '\0' ? value : "/tmp";
    // /var/tmp/ becomes /var/tmp, but a lone / is kept, as removing it would leave an empty path.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// One folder of $XDG_CONFIG_HOME/user-dirs.dirs (key as "DOCUMENTS"): lines XDG_<key>_DIR="$HOME/…"
// or "/…". The desktop falls back to ~/Desktop; the others are none when not set.
std::optional<fs::path> user_dir(std::string_view key) {
    const fs::path home = home_dir();
    std::optional<fs::path> found;
    std::ifstream file(xdg_dir("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    std::string text(static_cast<std::size_t>(kUserDirsLimit), '\0');
    file.read(text.data(), kUserDirsLimit);
    // gcount is the number of bytes really read: a short file is cut to its length, and a file
    // that could not be opened gives an empty text, so the loop below is skipped.
    text.resize(static_cast<std::size_t>(file.gcount()));
    const std::string wanted = "XDG_" + std::string(key) + "_DIR";
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        auto skip_blanks = [&line] {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        };
        skip_blanks();
        // Comment lines and other keys fail this test. The equals sign required after it also
        // rules out longer names that merely begin with the wanted one.
        if (!line.starts_with(wanted)) continue;
        line.remove_prefix(wanted.size());
        skip_blanks();
        if (!line.starts_with('=')) continue;
        line.remove_prefix(1);
        skip_blanks();
        if (!line.starts_with('"')) continue;
        line.remove_prefix(1);
        const std::size_t close = line.find('"');
        if (close == std::string_view::npos) continue;
        std::string value(line.substr(0, close));
        // The trailing slash goes before $HOME is looked at, so $HOME/ and $HOME both mean the
        // home folder itself.
        if (value.size() > 1 && value.back() == '/') value.pop_back();
        if (value.starts_with("$HOME")) {
            std::string_view relative = std::string_view(value).substr(5);
            // $HOME must be a whole path component: $HOMEWORK/x is skipped, $HOME/x goes on.
            if (!relative.empty() && relative.front() != '/') continue;
            while (relative.starts_with('/')) relative.remove_prefix(1);
            // The leading slashes had to be removed first, because joining an absolute path would
            // replace home instead of extending it. The loop does not stop here, so a later valid
            // line for the same key wins.
            found = relative.empty() ? home : home / relative;
        } else if (value.starts_with('/')) {
            found = fs::path(value);
        }
    }
    if (!found && key == "DESKTOP") found = home / "Desktop";
    return found;
}

}  // namespace

// The colon is the whole test: app:name is built in, editor_scheme_export is not.
bool is_builtin(std::string_view cmd) { return cmd.find(':') != std::string_view::npos; }

BuiltinAnswer PageListeners::listen(const json& args, bool on) {
    auto name = string_arg(args, "event");
    if (!name) return std::unexpected(name.error());
    if (!is_event_name(*name)) return builtin_refusal("'" + *name + "' is not an event name");
    if (on) {
        // Registrations are counted, so a page that listened twice still listens after one
        // unlisten. The second one erases the entry, which empty() depends on, and an unlisten
        // without an entry changes nothing.
        ++counts_[*name];
    } else if (auto it = counts_.find(*name); it != counts_.end() && --it->second <= 0) {
        counts_.erase(it);
    }
    return nullptr;
}

bool PageListeners::listens(std::string_view event) const {
    auto it = counts_.find(event);
    return it != counts_.end() && it->second > 0;
}

bool request_close(Shell& shell, std::string_view label, const PageListeners& listeners) {
    if (!listeners.listens(kCloseRequestedEvent)) return false;
    ignore_failure(shell.emit_to(label, kCloseRequestedEvent, "null"),
                   "a window closing already takes no more events");
    return true;
}

fs::path xdg_dir(const char* variable, std::string_view fallback) {
    if (auto dir = xdg_env(variable)) return *dir;
    return home_dir() / fallback;
}

std::optional<fs::path> base_directory(std::string_view name, std::string_view identifier,
                                       const std::optional<fs::path>& resources) {
    const fs::path home = home_dir();
    if (name == "home") return home;
    if (name == "data" || name == "localData") return xdg_dir("XDG_DATA_HOME", ".local/share");
    if (name == "config") return xdg_dir("XDG_CONFIG_HOME", ".config");
    if (name == "cache") return xdg_dir("XDG_CACHE_HOME", ".cache");
    if (name == "appData" || name == "appLocalData")
        return xdg_dir("XDG_DATA_HOME", ".local/share") / identifier;
    if (name == "appConfig") return xdg_dir("XDG_CONFIG_HOME", ".config") / identifier;
    if (name == "appCache") return xdg_dir("XDG_CACHE_HOME", ".cache") / identifier;
    if (name == "temp") return temp_dir();
    // No default is made up for this one: unset or relative means there is no such folder.
    if (name == "runtime") return xdg_env("XDG_RUNTIME_DIR");
    if (name == "resource") return resources;
    if (name == "desktop") return user_dir("DESKTOP");
    if (name == "document") return user_dir("DOCUMENTS");
    if (name == "download") return user_dir("DOWNLOAD");
    if (name == "picture") return user_dir("PICTURES");
    if (name == "audio") return user_dir("MUSIC");
    if (name == "video") return user_dir("VIDEOS");
    return std::nullopt;
}

// An empty optional means only that the key is not handled here. A refusal is an answer as well,
// so a caller must tell the two apart before trying its own operations.
std::optional<BuiltinAnswer> answer_common_builtin(Shell& shell, const app::context::AppContext& context,
                                                   PageListeners& listeners, std::string_view key,
                                                   const json& args) {
    // application
    if (key == "app:name") return context.package.product_name;
    if (key == "app:identifier") return context.package.identifier;
    if (key == "app:version") return to_string(context.package.version);
    // nullptr becomes the JSON value null, so the call counts as answered, unlike the nullopt at
    // the end.
    if (key == "app:bundle_type") return nullptr;
    if (key == "app:register_listener" || key == "app:remove_listener") return nullptr;
    if (key == "app:supports_multiple_windows") return true;

    // events
    if (key == "event:emit" || key == "event:emit_to") {
        auto name = string_arg(args, "event");
        if (!name) return std::unexpected(name.error());
        if (!is_event_name(*name)) return builtin_refusal("'" + *name + "' is not an event name");
        auto payload = args.find("payload");
        // An event without a payload is sent with the JSON text null.
        const std::string payload_text = payload != args.end() ? to_wire(*payload) : "null";
        Status sent;
        if (key == "event:emit_to") {
            auto target = string_arg(args, "target");
            if (!target) return std::unexpected(target.error());
            sent = shell.emit_to(*target, *name, payload_text);
        } else {
            sent = shell.emit(*name, payload_text);
        }
        if (!sent) return builtin_refusal(sent.error());
        return nullptr;
    }
    if (key == "event:listen" || key == "event:unlisten")
        return listeners.listen(args, key == "event:listen");

    // paths
    if (key == "path:resolve_directory") {
        auto name = string_arg(args, "directory");
        if (!name) return std::unexpected(name.error());
        auto dir = base_directory(*name, context.package.identifier, shell.resource_dir());
        if (!dir) return builtin_refusal("there is no folder '" + *name + "' here");
        return path_text(*dir);
    }
    if (key == "path:join" || key == "path:resolve") {
        auto parts = strings_arg(args, "paths");
        if (!parts) return std::unexpected(parts.error());
        // Only path:resolve starts from the process's current folder, so its answer for relative
        // parts depends on where the program runs.
        fs::path joined = key == "path:resolve" ? fs::current_path() : fs::path();
        // An absolute part replaces what was joined before it: /a, b, /c gives /c.
        for (const auto& part : *parts) joined /= part;
        // Normalising works on the text alone: /a/x/../b becomes /a/b without looking at the disk,
        // so links are not followed and nothing needs to exist.
        return path_text(key == "path:resolve" ? joined.lexically_normal() : joined);
    }
    if (key == "path:normalize" || key == "path:dirname" || key == "path:extname" || key == "path:basename" ||
        key == "path:is_absolute") {
        auto text = string_arg(args, "path");
        if (!text) return std::unexpected(text.error());
        const fs::path path(*text);
        if (key == "path:normalize") return path_text(path.lexically_normal());
        if (key == "path:dirname") return path_text(path.parent_path());
        if (key == "path:is_absolute") return path.is_absolute();
        if (key == "path:extname") {
            if (!path.has_extension()) return builtin_refusal("'" + *text + "' has no extension");
            // extension() keeps its dot, so notes.txt gives .txt and then txt. The check above
            // guarantees there is a character to drop; .profile counts as having no extension and
            // is refused there.
            return path_text(path.extension()).substr(1);
        }
        return path_text(path.filename());
    }

    // resources: no shell hands the page any
    if (key == "resources:close") return nullptr;
    return std::nullopt;
}

std::string builtin_unavailable_text(std::string_view key) {
    return "`" + std::string(key) + "` is not available in this window shell";
}

}  // namespace tarnwick::shell
