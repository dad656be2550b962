#include "runconfig/launch.h"

#include <unistd.h>

#include <algorithm>

#include "core/utf8.h"

namespace tarnwick::runconfig {
namespace {

constexpr std::string_view kMetachars = "\n\"#$%&'()*;<=>?[\\]`{|}~";

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool executable_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

bool existing_file(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

}  // namespace

bool has_shell_metachar(std::string_view text) {
    return text.find_first_of(kMetachars) != std::string_view::npos;
}

bool has_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto unit = app::decode_utf8(text.substr(i));
        if (unit.valid && app::is_unicode_whitespace(unit.code_point)) return true;
        i += unit.length;
    }
    return false;
}

std::string display_quote(std::string_view text) {
    if (!has_white_space(text) && !has_shell_metachar(text)) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

LaunchSpec shell_launch_spec(std::string_view command) {
    return {.program = "/bin/sh",
            .args = {"-c", std::string(command)},
            .verbatim = true,
            .display = std::string(command)};
}

LaunchSpec comspec_launch_spec(std::string_view command, const std::optional<std::string>& comspec) {
    return {.program = comspec && !comspec->empty() ? *comspec : "cmd.exe",
            .args = {"/D", "/S", "/C", "\"" + std::string(command) + "\""},
            .verbatim = true,
            .display = std::string(command)};
}

std::vector<std::string> executable_candidates(std::string_view name,
                                               const std::optional<std::string>& pathext) {
    std::string list = ".COM;.EXE;.BAT;.CMD";
    if (pathext &&
        !std::ranges::all_of(*pathext, [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }))
        list = *pathext;
    std::vector<std::string> extensions;
    for (std::size_t at = 0; at <= list.size();) {
        const auto end = std::min(list.find(';', at), list.size());
        std::string piece(app::trim_unicode_space(std::string_view(list).substr(at, end - at)));
        if (piece.size() > 1 && piece.front() == '.') extensions.push_back(ascii_lower(piece));
        at = end + 1;
    }
    const std::string lower = ascii_lower(name);
    for (const auto& extension : extensions)
        if (lower.ends_with(extension)) return {std::string(name)};
    std::vector<std::string> out;
    for (const auto& extension : extensions) out.push_back(std::string(name) + extension);
    return out;
}

std::optional<fs::path> find_in_path(std::string_view name, const std::optional<std::string>& search_path) {
    if (!search_path) return std::nullopt;
    std::string_view rest = *search_path;
    while (true) {
        const auto end = rest.find(':');
        const std::string_view folder = rest.substr(0, end);
        if (!folder.empty()) {
            fs::path candidate = fs::path(std::string(folder)) / std::string(name);
            if (executable_file(candidate)) return candidate;
        }
        if (end == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(end + 1);
    }
}

LaunchSpec resolve_launch(std::string_view command, const std::vector<std::string>& args, const fs::path& cwd,
                          const std::map<std::string, std::string>& env,
                          const std::optional<std::string>& process_path) {
    const std::string t(app::trim_unicode_space(command));
    const bool shell_line = args.empty() && (has_white_space(t) || has_shell_metachar(t));
    if (shell_line && !existing_file(cwd / t)) return shell_launch_spec(t);

    LaunchSpec spec{.args = args};
    const fs::path path(t);
    // A command line that names a file of the working folder runs that file, not a namesake on the
    // search path.
    if (!path.is_absolute() && (shell_line || std::distance(path.begin(), path.end()) >= 2)) {
        spec.program = (cwd / path).string();
    } else if (!path.is_absolute() && !t.empty()) {
        std::optional<std::string> search = process_path;
        for (const auto& [name, value] : env)
            if (ascii_lower(name) == "path") {
                search = value;
                break;
            }
        const auto found = find_in_path(t, search);
        spec.program = found ? found->string() : t;
    } else {
        spec.program = t;
    }
    spec.display = display_quote(t);
    for (const auto& arg : args) spec.display += " " + display_quote(arg);
    return spec;
}

}  // namespace tarnwick::runconfig
