/*
 * Turns a version pin in a project's or the user's configuration into an installed runtime folder,
 * and a rustup proxy into a program that runs. find_tool_home drives the first path:
 * configured_tool_version walks the configuration files until one names the tool, then the request
 * is either taken as a "path:" folder or looked up below "installs" in each install root.
 * resolve_rustup_proxy drives the second and turns to best_toolchain_program only when the proxy
 * fails. No result is kept between calls, so a changed file or a new install shows on the next
 * call. Files that are unreadable or malformed count as having no pin, which lets the search go on
 * to the next one.
 */
#include "editor/lsp/runtimes/tool_versions.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <system_error>

#include <toml++/toml.h>

#include "core/shared_ops.h"
#include "editor/lsp/runtimes/files.h"
#include "platform/process.h"

namespace tarnwick::editor::lsp::runtimes {

namespace {

// These names serve both as keys in configuration files and as folder names below "installs". The
// first one is what tool_kind_name returns, so every kind needs at least one. The arrays are
// static because the returned span only points at them.
std::span<const std::string_view> tool_names(ToolKind kind) {
    static constexpr std::array<std::string_view, 1> java{"java"};
    static constexpr std::array<std::string_view, 2> node{"node", "nodejs"};
    static constexpr std::array<std::string_view, 1> python{"python"};
    static constexpr std::array<std::string_view, 2> go{"go", "golang"};
    switch (kind) {
        case ToolKind::java:
            return java;
        case ToolKind::node:
            return node;
        case ToolKind::python:
            return python;
        case ToolKind::go:
            return go;
    }
    return {};
}

// Blank text counts as no version, so an empty request never reaches the folder lookup, where it
// would name the tool's own folder.
std::optional<std::string> non_empty_trimmed(std::string_view text) {
    auto trimmed = app::trim_ascii_space(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// A `tools` value as mise reads it: a string, an array's first string, a table's "version".
std::optional<std::string> mise_value_version(const toml::node& value) {
    // Only strings are read: `node = "20"` gives 20, while the bare number in `node = 20` gives
    // nothing.
    if (auto text = value.as_string()) return non_empty_trimmed(text->get());
    if (auto array = value.as_array()) {
        if (array->empty()) return std::nullopt;
        if (auto first = array->get(0)->as_string()) return non_empty_trimmed(first->get());
        return std::nullopt;
    }
    if (auto table = value.as_table()) {
        if (auto version = table->get("version"); version && version->as_string())
            return non_empty_trimmed(version->as_string()->get());
    }
    return std::nullopt;
}

// True for a relative link of at most two components, such as "20" pointing to "./20.11.0" ("."
// and "20.11.0"). Such a link names a version that stands beside it, so listing it too would enter
// one install twice. Absolute links and longer relative ones count as installs of their own.
bool is_link_alias(const fs::path& entry) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(entry, ec))) return false;
    const fs::path target = fs::read_symlink(entry, ec);
    if (ec || target.is_absolute()) return false;
    return std::distance(target.begin(), target.end()) <= 2;
}

bool less_by_components(const fs::path& a, const fs::path& b) { return a.compare(b) < 0; }

// The greatest version numbers; among equal ones the later in path order.
std::optional<fs::path> greatest_version(std::vector<fs::path> entries) {
    if (entries.empty()) return std::nullopt;
    // The sort only settles ties: "temurin-17.0.9" and "zulu-17.0.9" both give 17, 0, 9, and the
    // later name wins whatever order the disk listed them in.
    if (entries.size() > 1) std::ranges::sort(entries, less_by_components);
    std::optional<fs::path> best;
    std::vector<std::uint64_t> best_numbers;
    for (const auto& entry : entries) {
        auto numbers = version_numbers(entry.filename().native());
        // Numbers are compared as lists, so 17.0.10 beats 17.0.9 although it sorts before it as
        // text. "Not less" rather than "greater" is what lets the later of two equals replace the
        // earlier. A name without digits has an empty list and loses to any name with one.
        if (!best || !(numbers < best_numbers)) {
            best = entry;
            best_numbers = std::move(numbers);
        }
    }
    return best;
}

std::optional<fs::path> find_in_install_root(const fs::path& install_root, std::string_view request,
                                             ToolKind kind) {
    // The request becomes a folder name only when it is a single plain component; a separator or a
    // leading dot, as in "..", could lead out of the tool's folder. Other requests can still match
    // by prefix below.
    const bool direct = request.find('/') == std::string_view::npos &&
                        request.find('\\') == std::string_view::npos && !request.starts_with('.');
    if (direct) {
        for (auto name : tool_names(kind)) {
            const fs::path candidate = install_root / "installs" / name / request;
            if (!folder_at(candidate)) continue;
            std::error_code ec;
            if (fs::is_symlink(fs::symlink_status(candidate, ec))) return normalized(candidate);
            return candidate;
        }
    }
    // Installs under all names of the kind are pooled, so for node the folders "node" and "nodejs"
    // compete on version alone. A folder that is missing or fails midway ends its own scan and
    // keeps what was gathered.
    std::vector<fs::path> entries;
    for (auto name : tool_names(kind)) {
        std::error_code ec;
        for (fs::directory_iterator it(install_root / "installs" / name, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!folder_at(it->path()) || is_link_alias(it->path())) continue;
            entries.push_back(it->path());
        }
    }
    // "latest" arrives here when no folder has that very name, and then every install stays a
    // candidate.
    if (request != "latest")
        std::erase_if(entries, [&](const fs::path& entry) {
            return !version_prefix_matches(entry.filename().native(), request);
        });
    return greatest_version(std::move(entries));
}

// Compares whole components, so "/opt/mise-old" is not under "/opt/mise" although the text begins
// the same. A folder equal to a root counts as under it. Both sides are normalized first so that
// different spellings of one path agree.
bool lies_under(const fs::path& folder, const std::vector<fs::path>& roots) {
    const fs::path resolved = normalized(folder);
    return std::ranges::any_of(roots, [&](const fs::path& root) {
        const fs::path base = normalized(root);
        auto [end, _] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
        return end == base.end();
    });
}

}  // namespace

std::string_view tool_kind_name(ToolKind kind) { return tool_names(kind).front(); }

bool tool_name_matches(std::string_view configured, ToolKind kind) {
    // The order of the two cuts matters for names with both marks: "asdf:owner/golang" becomes
    // "owner/golang", then "golang", which is go. The comparison that follows is exact and
    // case-sensitive.
    if (auto colon = configured.rfind(':'); colon != std::string_view::npos)
        configured.remove_prefix(colon + 1);
    if (auto slash = configured.rfind('/'); slash != std::string_view::npos)
        configured.remove_prefix(slash + 1);
    return std::ranges::find(tool_names(kind), configured) != tool_names(kind).end();
}

std::optional<std::string> read_mise_tool_version(std::string_view text, ToolKind kind) {
    toml::table document;
    try {
        document = toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
    const toml::table* tools = document.get_as<toml::table>("tools");
    if (!tools) return std::nullopt;
    // The table keeps its keys sorted: the file's order is where each key stands in it.
    std::vector<std::pair<std::string_view, const toml::node*>> entries;
    // The entries hold views and pointers into `document`, so they must not outlive it.
    for (const auto& [key, value] : *tools) entries.emplace_back(key.str(), &value);
    // With `nodejs = "18"` above `node = "20"`, the table would yield "node" first; sorting by
    // line and column puts "nodejs" back in front, and 18 is the answer.
    std::ranges::stable_sort(entries, [tools](const auto& a, const auto& b) {
        const auto& pa = tools->get(a.first)->source().begin;
        const auto& pb = tools->get(b.first)->source().begin;
        return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
    });
    // The first matching key ends the search even when its value holds no readable version; a
    // later alias in the same file is not tried.
    for (const auto& [key, value] : entries)
        if (tool_name_matches(key, kind)) return mise_value_version(*value);
    return std::nullopt;
}

// Takes the first two words of a line once its comment is cut off: "nodejs 20.11.0 18.19.0 # web"
// gives 20.11.0, and further versions on the line are ignored. A line with a name but no version
// is passed over, so a later line can still answer.
std::optional<std::string> read_tool_versions_version(std::string_view text, ToolKind kind) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    for (std::string_view line : text_lines(text)) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = line.substr(0, line.find('#'));
        std::vector<std::string_view> words;
        for (std::size_t at = line.find_first_not_of(kSpace);
             at != std::string_view::npos && words.size() < 2;) {
            const auto stop = line.find_first_of(kSpace, at);
            words.push_back(
                line.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at));
            at = stop == std::string_view::npos ? stop : line.find_first_not_of(kSpace, stop);
        }
        if (words.size() == 2 && tool_name_matches(words[0], kind)) return std::string(words[1]);
    }
    return std::nullopt;
}

// The order is the precedence within one folder: local files come before shared ones, and
// `.tool-versions` counts only when no mise file there pins the tool.
const std::vector<std::string_view>& tool_config_file_names() {
    static const std::vector<std::string_view> names = {
        "mise.local.toml",   ".mise.local.toml",         "mise.toml",
        ".mise.toml",        "mise/config.toml",         ".mise/config.toml",
        ".config/mise.toml", ".config/mise/config.toml", ".tool-versions"};
    return names;
}

namespace {

// The last path component picks the format; anything not called `.tool-versions` is read as TOML,
// global files included.
std::optional<std::string> version_in_file(const fs::path& file, ToolKind kind) {
    auto text = read_utf8_file(file);
    if (!text) return std::nullopt;
    if (file.filename() == ".tool-versions") return read_tool_versions_version(*text, kind);
    return read_mise_tool_version(*text, kind);
}

}  // namespace

std::optional<VersionRequest> configured_tool_version(const fs::path& root,
                                                      const std::vector<fs::path>& global_files,
                                                      ToolKind kind, bool project_files) {
    if (project_files) {
        // The nearest folder with a pin for this kind wins. A file that pins only other tools does
        // not stop the walk: if /work/app/mise.toml names just python, node can still come from
        // /work/mise.toml.
        for (fs::path folder = root;; folder = folder.parent_path()) {
            for (auto name : tool_config_file_names()) {
                const fs::path file = folder / name;
                if (auto version = version_in_file(file, kind)) return VersionRequest{*version, file, false};
            }
            // Tested after the folder's files are read, so the top folder is searched too before
            // the loop ends.
            if (!folder.has_relative_path() || folder.parent_path() == folder) break;
        }
    }
    for (const auto& file : global_files)
        if (auto version = version_in_file(file, kind)) return VersionRequest{*version, file, true};
    return std::nullopt;
}

// Anything but a digit separates numbers: "jdk8u392-b08" gives 8, 392, 8.
std::vector<std::uint64_t> version_numbers(std::string_view name) {
    std::vector<std::uint64_t> numbers;
    for (std::size_t at = 0; at < name.size();) {
        if (name[at] < '0' || name[at] > '9') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
        std::uint64_t value = 0;
        auto [ptr, ec] = std::from_chars(name.data() + at, name.data() + end, value);
        // A run too large for 64 bits is left out rather than clamped, so the numbers after it
        // move up one place.
        if (ec == std::errc{} && ptr == name.data() + end) numbers.push_back(value);
        at = end;
    }
    return numbers;
}

// The separator check keeps numbers whole: "3.1" matches "3.1.4" but not "3.11.2", where the next
// character is a digit.
bool version_prefix_matches(std::string_view folder_name, std::string_view request) {
    if (folder_name == request) return true;
    if (!folder_name.starts_with(request) || folder_name.size() == request.size()) return false;
    const char next = folder_name[request.size()];
    return next == '_' || next == '+' || next == '-' || next == '.';
}

ToolHomeSearch find_tool_home(const LaunchEnvironment& env, const fs::path& root, ToolKind kind,
                              bool trusted) {
    ToolHomeSearch search;
    // `trusted` doubles as `project_files`: without trust only the global files can supply the
    // pin.
    auto configured = configured_tool_version(root, env.global_mise_files, kind, trusted);
    // The project's files are read here only to word the refusal; their version is not used. The
    // search goes on with the global pin, so `folder` and `refused` can both be set.
    if (!trusted && (!configured || configured->global))
        if (auto project = configured_tool_version(root, {}, kind, true))
            search.refused = "the " + std::string(tool_kind_name(kind)) + " version that " +
                             path_text(project->file) + " pins is not used until the project is trusted";
    if (!configured) return search;
    const std::string& request = configured->request;
    // For example, "path:../jdk" in /work/app/mise.toml means /work/jdk. Such a pin is final: if
    // its folder is missing, the install roots are not searched instead.
    if (request.starts_with("path:")) {
        fs::path folder(std::string(app::trim_ascii_space(std::string_view(request).substr(5))));
        // Relative to the file that names it, not to wherever this program runs.
        if (folder.is_relative()) folder = (configured->file.parent_path() / folder).lexically_normal();
        if (!folder_at(folder)) return search;
        // Only a global pin may name a folder anywhere on the disk.
        if (!configured->global && !lies_under(folder, env.install_roots)) {
            search.refused = "the " + std::string(tool_kind_name(kind)) + " folder " + path_text(folder) +
                             " that " + path_text(configured->file) +
                             " pins lies outside the mise and asdf install folders";
            return search;
        }
        search.folder = folder;
        return search;
    }
    // The order of the install roots outranks the version: the first root with a match wins, even
    // if a later one holds a greater version.
    for (const auto& install_root : env.install_roots)
        if (auto found = find_in_install_root(install_root, request, kind)) {
            search.folder = std::move(found);
            return search;
        }
    return search;
}

bool toolchain_candidate_less(const ToolchainCandidate& a, const ToolchainCandidate& b) {
    const bool na = path_text(a.path).find("nightly") != std::string::npos;
    const bool nb = path_text(b.path).find("nightly") != std::string::npos;
    // When just one is nightly, that one is the lesser, however new it is.
    if (na != nb) return na;
    return a.ordering < b.ordering;
}

std::vector<ToolchainCandidate> toolchain_candidates(const fs::path& toolchains, std::string_view tool) {
    std::vector<ToolchainCandidate> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(toolchains, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path program = it->path() / "bin" / tool;
        struct stat info {};
        // stat follows links, so a linked program counts by its target's type and write time.
        if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Seconds and nanoseconds are joined into one 64-bit number, so that copies written within
        // the same second still have an order.
        candidates.push_back(
            {static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec, program});
    }
    return candidates;
}

std::optional<fs::path> best_toolchain_program(const fs::path& toolchains, std::string_view tool) {
    auto candidates = toolchain_candidates(toolchains, tool);
    if (candidates.empty()) return std::nullopt;
    if (candidates.size() > 1) std::ranges::sort(candidates, toolchain_candidate_less);
    return candidates.back().path;
}

std::optional<fs::path> resolve_rustup_proxy(std::string_view tool, const fs::path& resolved,
                                             const std::optional<fs::path>& toolchains) {
    const fs::path folder = resolved.parent_path();
    // Only a bare tool name resolved to something like ~/.cargo/bin/rust-analyzer goes on to the
    // trial run; everything else returns here without starting a process.
    if (tool.find('/') != std::string_view::npos || folder.filename() != "bin" ||
        folder.parent_path().filename() != ".cargo")
        return resolved;
    platform::SpawnOptions options{.argv = {resolved.string(), "--version"}};
    // A proxy that hangs counts as one that cannot run.
    auto run = platform::run_and_capture_within(options,
                                                {.time = std::chrono::seconds(10), .output_bytes = 1u << 16});
    // A timeout, too much output or a failing exit status each counts as a proxy that does not
    // work. The result is then another toolchain's program or nothing, never the proxy path
    // itself.
    if (run && !run->timed_out && !run->too_much_output && run->status.success()) return resolved;
    if (!toolchains) return std::nullopt;
    return best_toolchain_program(*toolchains, tool);
}

}  // namespace tarnwick::editor::lsp::runtimes
