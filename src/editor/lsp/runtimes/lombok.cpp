/*
 * Decides whether a project uses Lombok and which installed jar serves it. The search looks for a
 * lombok.config above the root, then scans the root and its subfolders for build files that name
 * Lombok. A version read from a pom.xml is tried first in Maven's local repository; without it, or
 * without its jar, the installed versions are tried from the newest down. XML is read by plain
 * text search, so comments are stripped before a file is searched.
 */
#include "editor/lsp/runtimes/lombok.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "core/shared_ops.h"
#include "editor/lsp/runtimes/files.h"

namespace tarnwick::editor::lsp::runtimes {

namespace {

// The root is scanned with 3 and its subfolders with 2, 1 and 0; a folder at 0 is still read but
// not descended into.
constexpr int kScanDepth = 3;

bool skipped_folder(std::string_view name) {
    return name.starts_with('.') || name == "src" || name == "out" || name == "bin" || name == "build" ||
           name == "target" || name == "node_modules";
}

std::optional<LombokVersion> parse_lombok_version(std::string_view name) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const auto dot = name.find('.', at);
        parts.push_back(name.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    LombokVersion version{.name = std::string(name)};
    auto major = decimal_u32(parts[0], true);
    auto minor = decimal_u32(parts[1], true);
    auto patch = parts.size() == 3 ? decimal_u32(parts[2], true) : std::optional<std::uint32_t>(0);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::optional<std::string> declared_version(std::string_view block, std::string_view pom) {
    auto text = xml_element_text(block, "version");
    if (!text || text->empty()) return std::nullopt;
    // A whole-value property is looked up once in the same pom: "${lombok.version}" has 17
    // characters, so 14 are taken from index 2, and the text of <lombok.version> is the version. A
    // value that itself refers to a property gives none.
    if (text->starts_with("${") && text->size() > 2 && text->ends_with("}")) {
        auto value = xml_element_text(pom, std::string_view(*text).substr(2, text->size() - 3));
        if (value && !value->empty() && value->find("${") == std::string::npos) return value;
        return std::nullopt;
    }
    // A partly substituted text such as "1.${minor}" is not resolved.
    if (text->find("${") != std::string::npos) return std::nullopt;
    return text;
}

}  // namespace

std::string strip_xml_comments(std::string_view text) {
    std::string out;
    for (;;) {
        const auto open = text.find("<!--");
        if (open == std::string_view::npos) {
            out += text;
            return out;
        }
        out += text.substr(0, open);
        const auto close = text.find("-->", open + 4);
        // A comment that is not closed swallows the rest of the text.
        if (close == std::string_view::npos) return out;
        text.remove_prefix(close + 3);
    }
}

// Finds the first opening tag written exactly as <name>, without attributes, and returns the
// trimmed text up to the next '<'. An empty element gives an empty string, not none, so callers
// test for both.
std::optional<std::string> xml_element_text(std::string_view text, std::string_view name) {
    const std::string open = "<" + std::string(name) + ">";
    const auto at = text.find(open);
    if (at == std::string_view::npos) return std::nullopt;
    const auto start = at + open.size();
    const auto end = text.find('<', start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(app::trim_ascii_space(text.substr(start, end - start)));
}

std::optional<std::string> find_lombok_dependency(std::string_view pom) {
    constexpr std::string_view kOpen = "<dependency>";
    for (auto at = pom.find(kOpen); at != std::string_view::npos; at = pom.find(kOpen, at + kOpen.size())) {
        std::string_view piece = pom.substr(at + kOpen.size());
        // The piece is cut at the next opening tag, so an unclosed dependency cannot borrow the
        // closing tag of the one after it.
        if (auto next = piece.find(kOpen); next != std::string_view::npos) piece = piece.substr(0, next);
        const auto close = piece.find("</dependency>");
        if (close == std::string_view::npos) continue;
        const std::string_view block = piece.substr(0, close);
        if (xml_element_text(block, "groupId") == "org.projectlombok" &&
            xml_element_text(block, "artifactId") == "lombok")
            return std::string(block);
    }
    return std::nullopt;
}

// The result and `version` are separate answers: a build file can show that Lombok is used without
// giving a version. The caller's `version` is written while it is still empty, so the first one
// found stays.
bool scan_lombok_usage(const fs::path& folder, int depth, std::optional<std::string>& version) {
    bool found = regular_file_at(folder / "lombok.config");
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        std::error_code type_ec;
        // The link itself is examined, not its target, so a linked folder is not entered and
        // cannot lead the scan in a circle.
        const auto status = it->symlink_status(type_ec);
        if (type_ec) continue;
        if (!fs::is_directory(status)) {
            if (name == "pom.xml") {
                auto text = read_utf8_file(it->path());
                if (!text) continue;
                const std::string pom = strip_xml_comments(*text);
                if (auto block = find_lombok_dependency(pom)) {
                    found = true;
                    if (!version) version = declared_version(*block, pom);
                }
            } else if (name == "build.gradle" || name == "build.gradle.kts" || name == "libs.versions.toml") {
                // The word anywhere in a Gradle file counts as use; no version is read from it.
                auto text = read_utf8_file(it->path());
                if (text && text->find("lombok") != std::string::npos) found = true;
            }
        } else if (depth != 0 && !skipped_folder(name)) {
            folders.push_back(it->path());
        }
    }
    // Directory order is unspecified; sorting makes the first declared version the same on each
    // scan.
    std::ranges::sort(folders, [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });
    // The loop goes on after a hit, since a later folder may still supply the version.
    for (const auto& sub : folders)
        if (scan_lombok_usage(sub, depth - 1, version)) found = true;
    return found;
}

fs::path maven_local_repository(const fs::path& home) {
    if (auto text = read_utf8_file(home / ".m2" / "settings.xml")) {
        auto repository = xml_element_text(strip_xml_comments(*text), "localRepository");
        // A path with an unresolved property falls back to the default repository.
        if (repository && !repository->empty() && repository->find("${") == std::string::npos)
            return *repository;
    }
    return home / ".m2" / "repository";
}

std::optional<fs::path> lombok_jar_for_version(const fs::path& lombok_folder, std::string_view version) {
    const std::string name(version);
    fs::path jar = lombok_folder / name / ("lombok-" + name + ".jar");
    // A version folder may exist without its jar, so the file itself is checked.
    if (!regular_file_at(jar)) return std::nullopt;
    return jar;
}

std::optional<std::vector<LombokVersion>> lombok_versions(const fs::path& lombok_folder) {
    std::error_code ec;
    fs::directory_iterator it(lombok_folder, ec);
    if (ec) return std::nullopt;
    std::vector<LombokVersion> versions;
    // An error in the middle of the listing ends it, and the versions read so far are kept.
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (auto version = parse_lombok_version(it->path().filename().native()))
            versions.push_back(std::move(*version));
    // Numbers are compared before the name, so 1.18.30 sorts after 1.18.4, which text order would
    // reverse.
    std::ranges::sort(versions);
    return versions;
}

std::optional<fs::path> find_lombok_agent(const std::optional<fs::path>& home, const fs::path& root) {
    if (!home) return std::nullopt;
    const fs::path lombok = maven_local_repository(*home) / "org" / "projectlombok" / "lombok";
    bool config_above = false;
    // Starts at the parent because the scan below looks at the root's own lombok.config. A
    // lombok.config found here settles that Lombok is used, without a scan.
    for (fs::path folder = root.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (regular_file_at(folder / "lombok.config")) {
            config_above = true;
            break;
        }
        // The filesystem root is its own parent; without this check the loop would not end.
        if (folder == folder.parent_path()) break;
    }
    if (!config_above) {
        std::optional<std::string> version;
        if (!scan_lombok_usage(root, kScanDepth, version)) return std::nullopt;
        // A declared version that is not installed falls through to the newest jar present.
        if (version)
            if (auto jar = lombok_jar_for_version(lombok, *version)) return jar;
    }
    auto versions = lombok_versions(lombok);
    if (!versions) return std::nullopt;
    for (auto it = versions->rbegin(); it != versions->rend(); ++it)
        if (auto jar = lombok_jar_for_version(lombok, it->name)) return jar;
    return std::nullopt;
}

}  // namespace tarnwick::editor::lsp::runtimes
