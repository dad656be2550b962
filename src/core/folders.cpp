/*
 * Works out where the program's files live, from the environment, the password database and the
 * program's own location. The data paths build on quorrel_home_dir and ui_state_dir, and a failure
 * to find the home folder travels unchanged through joined to the caller. Names that become part
 * of a run file's path pass single_component first. Shipped folders are looked up on disk instead,
 * and the first base that has the folder wins.
 */
#include "core/folders.h"
#include "core/expected.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace tarnwick::app {
namespace {

std::optional<std::string> quorrel_home_env() {
    // Read afresh at each call, so a change to the variable shows in the next path. An empty value
    // counts as unset, and a relative one stays relative to the working directory.
    const char* value = std::getenv("QUORREL_HOME");
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Joins one component with a single separator, whatever the base ends with.
fs::path join(const fs::path& base, std::string_view name) {
    // Joined as text because the path operator / would throw the base away for a name that starts
    // with a slash. "/a" and "/a/" both give "/a/x" for "x".
    std::string text = base.string();
    if (!text.empty() && text.back() != '/') text += '/';
    text += name;
    return fs::path(text);
}

// Takes a Result so that calls can be nested: the first failure comes out as it went in and no
// later name is added to it.
Result<fs::path> joined(Result<fs::path> base, std::string_view name) {
    if (!base) return base;
    return join(*base, name);
}

}  // namespace

Result<fs::path> profile_dir() {
    // An empty HOME is passed over like a missing one; otherwise the paths built on it would be
    // relative.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir)
        return fs::path(pw->pw_dir);
    return std::unexpected(errors::no_home_dir());
}

Result<fs::path> quorrel_home_dir() {
    if (auto home = quorrel_home_env()) return fs::path(*home);
    auto profile = profile_dir();
    if (!profile) return std::unexpected(profile.error());
    return join(*profile, ".quorrel");
}

// The override moves this folder inside the shared one, while the defaults lie side by side.
// QUORREL_HOME=/srv/q gives /srv/q/ui-state; without it and with HOME=/home/u the answer is
// /home/u/.tarnwick.
Result<fs::path> ui_state_dir() {
    if (auto home = quorrel_home_env()) return join(*home, "ui-state");
    auto profile = profile_dir();
    if (!profile) return std::unexpected(profile.error());
    return join(*profile, ".tarnwick");
}

Result<fs::path> threads_dir() { return joined(quorrel_home_dir(), "threads"); }

Result<fs::path> developments_dir() { return joined(quorrel_home_dir(), "developments"); }

Result<fs::path> tools_dir() { return joined(ui_state_dir(), "tools"); }

namespace {

// The one normal component of name, or nothing. Both '/' and '\' separate; "." components after
// the first are dropped, as a path parser does.
std::optional<std::string_view> single_component(std::string_view name) {
    // A leading separator is refused here because the split below drops empty parts, and "/a"
    // would otherwise pass as "a".
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the last character so that the final part, which no separator ends, is
    // closed too.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            auto part = name.substr(start, i - start);
            // A leading "." is kept so that it counts: "./a" has two parts and is refused, while
            // "a/" and "a/." come down to "a".
            if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
            start = i + 1;
        }
    }
    if (parts.size() != 1) return std::nullopt;
    auto part = parts.front();
    if (part == "." || part == "..") return std::nullopt;
    // A drive prefix such as "C:" or "C:x".
    if (part.size() >= 2 && part[1] == ':' &&
        ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
        return std::nullopt;
    // A view into the caller's text, valid only as long as that text is.
    return part;
}

}  // namespace

bool is_single_component(std::string_view name) { return single_component(name).has_value(); }

Expected<fs::path, std::string> run_file_path(const fs::path& base, std::string_view name,
                                              std::uint64_t run) {
    // The path is built from the component handed back, not from the raw name: "dev/" and run 7
    // give base/dev/run-7.json.
    auto component = single_component(name);
    if (!component) {
        std::string shown = base.string();
        for (char& c : shown)
            if (c == '\\') c = '/';
        return std::unexpected("'" + std::string(name) +
                               "' cannot name a file of the run's servers: the path would leave " + shown);
    }
    return join(join(base, *component), "run-" + std::to_string(run) + ".json");
}

Result<fs::path> preferences_path() { return joined(ui_state_dir(), "preferences.json"); }

Result<fs::path> ui_state_path() { return joined(ui_state_dir(), "state.json"); }

Result<fs::path> mobile_state_path() { return joined(joined(ui_state_dir(), "mobile"), "state.json"); }

// The name must be relative, since the operator / used here lets an absolute one replace the base.
std::optional<fs::path> shipped_folder_in(std::string_view name, const std::optional<fs::path>& resource_dir,
                                          const std::optional<fs::path>& program_dir) {
    for (const auto* base : {&resource_dir, &program_dir}) {
        if (!*base) continue;
        std::error_code ec;
        fs::path folder = **base / std::string(name);
        // With the error code a folder that cannot be examined counts as absent and the next base
        // is tried, instead of an exception being thrown.
        if (fs::is_directory(folder, ec)) return folder;
    }
    return std::nullopt;
}

std::optional<fs::path> shipped_folder(std::string_view name, const std::optional<fs::path>& resource_dir) {
    std::error_code ec;
    // Linux's link to the running executable, so the answer does not depend on the working
    // directory. If it cannot be read, program_dir stays empty and only the resource folder is
    // tried.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    std::optional<fs::path> program_dir;
    if (!ec && exe.has_parent_path()) program_dir = exe.parent_path();
    return shipped_folder_in(name, resource_dir, program_dir);
}

std::optional<fs::path> shipped_languages_dir_in(const std::optional<fs::path>& resource_dir,
                                                 const std::optional<fs::path>& program_dir) {
    return shipped_folder_in("languages", resource_dir, program_dir);
}

std::optional<fs::path> shipped_languages_dir(const std::optional<fs::path>& resource_dir) {
    return shipped_folder("languages", resource_dir);
}

}  // namespace tarnwick::app
