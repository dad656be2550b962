/*
 * Looks up server programs and npm package folders by asking the file system on each call, keeping
 * no state between calls. Program lookup turns the tools folder into a list of folders, joins it
 * as a PATH text and searches that only after the user's PATH has failed. Package lookup first
 * tests folders guessed from where the program lies, and reads the program as a command shim only
 * when none of them holds a package.json. File system errors count as "not there", so a missing or
 * unreadable folder gives fewer results and not a failure.
 */
#include "editor/lsp/tools.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/shared_ops.h"
#include "core/utf8.h"
#include "editor/lsp/scope.h"
#include "platform/process_lookup.h"

namespace tarnwick::editor::lsp {

std::vector<fs::path> tool_bin_folders(const fs::path& tools_folder) {
    // These three are listed whether they exist or not, so a missing tools folder still gives
    // three entries.
    std::vector<fs::path> folders = {tools_folder, tools_folder / "bin",
                                     tools_folder / "node_modules" / ".bin"};
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(tools_folder, ec), end; !ec && it != end; it.increment(ec)) {
        // An error code of its own: an entry whose type cannot be read is skipped, while an error
        // in `ec` would end the whole walk.
        std::error_code type_ec;
        if (it->path().filename() == "node_modules" || !fs::is_directory(it->path(), type_ec)) continue;
        entries.push_back(it->path());
    }
    // Directory order is unspecified; sorting by name makes the same folder win each time when two
    // hold a program of the same name.
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    for (const auto& entry : entries) {
        folders.push_back(entry / "bin");
        folders.push_back(entry);
    }
    return folders;
}

// An empty list gives an empty text, not none; {"/a", "/b"} gives "/a:/b".
std::optional<std::string> join_path_list(const std::vector<std::string>& folders) {
    std::string joined;
    for (const auto& folder : folders) {
        if (folder.find(':') != std::string::npos) return std::nullopt;
        if (!joined.empty()) joined += ':';
        joined += folder;
    }
    return joined;
}

namespace {

std::optional<std::string> tool_folders_path(const fs::path& tools_folder) {
    std::vector<std::string> texts;
    for (const auto& folder : tool_bin_folders(tools_folder)) texts.push_back(folder.string());
    return join_path_list(texts);
}

}  // namespace

std::optional<fs::path> find_tool_program(const ToolSearchPaths& paths, std::string_view name) {
    if (auto found = platform::find_program_in_path(name, paths.path_value)) return found;
    if (!paths.tools_folder) return std::nullopt;
    // One folder with ':' in its name voids the whole list, and then only PATH counts.
    auto folders = tool_folders_path(*paths.tools_folder);
    if (!folders) return std::nullopt;
    return platform::find_program_in_path(name, *folders);
}

// The tool folders come last, so they cannot shadow a program the user already has on PATH.
std::string path_with_tool_folders(const ToolSearchPaths& paths) {
    std::vector<std::string> folders = platform::split_path_list(paths.path_value);
    if (paths.tools_folder)
        for (const auto& folder : tool_bin_folders(*paths.tools_folder)) folders.push_back(folder.string());
    return join_path_list(folders).value_or(paths.path_value);
}

namespace {

// The program may be a large binary and no shim at all; this bounds what is read and searched.
constexpr std::uintmax_t kMaxShimBytes = 65536;
constexpr std::array<std::string_view, 8> kShimVariables = {
    "${basedir}",     "$basedir",     "${basedir_abs}", "$basedir_abs",
    "${basedir_win}", "$basedir_win", "%~dp0",          "%dp0%"};

// ASCII only: the characters that would continue a shell variable's name.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool ends_with_shim_variable(std::string_view text) {
    return std::ranges::any_of(kShimVariables,
                               [&](std::string_view variable) { return text.ends_with(variable); });
}

bool holds_package_json(const fs::path& folder) {
    std::error_code ec;
    return fs::exists(folder / "package.json", ec);
}

// The folders npm lays a package out in around the program, in the order they are tried.
std::vector<fs::path> layout_candidates(const fs::path& program, const fs::path& folder,
                                        std::string_view package) {
    // A scoped name such as "@vue/language-server" adds two folder levels here.
    std::vector<fs::path> candidates = {folder / "node_modules" / package};
    // Programs in node_modules/.bin have their packages as siblings of ".bin".
    if (folder.filename() == ".bin") candidates.push_back(folder.parent_path() / package);
    const auto wanted = path_components(fs::path(package));
    // Climbs from the program itself to the root, for a program inside its own package: for
    // package "pkg", /t/node_modules/pkg/bin/run gives /t/node_modules/pkg. A path without a
    // relative part (the root, or empty) ends the loop, as its parent would be itself.
    for (fs::path at = app::normalize_path(program);; at = at.parent_path()) {
        const auto parts = path_components(at);
        // Compares whole components from the end. The size test keeps the reverse walk inside
        // `parts`, and an empty package name would otherwise match every folder.
        if (!wanted.empty() && parts.size() >= wanted.size() &&
            std::equal(wanted.rbegin(), wanted.rend(), parts.rbegin()))
            candidates.push_back(at);
        if (!at.has_relative_path()) break;
    }
    // Layouts beside the bin folder: /opt/bin/run gives /opt/lib/node_modules/<package> first.
    if (folder.has_relative_path()) {
        const fs::path parent = folder.parent_path();
        candidates.push_back(parent / "lib" / "node_modules" / package);
        candidates.push_back(parent / "tools" / "image" / "packages" / package / "lib" / "node_modules" /
                             package);
        candidates.push_back(parent / "tools" / "image" / "packages" / package / "node_modules" / package);
    }
    return candidates;
}

std::optional<std::string> read_shim(const fs::path& program) {
    std::error_code ec;
    const auto size = fs::file_size(program, ec);
    if (ec || size > kMaxShimBytes) return std::nullopt;
    std::ifstream in(program, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    char buffer[8192];
    // The last, shorter chunk makes read() fail but still has a count, so it is appended before
    // the loop ends.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > kMaxShimBytes) return std::nullopt;  // it grew while we read
    }
    // A read error is not the end of the file; half a shim is not searched.
    if (in.bad()) return std::nullopt;
    std::string text = app::to_valid_utf8(bytes);
    // Windows shims write backslashes; with one separator a single search text finds both kinds.
    std::ranges::replace(text, '\\', '/');
    return text;
}

// Where the path that ends at [at, end) begins: after the quote that is still open on its line,
// else after the nearest blank or quote before it.
std::size_t shim_path_begin(std::string_view text, std::size_t at) {
    const std::size_t newline = text.rfind('\n', at);
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view line = text.substr(line_start, at - line_start);
    // An odd count means the quote is still open, so blanks after it belong to the path: in `"/my
    // dir/node_modules/x` the path begins at "/my dir".
    for (char quote : {'"', '\''}) {
        if (std::ranges::count(line, quote) % 2 == 1) return line_start + line.rfind(quote) + 1;
    }
    const std::size_t stop = text.substr(0, at).find_last_of(" \t\n\f\r\"'");
    return stop == std::string_view::npos ? 0 : stop + 1;
}

std::optional<fs::path> package_from_shim(const fs::path& program, const fs::path& folder,
                                          std::string_view package) {
    const auto shim = read_shim(program);
    if (!shim) return std::nullopt;
    const std::string_view text = *shim;
    // A shim's folder variable may mean the folder of the link or that of the file it points to,
    // so both are tried, the link's first.
    std::vector<fs::path> bases = {folder};
    std::error_code ec;
    if (auto canonical = fs::canonical(program, ec); !ec) bases.push_back(canonical.parent_path());

    const std::string needle = "node_modules/" + std::string(package);
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        const std::size_t end = at + needle.size();
        // A longer name that merely starts with the package's.
        if (end < text.size() && std::string_view(" \t\n\f\r\"'/").find(text[end]) == std::string_view::npos)
            continue;
        // For `"$basedir/node_modules/pkg/cli.js"` the path is "$basedir/node_modules/pkg", the
        // rest "/node_modules/pkg", and the first candidate `folder`/node_modules/pkg.
        const std::size_t begin = shim_path_begin(text, at);
        const std::string_view path = text.substr(begin, end - begin);
        // Stays none when the path starts with no shim variable; then it counts only if absolute,
        // and a plain relative one gives no candidates.
        std::optional<std::string_view> rest;
        // For `"$basedir"/node_modules/pkg` the quote closes before the slash, so the path found
        // is "/node_modules/pkg". The variable in front of the quote shows that it is relative to
        // the shim and not absolute.
        const bool after_quote = begin > 0 && (text[begin - 1] == '"' || text[begin - 1] == '\'');
        if (after_quote && ends_with_shim_variable(text.substr(0, begin - 1)))
            rest = strip_basedir_variable(path).value_or(path);
        else
            rest = strip_basedir_variable(path);
        std::vector<fs::path> candidates;
        if (rest) {
            // Leading slashes must go: joining a base with "/x" would drop the base and give "/x".
            std::string_view relative = *rest;
            while (relative.starts_with('/')) relative.remove_prefix(1);
            for (const auto& base : bases) candidates.push_back(base / relative);
        } else if (fs::path(path).is_absolute()) {
            candidates.emplace_back(path);
        }
        for (auto& candidate : candidates) {
            // A candidate that does not resolve stays as it is and then fails the package.json
            // test.
            if (auto canonical = fs::canonical(candidate, ec); !ec) candidate = std::move(canonical);
            if (holds_package_json(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> strip_basedir_variable(std::string_view text) {
    for (std::string_view variable : kShimVariables) {
        if (!text.starts_with(variable)) continue;
        // "$basedir" is also the start of "$basedir_abs": for "$basedir_abs/x" the "_" behind it
        // rejects the short form, and the later entry matches and leaves "/x". The result is a
        // view into `text`, which must outlive it.
        const bool bare = variable.starts_with('$') && !variable.ends_with('}');
        if (bare && text.size() > variable.size() && is_name_char(text[variable.size()])) continue;
        return text.substr(variable.size());
    }
    return std::nullopt;
}

std::optional<fs::path> find_node_package(const fs::path& program, std::string_view package) {
    // A bare name such as "node" gives no folder to search around.
    if (!program.has_parent_path()) return std::nullopt;
    const fs::path folder = program.parent_path();
    for (const auto& candidate : layout_candidates(program, folder, package))
        if (holds_package_json(candidate)) return candidate;
    return package_from_shim(program, folder, package);
}

}  // namespace tarnwick::editor::lsp
