/*
 * Reads what the governance model declares for a task and decides which repository on disk its run
 * works in. The model comes from the cache or straight from the engine, and both ways end in
 * model_task_requirement, which gives an empty requirement when the task is missing or ambiguous.
 * task_repository_on_disk then checks the requirement's paths and domains against the governed
 * roots and the spec file. Its result says whether the repository is already mounted, and the
 * caller has to mount it if not.
 */
#include "chain/task_repository.h"

#include <memory>
#include <system_error>

#include "core/error_log.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "git/paths.h"
#include "git/runner.h"

namespace tarnwick::chain {

namespace {

// 1,048,576 bytes. A larger spec is not read and counts as naming no domain.
constexpr std::size_t kSpecReadLimit = 1u << 20;

bool contained(const std::vector<std::string>& list, std::string_view value) {
    for (const auto& item : list)
        if (item == value) return true;
    return false;
}

// Judges the text alone, without following links on disk. ".." is compared with whole parts, so
// "a/../b" is refused and "a..b" passes. An empty path is refused too.
bool is_plain_relative(const fs::path& path) {
    if (path.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
    for (const auto& part : path)
        if (part == "..") return false;
    return true;
}

std::string rtrim(std::string_view text) {
    auto end = text.find_last_not_of(" \t\r\n\v\f");
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

// Whether the entry's folder (up to the last "/" before its first pattern character) is in `root`.
enum class EntryPlace { accepts, misplaced, ignored };
EntryPlace entry_place(const std::string& entry, const fs::path& repo, const fs::path& governance_root) {
    const auto cut = std::string_view(entry).substr(0, entry.find_first_of("*?["));
    const auto slash = cut.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return EntryPlace::accepts;
    const std::string folder(cut.substr(0, slash));
    std::error_code ec;
    // The repository is asked first, so a folder present in both places counts as the
    // repository's. One found in neither is ignored and not held against the task, and a failed
    // lookup counts as not found.
    if (fs::is_directory(repo / folder, ec)) return EntryPlace::accepts;
    if (fs::is_directory(governance_root / folder, ec)) return EntryPlace::misplaced;
    return EntryPlace::ignored;
}

}  // namespace

TaskRequirement model_task_requirement(const governance::GovernanceModel& model,
                                       std::string_view identifier) {
    const governance::GovernanceTask* found = nullptr;
    const governance::GovernanceFeature* feature = nullptr;
    for (const auto& each : model.features)
        for (const auto& task : each.tasks) {
            if (task.id != identifier) continue;
            // The search goes on after the first match just to find a second one. Picking either
            // could run the task with the wrong requirement, so a duplicate yields an empty one.
            if (found) {
                app::log_error(
                    "[runs] more than one task of the model declares '" + std::string(identifier) +
                    "', so none is chosen and the requirement travels with what it always carried");
                return {};
            }
            found = &task;
            feature = &each;
        }
    if (!found) return {};
    TaskRequirement requirement;
    requirement.summary = found->summary;
    requirement.spec = found->spec;
    requirement.depends_on = found->depends_on;
    requirement.owns_resources = found->owns_resources;
    requirement.success_criteria = found->success_criteria;
    requirement.repository = found->repository;
    requirement.domain = found->domain;
    requirement.model = found->model;
    requirement.effort = found->effort;
    requirement.feature_dir = feature->dir;
    if (!found->repository.empty()) {
        const governance::GovernedRepo* named = nullptr;
        bool twice = false;
        for (const auto& repo : model.repositories)
            if (repo.id == found->repository) {
                if (named)
                    twice = true;
                else
                    named = &repo;
            }
        // An id that is unknown, declared twice or without a path leaves repo unset while the
        // repository text stays. task_repository_on_disk uses that difference to tell an
        // unresolved repository from a task that names none.
        if (named && !twice && !named->path.empty())
            requirement.repo = TaskRequirement::Repository{named->id, named->path, named->domains};
    }
    return requirement;
}

// Fails softly: a model that cannot be read is logged, and the caller gets an empty requirement,
// the same as for a task the model does not know.
TaskRequirement model_requirement_cached(const fs::path& governance_root, std::string_view identifier,
                                         projects::Cache& cache) {
    if (identifier.empty()) return {};
    auto model = projects::governance_model_cached(cache, governance_root.string());
    if (!model) {
        app::log_error("[runs] the model of " + governance_root.string() +
                       " could not be read, so the requirement travels with what it always carried: " +
                       model.error().message());
        return {};
    }
    auto typed = typed_governance_model(model);
    return typed ? model_task_requirement(*typed, identifier) : TaskRequirement{};
}

// Turns the cached JSON into the typed model by writing it out and parsing it again. A failed
// reading, an absent model and a parse error all give an empty result.
std::optional<governance::GovernanceModel> typed_governance_model(
    const Result<std::optional<projects::GovernanceModel>>& cached) {
    if (!cached || !*cached) return std::nullopt;
    auto model = governance::read_governance_model((*cached)->dump());
    if (!model) return std::nullopt;
    return std::move(*model);
}

// Same outcome as the cached variant, but the model is asked of the engine on each call, which
// suits the start of a run.
TaskRequirement model_requirement_for_run(const fs::path& governance_root, std::string_view identifier) {
    if (identifier.empty()) return {};
    auto model = governance::engine_model(governance_root);
    if (!model) {
        app::log_error("[runs] the model of " + governance_root.string() +
                       " could not be read, so the requirement travels with what it always carried: " +
                       model.error().message());
        return {};
    }
    return *model ? model_task_requirement(**model, identifier) : TaskRequirement{};
}

std::optional<std::string> spec_front_matter_domain(const fs::path& governance_root, std::string_view spec) {
    // The spec path comes from the model, so one that is absolute or climbs with ".." is dropped
    // before it is joined to the governance root.
    if (spec.empty() || !is_plain_relative(fs::path(spec))) return std::nullopt;
    const auto file = governance_root / fs::path(spec);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kSpecReadLimit || ec) return std::nullopt;
    auto text = app::read_stored_file(file);
    if (!text) return std::nullopt;
    std::vector<std::string_view> lines;
    // Splits the text into views of it, so the text must outlive the lines. A last line without a
    // newline is kept, and a trailing carriage return is cut off.
    for (std::size_t start = 0; start <= text->size();) {
        auto end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        auto line = std::string_view(*text).substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == text->size()) break;
        start = end + 1;
    }
    if (lines.empty() || rtrim(lines.front()) != "---") return std::nullopt;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto line = lines[i];
        if (rtrim(line) == "---") break;
        // Indented lines belong to some other key, so a nested "domain:" is not mistaken for the
        // one at the top level.
        if (line.empty() || line.front() == ' ' || line.front() == '\t') continue;
        if (!line.starts_with("domain:")) continue;
        auto value = line.substr(7);
        // The comment is cut first, then blanks and quotes: domain: "DOM-A" # note gives DOM-A.
        // The first top-level domain line settles the answer.
        value = value.substr(0, value.find('#'));
        std::string domain = app::trimmed(value);
        const auto first = domain.find_first_not_of("'\"");
        const auto last = domain.find_last_not_of("'\"");
        domain =
            first == std::string::npos ? std::string() : app::trimmed(domain.substr(first, last - first + 1));
        // A global domain ties the spec to no particular repository, so it is reported like a
        // missing one and the comparison is skipped.
        if (domain.empty() || domain == "DOM-GLOBAL") return std::nullopt;
        return domain;
    }
    return std::nullopt;
}

Result<TaskRepository> task_repository_on_disk(const TaskRequirement& requirement,
                                               const fs::path& governance_root,
                                               const std::vector<threads::Root>& governed_roots) {
    for (const auto& entry : requirement.owns_resources)
        if (!is_plain_relative(fs::path(entry)))
            return std::unexpected(errors::path_outside_root(entry, governance_root.string()));
    std::optional<AppError> remembered;
    for (const auto& root : governed_roots) {
        std::vector<std::string> misplaced;
        bool accepted = false;
        for (const auto& entry : requirement.owns_resources) {
            const auto place = entry_place(entry, root.repo, governance_root);
            if (place == EntryPlace::accepts) {
                accepted = true;
                break;
            }
            if (place == EntryPlace::misplaced) misplaced.push_back(entry);
        }
        // One root that suits the task is enough and clears what earlier roots left behind. A root
        // suits it when it accepts an entry or when no entry is misplaced, so a task owning
        // nothing passes. If none suits, the error describes the last root tried.
        if (accepted || misplaced.empty()) {
            remembered.reset();
            break;
        }
        remembered = errors::chain_task_outside_governed_root(misplaced, governance_root.string());
    }
    if (remembered) return std::unexpected(*remembered);

    // With no repository named, the thread must have exactly one governed root, since nothing here
    // could choose between several.
    if (!requirement.repo) {
        if (!requirement.repository.empty())
            return std::unexpected(errors::chain_task_repository_unresolved(requirement.repository));
        if (governed_roots.empty()) return std::unexpected(errors::governed_root_missing());
        if (governed_roots.size() > 1) return std::unexpected(errors::governed_root_ambiguous());
        return TaskRepository{governed_roots.front().repo, std::nullopt, true};
    }
    const auto& repo = *requirement.repo;
    if (!requirement.domain.empty() && !contained(repo.domains, requirement.domain))
        return std::unexpected(errors::chain_spec_repository_mismatch(repo.id, requirement.domain));
    // The spec is checked apart from the model, because its own header may name a domain that
    // differs from the one the task declares.
    if (auto domain = spec_front_matter_domain(governance_root, requirement.spec);
        domain && !contained(repo.domains, *domain))
        return std::unexpected(errors::chain_spec_repository_mismatch(repo.id, *domain));
    // Gives back the root's spelling of the path, not the model's, when both mean the same folder.
    for (const auto& root : governed_roots)
        if (git::same_path_text(root.repo, repo.path)) return TaskRepository{root.repo, repo.id, true};
    std::error_code ec;
    if (!fs::exists(repo.path, ec))
        return std::unexpected(errors::chain_task_repository_absent(repo.id, repo.path));
    // Git prints an empty prefix at the top of a working tree and something like "sub/" below it.
    // A folder inside another repository is therefore refused, as is one where git fails.
    auto prefix = git::run_git_args(repo.path, {"rev-parse", "--show-prefix"},
                                    "asking whether the task's repository is on this disk");
    if (!prefix || !app::trimmed(*prefix).empty())
        return std::unexpected(errors::chain_task_repository_absent(repo.id, repo.path));
    return TaskRepository{repo.path, repo.id, false};
}

}  // namespace tarnwick::chain
