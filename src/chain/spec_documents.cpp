/*
 * Gathers the documents a run reads by writing the given texts to disk and, for a run without
 * identifier, adding files that git reports as changed. Each git listing comes back as a plain
 * list of names, and a failed one looks the same as an empty one. Those names are checked against
 * the root on disk before a briefing collects them.
 */
#include "chain/spec_documents.h"

#include <algorithm>
#include <system_error>

#include "chain/briefing.h"
#include "chain/names.h"
#include "core/folders.h"
#include "core/store.h"
#include "git/runner.h"

namespace tarnwick::chain {

namespace {

// A regular file that is not a link, whose resolved path lies under the root's.
bool inside_root(const fs::path& root, const fs::path& file) {
    std::error_code ec;
    // symlink_status does not follow the link, so a link to a regular file fails here, as does a
    // missing file.
    if (!fs::is_regular_file(fs::symlink_status(file, ec)) || ec) return false;
    const auto canonical_root = fs::canonical(root, ec);
    if (ec) return false;
    const auto resolved = fs::weakly_canonical(file, ec);
    if (ec) return false;
    // Compares whole path components, not characters: for root /a/b, /a/b/c passes, while /a/bc
    // stops at the second name and fails.
    auto [root_end, _] =
        std::mismatch(canonical_root.begin(), canonical_root.end(), resolved.begin(), resolved.end());
    return root_end == canonical_root.end() && resolved != canonical_root;
}

}  // namespace

std::vector<std::string> read_branch_changes(const fs::path& folder, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-c", "core.quotePath=false"};
    all.insert(all.end(), args.begin(), args.end());
    all.emplace_back("-z");
    auto output = git::run_git_output(git::git_command_args(folder, all), "reading what this branch changed");
    if (!output) return {};
    return nul_separated(*output);
}

std::vector<fs::path> branch_change_documents(const fs::path& governed_root) {
    std::vector<std::string> branch;
    for (const char* trunk : {"main", "master", "develop"}) {
        // Three dots compare HEAD with the merge base, so later commits on the trunk do not count.
        // A trunk that does not exist gives an empty list and the next is tried.
        branch = read_branch_changes(governed_root,
                                     {"diff", "--name-only", "origin/" + std::string(trunk) + "...HEAD"});
        if (!branch.empty()) break;
    }
    const auto uncommitted = read_branch_changes(governed_root, {"diff", "--name-only", "HEAD"});
    const auto untracked = read_branch_changes(governed_root, {"ls-files", "--others", "--exclude-standard"});
    Briefing briefing;
    // git diff also names deleted files; inside_root drops them because nothing is there.
    for (const auto* list :
         std::initializer_list<const std::vector<std::string>*>{&branch, &uncommitted, &untracked})
        for (const auto& name : *list)
            if (inside_root(governed_root, governed_root / name))
                push_context_file(briefing, governed_root / name, true);
    // A member of a local is not moved implicitly on return; without std::move the vector would be
    // copied.
    return std::move(briefing.files);
}

std::vector<fs::path> write_spec_documents(const std::vector<SpecText>& texts,
                                           std::string_view run_folder_name, const fs::path& governed_root,
                                           bool has_identifier) {
    std::vector<fs::path> out;
    if (auto folder = run_folder(run_folder_name))
        for (const auto& spec : texts) {
            // A name with a folder part is skipped; the rest keep only plain characters.
            auto name =
                app::is_single_component(spec.file_name) ? file_name_part(spec.file_name) : std::nullopt;
            if (!name) continue;
            const auto path = *folder / "spec" / *name;
            // A text that could not be saved is left out, so the list names no failed write.
            if (app::save_text_atomic(path, spec.text)) out.push_back(path);
        }
    if (!has_identifier)
        for (auto& path : branch_change_documents(governed_root)) out.push_back(std::move(path));
    return out;
}

}  // namespace tarnwick::chain
