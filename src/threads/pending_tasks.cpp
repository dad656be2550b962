/*
 * Goes from a thread id to a JSON array of reports by way of two records: the thread's names a
 * development, and the development's names the governance folder in which the tool is asked. What
 * to ask about comes from the first source that yields anything: the declared pieces, the one
 * artifact, then the features found on the declared branch. A step that fails ends the call with
 * its error, so the caller gets a report for each identifier or no array at all.
 */
#include "threads/pending_tasks.h"

#include "core/shared_ops.h"
#include "core/utf8.h"
#include "engine/tasks.h"
#include "git/queries.h"
#include "projects/development_records.h"
#include "threads/listing.h"

namespace tarnwick::threads {

namespace {

using nlohmann::ordered_json;

struct GovernanceScope {
    std::filesystem::path root;
    std::optional<std::string> branch;
    std::vector<std::string> pieces;
    std::optional<std::string> artifact;
};

// The first root with the governance role decides: if its worktree is missing or not text, the
// result is empty and later roots are not tried. Branch, pieces and artifact are optional, and one
// of the wrong type counts as absent.
std::optional<GovernanceScope> development_scope(const std::filesystem::path& developments,
                                                 const std::string& development_id) {
    auto record = projects::read_development(developments, development_id);
    if (!record) return std::nullopt;
    auto roots = record->find("roots");
    if (roots == record->end() || !roots->is_array()) return std::nullopt;
    for (const auto& root : *roots) {
        // The object test must come first, since value() throws on anything else. A root without a
        // role yields null, which does not equal the text and is skipped.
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
                                          std::string_view thread_id, PendingForm form) {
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

    // With pieces ["a", "b"] the artifact and the branch play no part in choosing. With no pieces
    // and artifact "x" the list is just "x"; an empty artifact text falls through to the branch.
    std::vector<std::string> identifiers = scope->pieces;
    if (identifiers.empty() && scope->artifact && !scope->artifact->empty())
        identifiers.push_back(*scope->artifact);
    // Without a declared piece, the features of the model's tasks on the governance root's branch.
    if (identifiers.empty() && scope->branch && !scope->branch->empty())
        identifiers = TRY(governance::engine_branch_features(scope->root, *scope->branch));
    if (identifiers.empty()) return std::unexpected(errors::governance_artifact_missing());

    std::optional<governance::OffBranch> off_branch;
    // Worked out once, as it concerns the root and not a piece. The development reports below do
    // not carry it.
    if (auto mismatch = git::branch_mismatch(scope->branch.value_or(""), git::current_branch(scope->root)))
        off_branch = governance::OffBranch{mismatch->expected, mismatch->actual};

    auto out = ordered_json::array();
    for (const auto& identifier : identifiers) {
        if (form == PendingForm::development_reports) {
            auto report = TRY(governance::engine_pending_report(scope->root, identifier,
                                                                governance::PendingKind::development));
            out.push_back(governance::to_json(report));
            continue;
        }
        auto report = TRY(governance::engine_pending_tasks_report(scope->root, identifier));
        report.off_branch = off_branch;
        out.push_back(governance::to_json(report));
    }
    return out;
}

}  // namespace tarnwick::threads
