/*
 * Finds out whether the trunk has commits, missing from the checked-out branch, that touch the
 * documents one task draws on. The engine's answer gives the document paths, the trunk lookup
 * gives the ref, and a single git log over both gives the count and the touched paths. Each stage
 * needs the result of the one before and ends the work when it has none. An empty result can
 * therefore mean a failure as well as no drift.
 */
#include "governance/trunk_drift.h"

#include <algorithm>

#include "core/private_folder.h"
#include "engine/driver.h"
#include "git/queries.h"
#include "git/runner.h"
#include "governance/trunk.h"
#include "tasks/task_context.h"

namespace tarnwick::governance {

namespace {

bool is_commit_line(std::string_view line) {
    // The length of a full SHA-1 or SHA-256 object name in hex, which is what %H prints.
    return (line.size() == 40 || line.size() == 64) &&
           std::ranges::all_of(line, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

nlohmann::ordered_json to_json(const TrunkDrift& drift) {
    return {{"trunk", drift.trunk}, {"commits", drift.commits}, {"documents", drift.documents}};
}

std::optional<TrunkDrift> trunk_commits_behind(const std::filesystem::path& repository,
                                               const std::string& trunk,
                                               const std::vector<std::string>& paths) {
    // Without paths the log below would have no path limit and would count every commit of the
    // range.
    if (paths.empty() || trunk.empty() || trunk.starts_with('-')) return std::nullopt;
    auto branch = git::current_branch(repository);
    if (!branch || *branch == "HEAD") return std::nullopt;
    // Each path once, and read literally: a document named "a*.md" is no pattern.
    std::vector<std::string> unique;
    for (const auto& path : paths)
        if (std::ranges::find(unique, path) == unique.end()) unique.push_back(path);
    // With quotePath off, git prints non-ASCII names as they are, so they can be compared with the
    // given paths. The closing "--" makes what follows paths, not revisions.
    std::vector<std::string> args = {"-c",
                                     "core.quotePath=false",
                                     "log",
                                     "--format=%H",
                                     "--name-only",
                                     "--end-of-options",
                                     "HEAD.." + trunk,
                                     "--"};
    for (const auto& path : unique) args.push_back(":(literal)" + path);
    auto log = git::run_git_args(repository, args, "counting the trunk's commits");
    if (!log) return std::nullopt;
    TrunkDrift drift{.trunk = trunk};
    std::vector<std::string> touched;
    std::size_t start = 0;
    const std::string& text = *log;
    // Splits the output into lines, the last one with or without a newline. A hash, an empty line
    // and "a.md" add one commit and one touched path; the empty line is skipped.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
        if (is_commit_line(line))
            ++drift.commits;
        else if (!line.empty())
            touched.emplace_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (drift.commits == 0) return std::nullopt;
    // Only exact matches are named. A given folder matches files under it, so their commits count,
    // but those files are not listed in documents.
    for (const auto& path : touched)
        if (std::ranges::find(unique, path) != unique.end() &&
            std::ranges::find(drift.documents, path) == drift.documents.end())
            drift.documents.push_back(path);
    return drift;
}

std::vector<std::string> task_context_documents(const std::filesystem::path& root,
                                                const std::string& identifier,
                                                const std::filesystem::path& out) {
    // Values with a leading '-' could be taken for options on the command line, and an engine that
    // is too old is not run.
    if (identifier.starts_with('-') || root.string().starts_with('-') ||
        !engine_at_least(kTaskContextMinimum))
        return {};
    auto output = engine_output("task-context", {"task-context", "--id", identifier, "--out", out.string(),
                                                 "-d", root.string(), "--json"});
    if (!output || !*output) return {};
    auto answer = tasks::read_task_context_answer(**output);
    if (!answer || !answer->written || !answer->digest || !answer->digest->starts_with("sha256:")) return {};
    std::vector<std::string> paths;
    // A missing list, or one that is not an array, gives no paths; entries that are not strings
    // are skipped.
    if (answer->documents && answer->documents->is_array())
        for (const auto& document : *answer->documents)
            if (document.is_string()) paths.push_back(document.get<std::string>());
    return paths;
}

std::optional<TrunkDrift> prepare_task_context(bool behind_accepted, const GovernanceContext& context,
                                               const std::string& identifier, projects::Cache* cache) {
    if (behind_accepted) return std::nullopt;
    std::vector<std::string> paths;
    {
        // The context file lives only in a private folder of its own, gone when this block ends.
        auto scratch = app::PrivateFolder::make("tarnwick-task-context-");
        if (!scratch) return std::nullopt;
        paths = task_context_documents(context.governance_root, identifier, scratch->path() / "context.md");
    }
    // The trunk is resolved only once there are documents to ask about.
    if (paths.empty()) return std::nullopt;
    auto trunk = trunk_ref_for_repo(
        {context.governance_root, context.thread.roots, context.thread.thread.development_id}, cache);
    if (!trunk) return std::nullopt;
    return trunk_commits_behind(context.governance_root, *trunk, paths);
}

}  // namespace tarnwick::governance
