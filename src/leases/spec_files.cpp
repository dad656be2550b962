/*
 * Gathers the specification files of a claim, each with a digest of its content. A declared
 * specification is taken from the commit at HEAD when git can show it, and otherwise from the
 * working file, which carries no revision. The files of a server version are built from text the
 * caller passes in, without reading the disk.
 */
#include "leases/spec_files.h"

#include <algorithm>
#include <system_error>

#include "core/shared_ops.h"
#include "core/store.h"
#include "core/utf8.h"
#include "git/runner.h"
#include "tasks/lease_file.h"

namespace tarnwick::leases {

namespace {

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name.size() > 128 || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

SpecFile spec_file(std::string name, std::string content, std::optional<std::string> revision) {
    // Taken first, because the next line moves `content` away.
    auto digest = tasks::text_digest(content);
    return {std::move(name), std::move(content), std::move(digest), std::move(revision)};
}

}  // namespace

std::optional<std::string> read_base_commit(const fs::path& folder) {
    auto head = git::run_git_args(folder, {"rev-parse", "HEAD"}, "reading the base commit");
    if (!head) return std::nullopt;
    auto commit = app::trimmed(*head);
    if (commit.empty()) return std::nullopt;
    return commit;
}

std::vector<SpecFile> read_declared_spec_files(const fs::path& governance_root,
                                               const std::optional<std::string>& declared_path) {
    if (!declared_path || declared_path->empty()) return {};
    const fs::path declared(*declared_path);
    // A path that ends in a slash has an empty last component, so the whole path serves as the
    // name: "docs/a.md" gives "a.md", but "docs/" stays "docs/".
    std::string name = declared.filename().empty() ? *declared_path : declared.filename().string();
    name = app::to_valid_utf8(name);
    // `base` is the resolved commit, not the word HEAD, so the text shown and the revision
    // recorded belong together even if HEAD moves between the two git calls.
    if (auto base = read_base_commit(governance_root)) {
        // A path that begins with '-' is read from the working files only: git would take it for an option.
        if (!declared_path->starts_with('-'))
            if (auto shown = git::run_git_args(governance_root, {"show", *base + ":" + *declared_path},
                                               "reading the declared spec"))
                return {spec_file(name, std::move(*shown), *base)};
    }
    // The working file must lie inside the root, links resolved: the path comes from the task.
    std::error_code ec;
    const auto root = fs::canonical(governance_root, ec);
    if (ec) return {};
    // Does not fail merely because the file is missing; the read further down finds that out. An
    // absolute declared path replaces the root in this join, and the containment check then
    // decides on it.
    const auto file = fs::weakly_canonical(governance_root / declared, ec);
    if (ec) return {};
    // Compares whole path components, so /gov does not count as holding /gov-old/a.md, which a
    // text prefix would allow. The file is inside when every component of the root was matched.
    const auto inside = std::mismatch(root.begin(), root.end(), file.begin(), file.end()).first == root.end();
    if (!inside) return {};
    auto bytes = app::read_stored_file(file);
    // Content that is not UTF-8 is refused here, not repaired as the name is.
    if (!bytes || !app::is_valid_utf8(*bytes)) return {};
    return {spec_file(name, std::move(*bytes), std::nullopt)};
}

std::string server_spec_file_name(const std::optional<std::string>& reference_path, std::uint64_t number) {
    if (reference_path) {
        // Folders are dropped before the check: "docs/api.md" gives "api.md". "docs/my spec.md"
        // fails because of its space, and version 3 is then named "spec-v3.md".
        const auto name = fs::path(*reference_path).filename().string();
        if (is_plain_file_name(name)) return name;
    }
    return "spec-v" + std::to_string(number) + ".md";
}

std::vector<SpecFile> server_spec_files(const std::optional<std::string>& reference_path,
                                        std::uint64_t number, const std::string& body,
                                        const std::vector<std::pair<std::string, std::string>>& criteria,
                                        const std::string& body_hash) {
    std::vector<SpecFile> files{spec_file(server_spec_file_name(reference_path, number), body, body_hash)};
    if (criteria.empty()) return files;
    std::string lines;
    for (const auto& [id, text] : criteria) {
        // The break goes between criteria, so the text does not gain one at its end.
        if (!lines.empty()) lines += "\n";
        lines += "- " + id + ": " + text;
    }
    files.push_back(
        spec_file("spec-v" + std::to_string(number) + "-criteria.md", std::move(lines), body_hash));
    return files;
}

}  // namespace tarnwick::leases
