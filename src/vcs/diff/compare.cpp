/*
 * Lists how the files under selected paths differ between a revision and the work tree, with one
 * record per repository concerned. compare_paths takes the roots from selection_scope, resolves
 * the revision in each, and lets compare_changed_files merge the output of several git runs. A
 * failure in one repository stays in its record, so the others are still answered, while a
 * cancellation fails the whole call. The same GitCancel goes through every git run and is also
 * polled between steps. check_paths_in_scope is a separate check that compare_paths does not run
 * itself.
 */
#include "vcs/diff/compare.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "core/path_text.h"
#include "core/store.h"
#include "core/utf8.h"

namespace tarnwick::vcs {
namespace {

// When no canonical form comes back the path is kept as given, so a selection does not lose
// entries.
fs::path compare_canonical_or_given(const fs::path& path) {
    auto canonical = canonical_plain(path);
    return canonical ? *canonical : path;
}

// An exact root match is tried first, so the root of a nested repository belongs to that
// repository. The result is null when neither lookup finds one.
Repo compare_owner_of(const RepoSet& set, const fs::path& path) {
    if (auto repo = repo_by_root(set, path)) return repo;
    return repo_containing(set, path);
}

bool compare_any_root_under(const RepoSet& set, const fs::path& folder) {
    return std::ranges::any_of(set.repos, [&](const Repo& repo) { return path_within(repo->root, folder); });
}

// A folder's entries, without .git and .tarnwick; an unreadable folder has none.
std::vector<fs::path> compare_listing(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code forms stop the loop on a failure instead of throwing; entries read up to then
    // are kept.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().native();
        if (name == ".git" || name == ".tarnwick") continue;
        out.push_back(it->path());
    }
    return out;
}

// Paths as the page gets them: without loss, so that a name sent back names the same file.
std::string compare_path_text(const fs::path& path) { return app::path_to_text(path.native()); }

// Numstat prints "-" for the counts of a binary file, which does not parse and so becomes 0.
std::uint32_t compare_numstat_count(std::string_view field) {
    if (field.starts_with('+')) field.remove_prefix(1);
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || ec != std::errc() || end != field.data() + field.size()) return 0;
    return value;
}

// A NUL ends a piece, and a last piece without one is kept: "a", NUL, NUL, "b" gives "a", "" and
// "b". The pieces are views into the text, so callers must keep it alive while they use them.
std::vector<std::string_view> compare_nul_pieces(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto end = text.find('\0');
        out.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return out;
}

AppError compare_cancelled() { return vcs_error("cancelled", VcsErrorKind::Cancelled); }

// The files of one repository; a failed run is the error of the record.
Result<std::vector<ComparedFile>> compare_changed_files(const RepoHandle& repo, const RepoSet& set,
                                                        const std::vector<fs::path>& selection,
                                                        const std::string& commit, const GitCancel& cancel) {
    const auto& root = repo.root;
    // With -z the fields end in NUL and paths are not quoted, and -M pairs the two sides of a
    // rename. The closing "--" keeps the commit from being read as a path.
    auto names = run_git_strict_cancellable(
        root, {"diff", "--name-status", "-z", "-M", "--no-ext-diff", "--no-textconv", commit, "--"}, cancel);
    if (!names) return std::unexpected(names.error());
    // Counted without rename detection, so both sides of a rename have a record of their own: the
    // old path with its lines removed, the new one with its lines added. Those are the numbers
    // needed when only one side is selected.
    auto counts_run = run_git_strict_cancellable(
        root, {"diff", "--numstat", "-z", "--no-renames", "--no-ext-diff", "--no-textconv", commit, "--"},
        cancel);
    if (!counts_run) return std::unexpected(counts_run.error());
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> counts;
    auto counts_text = stdout_text(*counts_run);
    for (auto piece : compare_nul_pieces(counts_text))
        if (auto record = parse_numstat_record(piece))
            counts[record->path] = {record->added, record->removed};
    auto count_of = [&](const std::string& path) {
        auto it = counts.find(path);
        return it == counts.end() ? std::pair<std::uint32_t, std::uint32_t>{0, 0} : it->second;
    };
    std::vector<ComparedFile> files;
    for (const auto& record : parse_name_status(stdout_text(*names))) {
        if (cancel.cancelled()) return std::unexpected(compare_cancelled());
        bool path_selected = is_selected_change(repo, set, selection, record.path);
        bool old_selected = record.old_path && is_selected_change(repo, set, selection, *record.old_path);
        if (!path_selected && !old_selected) continue;
        // A rename is told from the selection's side. For a.txt renamed to b.txt, selecting both
        // keeps one record with the old path, selecting only b.txt gives an added file, and
        // selecting only a.txt gives a deleted one.
        if (!record.old_path) {
            auto [added, removed] = count_of(record.path);
            files.push_back({record.path, record.kind, std::nullopt, added, removed});
        } else if (path_selected && old_selected) {
            // For a rename these counts are provisional, the whole new side added and the whole
            // old side removed; the numstat run with -M below replaces them.
            files.push_back({record.path, record.kind, record.old_path, count_of(record.path).first,
                             count_of(*record.old_path).second});
        } else if (path_selected) {
            auto [added, removed] = count_of(record.path);
            files.push_back({record.path, FileStatusKind::added, std::nullopt, added, removed});
        } else {
            auto [added, removed] = count_of(*record.old_path);
            files.push_back({*record.old_path, FileStatusKind::deleted, std::nullopt, added, removed});
        }
    }
    // The extra git run is made only when a rename with both sides selected is in the list.
    if (std::ranges::any_of(files, [](const ComparedFile& f) { return f.kind == FileStatusKind::renamed; })) {
        auto renames = run_git_strict_cancellable(
            root, {"diff", "--numstat", "-z", "-M", "--no-ext-diff", "--no-textconv", commit, "--"}, cancel);
        if (!renames) return std::unexpected(renames.error());
        auto text = stdout_text(*renames);
        auto pieces = compare_nul_pieces(text);
        // Under -z a rename takes three pieces: the counts ending in a tab, the old path and the
        // new path. So "3\t1\t", "a.txt", "b.txt" sets added 3 and removed 1 on b.txt. An ordinary
        // record has its path right after the second tab and is skipped here.
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (cancel.cancelled()) return std::unexpected(compare_cancelled());
            auto piece = pieces[i];
            auto tab1 = piece.find('\t');
            auto tab2 = tab1 == std::string_view::npos ? tab1 : piece.find('\t', tab1 + 1);
            if (tab2 == std::string_view::npos || tab2 + 1 != piece.size()) continue;
            if (i + 2 >= pieces.size()) break;
            std::string new_path(pieces[i + 2]);
            // Steps over both path pieces, so a path containing tabs is not read as counts.
            i += 2;
            for (auto& file : files)
                if (file.kind == FileStatusKind::renamed && file.path == new_path) {
                    file.added = compare_numstat_count(piece.substr(0, tab1));
                    file.removed = compare_numstat_count(piece.substr(tab1 + 1, tab2 - tab1 - 1));
                }
        }
    }
    // git diff does not report untracked files, so they are listed separately, with ignored ones
    // left out.
    auto untracked =
        run_git_strict_cancellable(root, {"ls-files", "--others", "--exclude-standard", "-z"}, cancel);
    if (!untracked) return std::unexpected(untracked.error());
    auto untracked_text = stdout_text(*untracked);
    for (auto piece : compare_nul_pieces(untracked_text)) {
        if (piece.empty() || !is_selected_change(repo, set, selection, piece)) continue;
        if (cancel.cancelled()) return std::unexpected(compare_cancelled());
        files.push_back({std::string(piece), FileStatusKind::untracked, std::nullopt,
                         untracked_line_count(root / std::string(piece)), 0});
    }
    // Untracked files were appended last and are sorted in by path here. Two records can share a
    // path, as for a file taken out of the index but still on disk, which is both deleted and
    // untracked; the stable sort keeps the diff's record first.
    std::ranges::stable_sort(files, {}, &ComparedFile::path);
    return files;
}

}  // namespace

nlohmann::ordered_json to_json(const SelectionScope& scope) {
    nlohmann::ordered_json out;
    out["repositories"] = nlohmann::ordered_json::array();
    for (const auto& root : scope.repositories) out["repositories"].push_back(compare_path_text(root));
    out["skippedPaths"] = nlohmann::ordered_json::array();
    for (const auto& path : scope.skipped) out["skippedPaths"].push_back(compare_path_text(path));
    out["singleFile"] = scope.single_file;
    return out;
}

// The paths are compared as given first, and canonical forms are looked up only if that fails, so
// a folder reached through a link still matches.
bool path_under(const fs::path& a, const fs::path& b) {
    return path_within(a, b) || path_within(compare_canonical_or_given(a), compare_canonical_or_given(b));
}

// A path with an owner is inside, and one with neither an owner nor a root below it is outside. A
// folder above repositories is searched, and one stray entry makes it outside: with repositories
// /w/a and /w/b, a file /w/notes.txt is enough for /w. The search descends only into folders that
// have a root below them, so unrelated trees are not walked.
bool outside_repositories(const RepoSet& set, const fs::path& path) {
    if (compare_owner_of(set, path)) return false;
    if (!compare_any_root_under(set, path)) return true;
    for (const auto& entry : compare_listing(path))
        if (outside_repositories(set, entry)) return true;
    return false;
}

// Order and count match the input, which selection_scope relies on when it takes the front entry
// for the only path.
std::vector<fs::path> canonical_selection(const std::vector<std::string>& paths) {
    std::vector<fs::path> out;
    out.reserve(paths.size());
    for (const auto& path : paths) out.push_back(compare_canonical_or_given(path));
    return out;
}

SelectionScope selection_scope(const RepoSet& set, const std::vector<std::string>& paths) {
    SelectionScope scope;
    auto selection = canonical_selection(paths);
    for (const auto& repo : set.repos) {
        auto root = compare_canonical_or_given(repo->root);
        // A repository is concerned when its root lies within a selected path or when it owns that
        // path. Testing the owner, not mere containment, leaves an outer repository out when the
        // selection lies in a nested one.
        bool concerned = std::ranges::any_of(selection, [&](const fs::path& s) {
            if (path_within(root, s)) return true;
            auto owner = compare_owner_of(set, s);
            return owner && path_components_eq(owner->root, repo->root);
        });
        if (concerned) scope.repositories.push_back(repo->root);
    }
    for (const auto& s : selection) {
        if (compare_owner_of(set, s)) continue;
        if (!compare_any_root_under(set, s)) {
            scope.skipped.insert(s);
            continue;
        }
        // A folder above some roots is not skipped as a whole; only its direct entries that are or
        // hold something outside are listed. In the /w example that is /w/notes.txt.
        for (const auto& entry : compare_listing(s))
            if (outside_repositories(set, entry)) scope.skipped.insert(entry);
    }
    std::error_code ec;
    // A path that no longer exists also counts as a single file, since is_directory answers false
    // for it. The size test comes first because front needs a nonempty selection.
    scope.single_file = paths.size() == 1 && !fs::is_directory(selection.front(), ec);
    return scope;
}

// A path passes when a repository owns it, when it lies under the window's project, or when a
// repository lies below it. The first path that meets none of these ends the call with an error
// naming it as given; an empty list passes.
Result<void> check_paths_in_scope(VcsState& state, std::string_view window, const RepoSet& set,
                                  const std::vector<std::string>& paths) {
    std::optional<fs::path> project;
    bool project_asked = false;
    for (const auto& given : paths) {
        auto refused = [&] { return std::unexpected(errors::vcs_not_in_scope(given)); };
        fs::path path(given);
        // A relative path would depend on the process's working directory, so it is refused.
        if (!path.is_absolute()) return refused();
        auto normal = absolute_lexical(path);
        if (!normal) return refused();
        if (compare_owner_of(set, *normal)) continue;
        // The host is asked at most once, and only when some path has no owner. Without the
        // callback there is no project, and the repository tests alone decide.
        if (!project_asked) {
            project_asked = true;
            if (state.host.window_project_root) project = state.host.window_project_root(window);
        }
        if (project && path_under(*normal, *project)) continue;
        if (std::ranges::any_of(set.repos, [&](const Repo& repo) { return path_under(repo->root, *normal); }))
            continue;
        return refused();
    }
    return {};
}

nlohmann::ordered_json to_json(const PathsComparison& comparison) {
    // An absent value is written as null instead of being left out, so the records keep the same
    // keys.
    auto text = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json out;
    out["repositories"] = nlohmann::ordered_json::array();
    for (const auto& repo : comparison.repositories) {
        nlohmann::ordered_json record;
        record["root"] = compare_path_text(repo.root);
        record["revision"] = text(repo.revision);
        record["files"] = nlohmann::ordered_json::array();
        for (const auto& file : repo.files) {
            nlohmann::ordered_json entry;
            entry["path"] = compare_path_text(file.path);
            entry["kind"] = file_status_name(file.kind);
            entry["oldPath"] = file.old_path ? nlohmann::ordered_json(compare_path_text(*file.old_path))
                                             : nlohmann::ordered_json(nullptr);
            entry["added"] = file.added;
            entry["removed"] = file.removed;
            record["files"].push_back(std::move(entry));
        }
        record["error"] = text(repo.error);
        record["missingRevision"] = repo.missing_revision;
        out["repositories"].push_back(std::move(record));
    }
    out["skippedPaths"] = nlohmann::ordered_json::array();
    for (const auto& path : comparison.skipped_paths) out["skippedPaths"].push_back(compare_path_text(path));
    return out;
}

std::string path_comparison_to_json(const PathsComparison& comparison) { return to_json(comparison).dump(); }

// "3\t1\tsrc/a.cpp" gives that path with 3 added and 1 removed. The path is everything after the
// second tab, further tabs included. A piece that ends at the second tab is the start of a rename
// under -z and gives nothing.
std::optional<NumstatRecord> parse_numstat_record(std::string_view piece) {
    auto tab1 = piece.find('\t');
    if (tab1 == std::string_view::npos) return std::nullopt;
    auto tab2 = piece.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos || tab2 + 1 == piece.size()) return std::nullopt;
    return NumstatRecord{std::string(piece.substr(tab2 + 1)), compare_numstat_count(piece.substr(0, tab1)),
                         compare_numstat_count(piece.substr(tab1 + 1, tab2 - tab1 - 1))};
}

// Gives 0 when the read fails or brings no content, and when a NUL byte marks the file as binary.
// Otherwise a last line without a line feed counts too, so "a\nb" is 2.
std::uint32_t untracked_line_count(const fs::path& file) {
    auto read = app::read_plain_file(file, 10 * 1024 * 1024);
    if (!read || !*read) return 0;
    const std::string& bytes = **read;
    if (bytes.find('\0') != std::string::npos) return 0;
    auto feeds = static_cast<std::uint32_t>(std::ranges::count(bytes, '\n'));
    return feeds + (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
}

// A nonzero exit becomes an error, so callers may take the output as that of a successful run.
// compare_paths uses run_git_cancellable directly for rev-parse, where exit code 1 has a meaning
// of its own.
Result<GitOutput> run_git_strict_cancellable(const fs::path& root, const std::vector<std::string>& args,
                                             const GitCancel& cancel) {
    auto output = run_git_cancellable(root, args, cancel);
    if (!output) return std::unexpected(output.error());
    if (output->code == 0) return std::move(*output);
    return std::unexpected(classify_git_failure(args, output->err, output->out, output->code));
}

// The printed path is relative to the repository root. A path owned by a nested repository is
// turned down, since it belongs in that repository's own record. An empty selection matches
// nothing.
bool is_selected_change(const RepoHandle& repo, const RepoSet& set, const std::vector<fs::path>& selection,
                        std::string_view printed) {
    auto full = repo.root / std::string(printed);
    auto owner = compare_owner_of(set, full);
    if (!owner || !path_components_eq(owner->root, repo.root)) return false;
    return std::ranges::any_of(selection, [&](const fs::path& s) { return path_within(full, s); });
}

Result<PathsComparison> compare_paths(const RepoSet& set, const std::vector<std::string>& paths,
                                      std::string_view revision,
                                      const std::optional<std::vector<std::string>>& repositories,
                                      const GitCancel& cancel) {
    // Checked after trimming, so no revision that git could read as an option reaches it.
    auto trimmed = app::trim_unicode_space(revision);
    if (trimmed.empty() || trimmed.starts_with('-'))
        return std::unexpected(vcs_error("invalid revision", VcsErrorKind::InvalidInput));
    auto scope = selection_scope(set, paths);
    auto selection = canonical_selection(paths);
    PathsComparison out;
    out.skipped_paths.assign(scope.skipped.begin(), scope.skipped.end());
    for (const auto& root : scope.repositories) {
        if (cancel.cancelled()) return std::unexpected(compare_cancelled());
        // The optional list only narrows the scope: a root named there but not concerned by the
        // paths is not added. Canonical forms on both sides let different spellings of one root
        // match.
        if (repositories && std::ranges::none_of(*repositories, [&](const std::string& wanted) {
                return path_components_eq(compare_canonical_or_given(root),
                                          compare_canonical_or_given(wanted));
            }))
            continue;
        // The lookup has to succeed, because the result is dereferenced below; the root was taken
        // from a repository of this same set.
        auto repo = repo_by_root(set, root);
        RepositoryComparison record{root, std::nullopt, {}, std::nullopt, false};
        // The ^{commit} suffix peels a tag to its commit and rejects names of other objects. With
        // --verify and --quiet an unknown name exits with 1, which is recorded as a missing
        // revision and not as an error, for instance when a branch exists in only one of two
        // repositories.
        std::vector<std::string> args = {"rev-parse", "--verify", "--quiet", "--end-of-options",
                                         std::string(revision) + "^{commit}"};
        auto resolved = run_git_cancellable(root, args, cancel);
        if (!resolved) {
            record.error = failure_text(resolved.error());
        } else if (resolved->code == 1) {
            record.missing_revision = true;
        } else if (resolved->code != 0) {
            record.error =
                failure_text(classify_git_failure(args, resolved->err, resolved->out, resolved->code));
        } else {
            // The diff runs get the resolved id and not the name, so they compare against one
            // commit even if the branch moves between them.
            std::string commit(app::trim_unicode_space(stdout_text(*resolved)));
            auto files = compare_changed_files(*repo, set, selection, commit, cancel);
            // A cancellation inside ends up below: the check before the record fails the whole.
            if (files) {
                record.revision = commit;
                record.files = std::move(*files);
            } else {
                record.error = failure_text(files.error());
            }
        }
        if (cancel.cancelled()) return std::unexpected(compare_cancelled());
        out.repositories.push_back(std::move(record));
    }
    return out;
}

}  // namespace tarnwick::vcs
