#include "threads/pending_tasks.h"

#include "core/shared_ops.h"
#include "core/utf8.h"
#include "git/queries.h"
#include "governance/engine/driver.h"
#include "governance/engine/pending.h"
#include "projects/development_records.h"
#include "threads/listing.h"

namespace tarnwick::threads {

namespace {

using nlohmann::ordered_json;

constexpr std::string_view kPendingMinimum = "0.3.0";

struct GovernanceScope {
    std::filesystem::path root;
    std::optional<std::string> branch;
    std::vector<std::string> pieces;
    std::optional<std::string> artifact;
};

std::optional<GovernanceScope> development_scope(const std::filesystem::path& developments,
                                                 const std::string& development_id) {
    auto record = projects::read_development(developments, development_id);
    if (!record) return std::nullopt;
    auto roots = record->find("roots");
    if (roots == record->end() || !roots->is_array()) return std::nullopt;
    for (const auto& root : *roots) {
        if (!root.is_object() || root.value("role", ordered_json()) != "governance") continue;
        auto worktree = root.find("worktree");
        if (worktree == root.end() || !worktree->is_string()) return std::nullopt;
        GovernanceScope scope{worktree->get<std::string>(), std::nullopt, {}, std::nullopt};
        if (auto branch = root.find("branch"); branch != root.end() && branch->is_string())
            scope.branch = branch->get<std::string>();
        if (auto pieces = record->find("pieces"); pieces != record->end() && pieces->is_array())
            for (const auto& piece : *pieces)
                if (piece.is_string()) scope.pieces.push_back(piece.get<std::string>());
        if (auto artifact = record->find("artifact"); artifact != record->end() && artifact->is_string())
            scope.artifact = artifact->get<std::string>();
        return scope;
    }
    return std::nullopt;
}

}  // namespace

Result<ordered_json> thread_pending_tasks(const std::filesystem::path& threads_folder,
                                          const std::filesystem::path& developments_folder,
                                          std::string_view thread_id) {
    auto listing = list_threads_sorted(threads_folder);
    if (!listing) return std::unexpected(listing.error());
    auto thread =
        std::ranges::find_if(listing->threads, [&](const ThreadRecord& t) { return t.id == thread_id; });
    if (thread == listing->threads.end())
        return std::unexpected(errors::thread_not_found(std::string(thread_id)));
    if (!thread->development_id) return std::unexpected(errors::root_missing_governance());
    auto scope = development_scope(developments_folder, *thread->development_id);
    if (!scope || !git::is_git_repository(scope->root))
        return std::unexpected(errors::root_missing_governance());

    std::vector<std::string> identifiers = scope->pieces;
    if (identifiers.empty() && scope->artifact && !scope->artifact->empty())
        identifiers.push_back(*scope->artifact);
    // The model's tasks that declare the root's branch are not asked for here (the engine driver
    // that answers it is not built): without pieces or an artifact there is nothing to ask.
    if (identifiers.empty()) return std::unexpected(errors::governance_artifact_missing());

    ordered_json off_branch = nullptr;
    if (auto mismatch = git::branch_mismatch(scope->branch.value_or(""), git::current_branch(scope->root)))
        off_branch = {{"expected", mismatch->expected}, {"actual", mismatch->actual}};

    if (!governance::engine_version())
        return std::unexpected(errors::engine_unavailable(std::string(kPendingMinimum)));
    auto out = ordered_json::array();
    for (const auto& identifier : identifiers) {
        auto artifact = governance::engine_pending_development_tasks(scope->root, identifier);
        if (!artifact) return std::unexpected(artifact.error());
        (*artifact)["offBranch"] = off_branch;
        out.push_back(std::move(*artifact));
    }
    return out;
}

}  // namespace tarnwick::threads
