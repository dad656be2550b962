#include "term/shells.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/shared_ops.h"
#include "core/utf8.h"
#include "platform/process_lookup.h"
#include "term/utf8.h"

#ifndef TARNWICK_VERSION
#define TARNWICK_VERSION "0.0.0"
#endif

namespace tarnwick::term {

namespace {

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    fs::path ca = fs::canonical(a, ec);
    if (ec) ca = a;
    fs::path cb = fs::canonical(b, ec);
    if (ec) cb = b;
    return ca == cb;
}

}  // namespace

std::optional<fs::path> find_shell_on_path(std::string_view name) {
    auto path = env_text("PATH");
    if (!path) return std::nullopt;
    return platform::find_program_in_path(name, *path);
}

std::string default_shell() {
    auto shell = env_text("SHELL");
    if (shell && !shell->empty()) return *shell;
    return "/bin/sh";
}

void push_shell_unique(std::vector<fs::path>& list, const fs::path& candidate) {
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) return;
    for (const auto& entry : list) {
        if (same_file(entry, candidate)) return;
    }
    list.push_back(candidate);
}

std::vector<std::string> available_shells(const fs::path& shells_file) {
    std::vector<fs::path> list;
    push_shell_unique(list, default_shell());
    std::vector<std::string> lines;
    std::ifstream in(shells_file);
    for (std::string line; std::getline(in, line);) {
        line = std::string(app::trim_unicode_space(line));
        if (line.empty() || line[0] == '#') continue;
        lines.push_back(line);
    }
    for (std::string_view name : {"bash", "zsh", "fish", "sh"}) {
        for (const auto& line : lines) {
            if (fs::path(line).filename() == name) push_shell_unique(list, line);
        }
    }
    std::vector<std::string> shells;
    shells.reserve(list.size());
    for (const auto& p : list) shells.push_back(path_text_lossy(p));
    return shells;
}

ShellCommand shell_command(const std::optional<std::string>& shell, const std::vector<std::string>& args) {
    std::string program = shell ? std::string(app::trim_unicode_space(*shell)) : std::string();
    if (program.empty()) program = default_shell();
    return {std::move(program), args};
}

std::string shell_title(std::string_view program) {
    std::size_t slash = program.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
    if (name.ends_with(".exe") || name.ends_with(".EXE")) name.remove_suffix(4);
    if (name.empty()) return std::string(program);
    return std::string(name);
}

fs::path resolve_start_folder(std::string_view requested) {
    std::error_code ec;
    // A relative folder would be taken from the program's working folder, which the page never chose.
    if (auto folder = app::absolute_path_of(requested); folder && fs::is_directory(*folder, ec))
        return *folder;
    auto home = env_text("HOME");
    if (home && !home->empty() && fs::is_directory(fs::path(*home), ec)) return fs::path(*home);
    return fs::path("/");
}

std::map<std::string, std::string> terminal_environment(const std::map<std::string, std::string>& requested) {
    std::map<std::string, std::string> env{
        {"TERM", "xterm-256color"},
        {"COLORTERM", "truecolor"},
        {"TERM_PROGRAM", "tarnwick"},
        {"TERM_PROGRAM_VERSION", TARNWICK_VERSION},
    };
    auto own_lang = env_text("LANG");
    if (!requested.contains("LANG") && (!own_lang || own_lang->empty())) env["LANG"] = "en_US.UTF-8";
    for (const auto& [key, value] : requested) env[key] = value;
    return env;
}

std::map<std::string, std::string> shell_integration_environment(
    std::string_view program, const std::map<std::string, std::string>& requested) {
    std::map<std::string, std::string> env;
    if (shell_title(fs::path(program).filename().string()) != "bash") return env;
    if (!requested.contains("PS0")) env["PS0"] = "\\e]133;C\\a";
    if (!requested.contains("PROMPT_COMMAND"))
        env["PROMPT_COMMAND"] =
            "printf '\\033]133;D;%s\\007\\033]7;file://%s%s\\007' \"$?\" \"${HOSTNAME}\" \"${PWD}\"";
    return env;
}

}  // namespace tarnwick::term
