// Package scripts of package.json files (the root, its workspace members, or the packages one level
// down), and deno tasks.
#include <algorithm>

#include "core/utf8.h"
#include "runconfig/detect_parts.h"

namespace tarnwick::runconfig::detect {

// Turns package.json scripts and deno tasks into run configurations appended to the caller's list.
// With a root package.json, one package manager is settled for the root and reused for the
// workspace members its patterns expand to; without one, each subfolder settles its own. Both
// paths build their entries in package_script_run_configs. The deno path strips comments, then
// trailing commas, before strict parsing, and the two strippers share one walker that leaves JSON
// strings untouched. A file that reads as nothing adds no entries of its own.
std::string detect_package_manager(const fs::path& folder, const Json& package) {
    // The name ends at the first '@'; without one, find gives npos and substr keeps the whole
    // text. A name outside the four known ones falls through to the lock files.
    if (const auto& declared = json_member(package, "packageManager"); declared.is_string()) {
        const auto& text = declared.get_ref<const std::string&>();
        const auto name = std::string_view(text).substr(0, text.find('@'));
        for (std::string_view known : {"bun", "npm", "pnpm", "yarn"})
            if (name == known) return std::string(known);
    }
    // The first lock file found decides: a folder with both pnpm-lock.yaml and yarn.lock counts as
    // pnpm.
    if (is_file(folder / "pnpm-lock.yaml")) return "pnpm";
    if (is_file(folder / "yarn.lock")) return "yarn";
    if (is_file(folder / "bun.lock") || is_file(folder / "bun.lockb")) return "bun";
    return "npm";
}

void package_script_run_configs(const Json& package, std::string_view manager,
                                const std::optional<std::string>& label, const std::optional<fs::path>& cwd,
                                Configs& out) {
    const auto& scripts = json_member(package, "scripts");
    if (!scripts.is_object()) return;
    const std::string pm(manager);
    // nlohmann's objects iterate their keys in byte order.
    for (const auto& [script, _] : scripts.items()) {
        // Label "web", script "dev" and manager pnpm give the id "npm:web:dev" and the name "web:
        // pnpm run dev". The id prefix and the kind stay "npm" whichever manager runs the script.
        auto config =
            label ? make_run_config("npm:" + *label + ":" + script, *label + ": " + pm + " run " + script,
                                    "npm", pm, {"run", script})
                  : make_run_config("npm:" + script, pm + " run " + script, "npm", pm, {"run", script});
        if (cwd) config = with_cwd(std::move(config), cwd);
        config.is_test = is_test_script(script);
        out.push_back(std::move(config));
    }
}

std::vector<std::string> pnpm_workspace_items(std::string_view text) {
    std::vector<std::string> items;
    bool in_packages = false;
    for (const auto line : text_lines(text)) {
        const auto t = app::trim_unicode_space(line);
        // Skipped before the section logic, so blank lines and comments do not end the packages
        // list. A non-empty t also guarantees that line[0] below exists.
        if (t.empty() || t.starts_with('#')) continue;
        // An indented line or one starting with a dash is no top-level key, so it leaves
        // in_packages alone. Items may therefore sit at column 0 too.
        if (line[0] == ' ' || line[0] == '\t' || line[0] == '-') {
            if (!t.starts_with('-') || !in_packages) continue;
            auto item = t.substr(1);
            if (const auto comment = item.find(" #"); comment != std::string_view::npos)
                item = item.substr(0, comment);
            item = app::trim_unicode_space(item);
            while (!item.empty() && (item.front() == '"' || item.front() == '\'')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == '"' || item.back() == '\'')) item.remove_suffix(1);
            items.emplace_back(item);
            continue;
        }
        // Another top-level key ends the section, so dashes below it are ignored.
        in_packages = t.starts_with("packages:");
    }
    return items;
}

namespace {

std::string relative_text(const fs::path& root, const fs::path& folder) {
    std::string text = path_text(relative_to(root, folder));
    std::ranges::replace(text, '\\', '/');
    return text;
}

std::vector<std::string> text_items(const Json& list) {
    std::vector<std::string> out;
    if (!list.is_array()) return out;
    for (const auto& item : list)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

std::vector<std::string> workspace_patterns(const fs::path& root, const Json& package) {
    const auto& workspaces = json_member(package, "workspaces");
    // The patterns are either the value itself or a list under its "packages" key. Other shapes
    // end as null, which text_items turns into an empty list.
    auto patterns = text_items(workspaces.is_array() ? workspaces : json_member(workspaces, "packages"));
    if (auto yaml = read_text(root / "pnpm-workspace.yaml")) {
        auto more = pnpm_workspace_items(*yaml);
        patterns.insert(patterns.end(), std::make_move_iterator(more.begin()),
                        std::make_move_iterator(more.end()));
    }
    return patterns;
}

}  // namespace

void detect_package_script_run_configs(const fs::path& root, Configs& out) {
    if (auto package = read_json_file(root / "package.json")) {
        // Members run with the root's manager; lock files in their own folders are not consulted.
        const auto manager = detect_package_manager(root, *package);
        package_script_run_configs(*package, manager, std::nullopt, std::nullopt, out);
        for (const auto& member :
             expand_member_patterns(root, workspace_patterns(root, *package), "package.json")) {
            const auto value = read_json_file(member / "package.json");
            if (!value) continue;
            const auto& name = json_member(*value, "name");
            const auto label = name.is_string() ? name.get<std::string>() : relative_text(root, member);
            package_script_run_configs(*value, manager, label, relative_to(root, member), out);
        }
        // A root package.json that parses ends the search even when it holds no scripts.
        return;
    }
    for (const auto& folder : list_subfolders(root)) {
        const auto value = read_json_file(folder / "package.json");
        if (!value) continue;
        package_script_run_configs(*value, detect_package_manager(folder, *value),
                                   relative_text(root, folder), relative_to(root, folder), out);
    }
}

namespace {

// The text rewritten one character at a time: inside JSON strings every character is copied (an
// escaped one with its backslash), outside them `outside` decides and returns where it stopped.
template <class Outside>
std::string rewrite_outside_strings(std::string_view text, Outside outside) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            // An opening quote switches the state but still goes through `outside`, which has to
            // copy it.
            in_string = c == '"';
            // `outside` returns the index of the last character it consumed, and the loop's ++i
            // steps past it. Returning text.size() ends the walk.
            i = outside(i, out);
            continue;
        }
        out += c;
        if (c == '"') {
            in_string = false;
        } else if (c == '\\' && i + 1 < text.size()) {
            // Taking the pair together keeps `\"` from closing the string and `\\` from escaping
            // the quote after it.
            out += text[++i];
        }
    }
    return out;
}

}  // namespace

std::string strip_json_comments(std::string_view text) {
    return rewrite_outside_strings(text, [&](std::size_t i, std::string& out) {
        if (text.substr(i).starts_with("//")) {
            const auto end = text.find('\n', i + 2);
            return end == std::string_view::npos ? text.size() : end - 1;  // the line feed stays
        }
        if (text.substr(i).starts_with("/*")) {
            const auto end = text.find("*/", i + 2);
            return end == std::string_view::npos ? text.size() : end + 1;
        }
        out += text[i];
        return i;
    });
}

std::string strip_trailing_commas(std::string_view text) {
    return rewrite_outside_strings(text, [&](std::size_t i, std::string& out) {
        if (text[i] == ',') {
            std::size_t next = i + 1;
            // Only looks ahead: in `[1, ]` the comma is dropped by returning without appending it,
            // while the space is copied on the next round.
            while (next < text.size()) {
                const auto unit = app::decode_utf8(text.substr(next));
                if (!unit.valid || !app::is_unicode_whitespace(unit.code_point)) break;
                next += unit.length;
            }
            if (next < text.size() && (text[next] == '}' || text[next] == ']')) return i;
        }
        out += text[i];
        return i;
    });
}

void detect_deno_run_configs(const fs::path& root, Configs& out) {
    fs::path file = root / "deno.json";
    // Tried only when deno.json is no file; a deno.json that does not parse is not replaced by
    // deno.jsonc.
    if (!is_file(file)) file = root / "deno.jsonc";
    if (!is_file(file)) return;
    const auto text = read_text(file);
    if (!text) return;
    const auto value = parse_strict_json(strip_trailing_commas(strip_json_comments(*text)));
    if (!value) return;
    const auto& tasks = json_member(*value, "tasks");
    if (!tasks.is_object()) return;
    for (const auto& [task, _] : tasks.items()) {
        auto config = make_run_config("deno:" + task, "deno task " + task, "deno", "deno", {"task", task});
        config.is_test = is_test_script(task);
        out.push_back(std::move(config));
    }
}

}  // namespace tarnwick::runconfig::detect
