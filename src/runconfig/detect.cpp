/*
 * Runs a fixed sequence of detectors over a project root and gives them their shared helpers for
 * reading project files, looking into JSON, comparing paths and building configurations. The
 * detectors append to one shared list; the closing step then drops repeated ids and stamps the
 * root on what is left. A helper that fails hands back an empty optional, an empty list or a null
 * value, so a missing or broken project file leads to fewer configurations and not to an error.
 * Nothing found is kept from one call to the next.
 */
#include "runconfig/detect.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include <unicode/uchar.h>

#include "core/json_limits.h"
#include "core/store.h"
#include "core/utf8.h"
#include "formats/toml_edit.h"
#include "runconfig/detect_parts.h"

namespace tarnwick::runconfig {

namespace detect {

// File names need not be valid UTF-8, while ids, names and arguments are handled as text, so paths
// pass through here before they enter a configuration.
std::string path_text(const fs::path& path) { return app::to_valid_utf8(path.string()); }

// The error-code overload makes a missing or unreadable path count as "no" without throwing. Links
// are followed, so a link to a regular file counts.
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::optional<std::string> read_text(const fs::path& file) {
    // The repository's files, and those a workspace names beside it (go.work's `use ../lib`): no
    // FIFO or device holds the detection.
    auto bytes = app::read_plain_file(file, app::kStoredFileLimits.max_bytes);
    // The result is wrapped in two layers and both must hold before the bytes are looked at. Text
    // that is not UTF-8 is refused whole, so the line and token readers work on valid text.
    if (!bytes || !*bytes || !app::is_valid_utf8(**bytes)) return std::nullopt;
    return std::move(**bytes);
}

std::optional<Json> parse_strict_json(std::string_view text) {
    // The parser itself would step over a byte-order mark.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    auto value = app::parse_json_bounded<Json>(text, app::kStoredFileLimits, "a project file");
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::optional<Json> read_json_file(const fs::path& file) {
    auto text = read_text(file);
    if (!text) return std::nullopt;
    return parse_strict_json(*text);
}

std::optional<Json> read_toml_as_json(const fs::path& file) {
    auto text = read_text(file);
    if (!text) return std::nullopt;
    auto values = formats::TomlDocument::read_values(*text);
    if (!values) return std::nullopt;
    return std::move(*values);
}

// Yields a shared null value when `value` is no object or lacks the key, so lookups can be chained
// without checks between them. The reference otherwise points into `value`, which must outlive it.
const Json& json_member(const Json& value, const char* key) {
    static const Json none;
    if (!value.is_object()) return none;
    const auto it = value.find(key);
    return it == value.end() ? none : *it;
}

std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        // Clamping turns "not found" into the end of the text. A carriage return is dropped only
        // before a line feed: "a\r\nb\r" gives "a" and "b\r". A final line feed adds no empty last
        // line.
        const auto end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Compares whole components, not characters: under /w/app, /w/app/cmd gives "cmd", while /w/apple
// comes back unchanged because "apple" is not "app". Equal paths give an empty path, which callers
// take to mean the root itself.
fs::path relative_to(const fs::path& root, const fs::path& folder) {
    auto r = root.begin();
    auto f = folder.begin();
    for (; r != root.end(); ++r, ++f) {
        if (r->empty()) continue;  // a trailing separator
        if (f == folder.end() || *r != *f) return folder;
    }
    fs::path rest;
    for (; f != folder.end(); ++f) rest /= *f;
    return rest;
}

// A purely textual key for spotting the same folder spelled differently: "./a//b/" and "a/b" both
// give "a/b". The disk is not asked, so links and ".." steps stay as written; callers who need
// those resolved must do it first.
std::string path_key(const fs::path& path) {
    std::string text = path.string();
    std::ranges::replace(text, '\\', '/');
    std::string key;
    std::size_t at = 0;
    if (text.starts_with('/')) key = "/";
    while (at <= text.size()) {
        const auto end = std::min(text.find('/', at), text.size());
        const std::string_view part(text.data() + at, end - at);
        if (!part.empty() && part != ".") {
            // The check on the last character keeps the leading slash of an absolute path from
            // being doubled.
            if (!key.empty() && key.back() != '/') key += '/';
            key += part;
        }
        at = end + 1;
    }
    return key;
}

RunConfig make_run_config(std::string id, std::string name, std::string kind, std::string command,
                          std::vector<std::string> args) {
    RunConfig config;
    config.id = std::move(id);
    config.name = std::move(name);
    config.kind = std::move(kind);
    config.command = std::move(command);
    config.args = std::move(args);
    // The root stays unset here; detect_run_configs fills it in for the whole list.
    config.detected = true;
    return config;
}

RunConfig make_cargo_run_config(std::string id, std::string name, std::vector<std::string> args) {
    return make_run_config(std::move(id), std::move(name), "cargo", "cargo", std::move(args));
}

RunConfig make_launcher_run_config(std::string id, std::string name, std::string kind,
                                   const Launcher& launcher, const std::vector<std::string>& extra) {
    auto config = make_run_config(std::move(id), std::move(name), std::move(kind), launcher.program, {});
    // The launcher's own arguments must come first: with launcher arguments {"run"} and extra
    // {"test"}, the command line ends in "run test".
    config.args = launcher.args;
    config.args.insert(config.args.end(), extra.begin(), extra.end());
    return config;
}

std::vector<fs::path> list_subfolders(const fs::path& folder) {
    static const std::unordered_set<std::string> skipped = {"dist", "build", "target", "vendor",
                                                            "node_modules"};
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& entry = *it;
        std::error_code entry_ec;
        // A link may lead out of the root: never followed.
        if (entry.is_symlink(entry_ec) || entry_ec) continue;
        if (!entry.is_directory(entry_ec) || entry_ec) continue;
        const std::string name = entry.path().filename().string();
        if (name.starts_with('.') || skipped.contains(name)) continue;
        out.push_back(entry.path());
    }
    // Directory iteration has no fixed order. Sorting by name keeps the listing the same between
    // calls, and with it the choice of which duplicate comes first.
    std::ranges::sort(out, [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return out;
}

std::vector<fs::path> expand_member_patterns(const fs::path& root, const std::vector<std::string>& patterns,
                                             std::string_view marker) {
    std::vector<fs::path> found;
    for (const auto& raw : patterns) {
        std::string_view p = app::trim_unicode_space(raw);
        while (p.starts_with("./")) p.remove_prefix(2);
        while (p.ends_with('/')) p.remove_suffix(1);
        if (p.empty() || p.starts_with('!')) continue;
        std::optional<std::string_view> base;
        if (p.ends_with("/**")) {
            base = p.substr(0, p.size() - 3);
        } else if (p.ends_with("/*")) {
            base = p.substr(0, p.size() - 2);
        }
        if (base) {
            if (base->find('*') != std::string_view::npos) continue;
            const fs::path folder = base->empty() ? root : root / fs::path(std::string(*base));
            for (auto& sub : list_subfolders(folder))
                if (is_file(sub / marker)) found.push_back(std::move(sub));
            continue;
        }
        if (p.find('*') != std::string_view::npos) continue;
        fs::path folder = root / fs::path(std::string(p));
        if (is_file(folder / marker)) found.push_back(std::move(folder));
    }
    std::unordered_set<std::string> seen;
    std::vector<fs::path> out;
    for (auto& folder : found)
        if (seen.insert(path_key(folder)).second) out.push_back(std::move(folder));
    return out;
}

namespace {

// Letters and digits of other scripts count too, and identifier_run moves by whole code points, so
// its byte length never cuts a character in half.
bool is_identifier_char(char32_t c) { return c == U'_' || u_isalnum(static_cast<UChar32>(c)); }

// The run of identifier characters at the start of `text`, in bytes.
std::size_t identifier_run(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto unit = app::decode_utf8(text.substr(at));
        if (!unit.valid || !is_identifier_char(unit.code_point)) break;
        at += unit.length;
    }
    return at;
}

}  // namespace

// Accepts a symbol, a quoted name or a word directly followed by a colon: ":build" and "build:
// :env" give "build", "'db:seed'" gives "db:seed". A bare word without that colon gives nothing.
std::optional<std::string> parse_rake_task_name(std::string_view text) {
    // Leading white space only.
    while (!text.empty()) {
        const auto unit = app::decode_utf8(text);
        if (!unit.valid || !app::is_unicode_whitespace(unit.code_point)) break;
        text.remove_prefix(unit.length);
    }
    if (text.starts_with(':')) {
        const auto run = identifier_run(text.substr(1));
        if (run == 0) return std::nullopt;
        return std::string(text.substr(1, run));
    }
    if (text.starts_with('\'') || text.starts_with('"')) {
        const auto rest = text.substr(1);
        const auto name = rest.substr(0, rest.find_first_of("'\""));
        if (name.empty()) return std::nullopt;
        return std::string(name);
    }
    const auto run = identifier_run(text);
    if (run == 0 || run >= text.size() || text[run] != ':') return std::nullopt;
    return std::string(text.substr(0, run));
}

// "test:unit" counts as a test, "tests" and "pretest" do not.
bool is_test_script(std::string_view name) {
    return name == "test" || name == "jest" || name == "vitest" || name.starts_with("test:");
}

}  // namespace detect

std::vector<RunConfig> detect_run_configs(const fs::path& root) {
    using namespace detect;
    Configs all;
    // This order is the order of the result and also decides which detector wins when two give the
    // same id.
    for (auto* detector :
         {detect_package_script_run_configs, detect_deno_run_configs, detect_cargo_run_configs,
          detect_go_run_configs, detect_python_run_configs, detect_ruby_run_configs, detect_cmake_run_configs,
          detect_make_run_configs, detect_just_run_configs, detect_godot_run_configs})
        detector(root, all);
    const std::string root_text = path_text(root);
    std::unordered_set<std::string> ids;
    Configs out;
    out.reserve(all.size());
    for (auto& config : all) {
        if (!ids.insert(config.id).second) continue;
        config.root = root_text;
        out.push_back(std::move(config));
    }
    return out;
}

}  // namespace tarnwick::runconfig
