// What the code graph knows of the files a task owns, asked of the maker's tool before a fresh run:
// the neighbourhood of those files for every role, and the impact of each fragment in it for the
// reviewer. The answers are kept under the run's folder; every shortfall is a recorded miss.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chain/requirement.h"
#include "chain/role_documents.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

// At most this many entries are asked when globs are expanded, and this many impacts per run.
inline constexpr std::size_t kGraphQueryCap = 16;

enum class GraphMiss : std::uint8_t {
    no_resources,
    no_tracked_files,
    engine_unavailable,
    engine_failed,
    no_index,
    does_not_fit,
    no_fragments
};
std::string_view to_text(GraphMiss miss);

struct GraphStepInput {
    std::optional<TaskRequirement> requirement;
    fs::path governed_repository;
    std::string run_folder_name;
    fs::path governed_root;
};

struct NeighbourhoodSelection {
    enum class Kind : std::uint8_t { as_declared, globs_not_expanded, files } kind = Kind::as_declared;
    std::size_t selected = 0, total = 0, unmatched_globs = 0;
};

struct ImpactCounts {
    std::size_t carried = 0, fragments = 0, repeated = 0, declared_only = 0;
};

struct GraphImpacts {
    std::optional<fs::path> neighbourhood_document;
    std::vector<fs::path> impact_documents;
    std::optional<GraphMiss> neighbourhood_miss;  // none: carried
    NeighbourhoodSelection selection;
    std::variant<GraphMiss, ImpactCounts> impact = GraphMiss::no_resources;
};

// The entries asked and how they were chosen, from the owned resources and the tracked files (none
// when they could not be listed).
struct AskedEntries {
    std::vector<std::string> entries;
    NeighbourhoodSelection selection;
};
AskedEntries neighbourhood_entries(const std::vector<std::string>& resources,
                                   const std::optional<std::vector<std::string>>& tracked,
                                   const std::optional<std::string>& qualifier);

// The fragment's file name: characters outside [A-Za-z0-9._-] as "_", then ".json".
std::string fragment_file_name(std::string_view fragment);

// Runs the whole step; never fails.
GraphImpacts graph_impacts(const GraphStepInput& input);

// "[chain] graph: neighbourhood <N> · impact <I>".
std::string graph_summary_line(const GraphImpacts& impacts);

// The impact documents as reviewer documents: for --with-for when the engine's help names that
// option, else for --instruct with "[graph] impacts via --instruct (drovik without --with-for)"
// logged once. The engine is asked only when there is a document.
struct ImpactRouting {
    std::vector<RoleDocument> instruct;
    std::vector<RoleDocument> with_for;
};
ImpactRouting route_impact_documents(const fs::path& engine, const std::vector<fs::path>& impacts);

// Creates the folders and writes the bytes; false (logged) on a failure.
bool write_graph_answer(const fs::path& path, std::string_view bytes);

}  // namespace tarnwick::chain
