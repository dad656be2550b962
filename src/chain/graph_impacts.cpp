/*
 * Asks the engine's index which code lies near a task's declared resources and what each fragment
 * found there affects, and stores the answers as files for the run. graph_impacts runs the steps
 * in order: resources are expanded into entries by neighbourhood_entries, the neighbourhood answer
 * supplies the fragments, and each fragment up to a cap gets an impact query. A step that yields
 * nothing leaves a GraphMiss saying why. route_impact_documents then picks the option that carries
 * the files, and graph_summary_line condenses the result into one log line.
 */
#include "chain/graph_impacts.h"

#include <algorithm>
#include <unordered_set>

#include "chain/briefing.h"
#include "chain/names.h"
#include "chain/run_servers.h"
#include "core/error_log.h"
#include "core/store.h"
#include "engine/operations.h"
#include "git/runner.h"

namespace tarnwick::chain {

namespace {

using Outcome = governance::GraphReportOutcome;

// No value means a report is there and the caller may go on. A kind outside the enum counts as an
// engine failure rather than as a report.
std::optional<GraphMiss> miss_of(Outcome::Kind kind) {
    switch (kind) {
        case Outcome::Kind::engine_unavailable:
            return GraphMiss::engine_unavailable;
        case Outcome::Kind::failed:
            return GraphMiss::engine_failed;
        case Outcome::Kind::no_index:
            return GraphMiss::no_index;
        case Outcome::Kind::report:
            return std::nullopt;
    }
    return GraphMiss::engine_failed;
}

// With -z git separates paths by NUL and does not quote them, so names with spaces, newlines or
// non-ASCII letters arrive intact. A failure gives nullopt, not an empty list:
// neighbourhood_entries passes the resources on as declared for the first, but finds nothing
// tracked for the second.
std::optional<std::vector<std::string>> tracked_files(const fs::path& repository) {
    auto listed = git::run_git_output(git::git_command_args(repository, {"ls-files", "-z"}),
                                      "listing the tracked files the neighbourhood is asked about");
    if (!listed) {
        app::log_error("[chain] the tracked files of " + repository.string() +
                       " could not be listed: " + listed.error().message());
        return std::nullopt;
    }
    return nul_separated(*listed);
}

}  // namespace

std::string_view to_text(GraphMiss miss) {
    switch (miss) {
        case GraphMiss::no_resources:
            return "noResources";
        case GraphMiss::no_tracked_files:
            return "noTrackedFiles";
        case GraphMiss::engine_unavailable:
            return "engineUnavailable";
        case GraphMiss::engine_failed:
            return "engineFailed";
        case GraphMiss::no_index:
            return "noIndex";
        case GraphMiss::does_not_fit:
            return "doesNotFit";
        case GraphMiss::no_fragments:
            return "noFragments";
    }
    return {};
}

std::string fragment_file_name(std::string_view fragment) {
    return plain_file_characters(fragment) + ".json";
}

// Turns declared resources, which may be globs, into the entries to ask about, and records in
// selection how that went. Literals are kept as declared; globs are replaced by the tracked files
// they match.
AskedEntries neighbourhood_entries(const std::vector<std::string>& resources,
                                   const std::optional<std::vector<std::string>>& tracked,
                                   const std::optional<std::string>& qualifier) {
    using Kind = NeighbourhoodSelection::Kind;
    AskedEntries out;
    const bool any_glob =
        std::ranges::any_of(resources, [](const std::string& r) { return is_glob_pattern(r); });
    if (!tracked) {
        out.entries = resources;
        out.selection.kind = any_glob ? Kind::globs_not_expanded : Kind::as_declared;
        return out;
    }
    std::vector<std::string> literals, matched;
    std::unordered_set<std::string> seen;
    // Literals are collected in a pass of their own, so a glob listed before them cannot add the
    // same file again. If a glob matches a.cpp and b.cpp and a.cpp is also a literal, matched
    // holds only b.cpp and the total is 2.
    for (const auto& resource : resources)
        if (!is_glob_pattern(resource)) {
            literals.push_back(resource);
            seen.insert(resource);
        }
    std::size_t unmatched = 0;
    for (const auto& pattern : resources) {
        if (!is_glob_pattern(pattern)) continue;
        bool any = false;
        for (const auto& file : *tracked) {
            if (!resource_matches(pattern, file)) continue;
            // Set before the duplicate test, so a glob whose files were all seen already still
            // counts as matched.
            any = true;
            if (seen.insert(file).second) matched.push_back(file);
        }
        if (!any) ++unmatched;
    }
    const std::unordered_set<std::string> tracked_set(tracked->begin(), tracked->end());
    const bool literal_tracked = std::ranges::any_of(
        literals, [&](const std::string& literal) { return tracked_set.contains(literal); });
    // Filled in before the early return below, because graph_impacts reads Kind::files with no
    // entries as "no tracked files".
    out.selection = {.kind = Kind::files,
                     .selected = 0,
                     .total = literals.size() + matched.size(),
                     .unmatched_globs = unmatched};
    if (matched.empty() && !literal_tracked) return out;
    // Without globs nothing was expanded, so the resources go out unchanged and the selection
    // returns to its defaults, without file counts.
    if (!any_glob) {
        out.entries = resources;
        out.selection = {};
        return out;
    }
    out.entries = literals;
    // Literals are never cut; only matched files are limited. The test also keeps the unsigned
    // subtraction from wrapping when literals alone reach the cap. With a cap of 10, 4 literals
    // would leave room for 6 files.
    const std::size_t room = literals.size() >= kGraphQueryCap ? 0 : kGraphQueryCap - literals.size();
    // Only expanded files get the qualifier, so "api" and src/b.cpp give "api:src/b.cpp"; literals
    // stay as the task wrote them.
    for (std::size_t i = 0; i < matched.size() && i < room; ++i)
        out.entries.push_back(qualifier ? *qualifier + ":" + matched[i] : matched[i]);
    out.selection.selected = out.entries.size();
    return out;
}

bool write_graph_answer(const fs::path& path, std::string_view bytes) {
    return write_run_document(path, bytes, "the graph's answer");
}

GraphImpacts graph_impacts(const GraphStepInput& input) {
    GraphImpacts out;
    const std::vector<std::string> resources =
        input.requirement ? input.requirement->owns_resources : std::vector<std::string>{};
    AskedEntries asked;
    if (!resources.empty()) {
        const std::optional<std::string> qualifier =
            input.requirement ? input.requirement->repository_qualifier : std::nullopt;
        asked = neighbourhood_entries(resources, tracked_files(input.governed_repository), qualifier);
    }
    out.selection = asked.selection;
    // Nothing to ask, so the engine is not called and both results carry the same reason.
    if (asked.entries.empty()) {
        const auto miss = asked.selection.kind == NeighbourhoodSelection::Kind::files
                              ? GraphMiss::no_tracked_files
                              : GraphMiss::no_resources;
        out.neighbourhood_miss = miss;
        out.impact = miss;
        return out;
    }
    // A missing run folder does not stop the queries; it only means that no answer can be stored,
    // which shows as does_not_fit and as zero carried impacts.
    auto folder = run_folder(input.run_folder_name);
    auto near = governance::engine_index_neighbourhood(input.governed_root, asked.entries);
    if (auto miss = miss_of(near.kind)) {
        out.neighbourhood_miss = *miss;
        out.impact = *miss;
        return out;
    }
    if (!folder) {
        out.neighbourhood_miss = GraphMiss::does_not_fit;
    } else {
        const auto path = *folder / "graph" / "neighbourhood.json";
        // The size check runs only after a successful write, and its result is assigned inside the
        // condition. An answer that was written but is too large stays on disk without being
        // handed over.
        if (write_graph_answer(path, near.report.text) &&
            (out.neighbourhood_document = context_file_if_small(path)))
            out.neighbourhood_miss.reset();
        else
            out.neighbourhood_miss = GraphMiss::does_not_fit;
    }
    // The fragments come from the answer in memory, so impacts are still asked for when the
    // neighbourhood document itself was not carried.
    const auto& fragments = near.report.fragments;
    if (fragments.empty()) {
        out.impact = GraphMiss::no_fragments;
        return out;
    }
    // The fragment count covers the whole list, including those past the cap. Of 5 fragments with
    // one failed query, one declared only, one repeated and two carried, the summary reads "2/5 (1
    // repeated, 1 declared only)".
    ImpactCounts counts{.carried = 0, .fragments = fragments.size(), .repeated = 0, .declared_only = 0};
    std::vector<nlohmann::json> written;
    std::vector<fs::path> carry;
    for (std::size_t i = 0; i < fragments.size() && i < kGraphQueryCap; ++i) {
        auto impact = governance::engine_index_impact(input.governed_root, fragments[i]);
        // One failed query skips that fragment and leaves the others alone; it shows only as a gap
        // between the counts.
        if (impact.kind != Outcome::Kind::report || !folder) continue;
        const auto path = *folder / "graph" / "impact" / fragment_file_name(fragments[i]);
        if (!write_graph_answer(path, impact.report.text)) continue;
        // The comparison must come before the push, or each answer would match itself.
        // Declared-only answers are remembered too but are counted as such first, even when they
        // repeat.
        const bool repeat = std::ranges::find(written, impact.report.impact) != written.end();
        written.push_back(impact.report.impact);
        if (impact.report.declared_only)
            ++counts.declared_only;
        else if (repeat)
            ++counts.repeated;
        else
            carry.push_back(path);
    }
    // The budget may drop some of the candidates, so the carried count is taken from what was
    // kept, not from the candidates.
    out.impact_documents = context_files_within_budget(carry);
    counts.carried = out.impact_documents.size();
    out.impact = counts;
    return out;
}

// Returns before asking for the engine's help text when there is nothing to route. Otherwise all
// files go into one list, with_for if the engine knows the option and instruct if not, and the
// reviewer is the only role that gets them.
ImpactRouting route_impact_documents(const fs::path& engine, const std::vector<fs::path>& impacts) {
    ImpactRouting out;
    if (impacts.empty()) return out;
    const bool with_for = engine_help_mentions(engine, "--with-for");
    if (!with_for) app::log_error("[graph] impacts via --instruct (drovik without --with-for)");
    for (const auto& path : impacts) (with_for ? out.with_for : out.instruct).push_back({path, "reviewer"});
    return out;
}

// File counts appear only when globs were expanded or nothing tracked was found. A full line reads
// "neighbourhood carried, files 3/5, 1 glob matched nothing · impact 2/4", and the bracket with
// repeats is added only if one of its counts is above zero.
std::string graph_summary_line(const GraphImpacts& impacts) {
    using Kind = NeighbourhoodSelection::Kind;
    std::string near = impacts.neighbourhood_miss
                           ? "none (" + std::string(to_text(*impacts.neighbourhood_miss)) + ")"
                           : std::string("carried");
    const auto& selection = impacts.selection;
    if (selection.kind == Kind::globs_not_expanded) near += ", globs not expanded";
    if (selection.kind == Kind::files) {
        near += ", files " + std::to_string(selection.selected) + "/" + std::to_string(selection.total);
        if (selection.unmatched_globs == 1) near += ", 1 glob matched nothing";
        if (selection.unmatched_globs > 1)
            near += ", " + std::to_string(selection.unmatched_globs) + " globs matched nothing";
    }
    std::string impact;
    if (const auto* miss = std::get_if<GraphMiss>(&impacts.impact)) {
        impact = "none (" + std::string(to_text(*miss)) + ")";
    } else {
        const auto& counts = std::get<ImpactCounts>(impacts.impact);
        impact = std::to_string(counts.carried) + "/" + std::to_string(counts.fragments);
        if (counts.repeated > 0 || counts.declared_only > 0)
            impact += " (" + std::to_string(counts.repeated) + " repeated, " +
                      std::to_string(counts.declared_only) + " declared only)";
    }
    return "[chain] graph: neighbourhood " + near + " \u00B7 impact " + impact;
}

}  // namespace tarnwick::chain
