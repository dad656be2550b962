// Where a governance repository's work lives: the one `residence` line of its `topology.yaml`. The
// file is YAML by name only; exactly that line is read and written, every other byte is left to the
// file's authors.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "projects/summary.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

enum class TopologyOrigin { declared, defaulted };

struct Topology {
    std::string governance_root;  // display text; empty in the default topology
    std::string path;             // the file's display text; empty in the default topology
    std::optional<std::string> declared;
    bool present = false;
    TopologyOrigin origin = TopologyOrigin::defaulted;
    std::optional<Residence> residence = Residence::github;
};

inline constexpr std::string_view kTopologyFile = "topology.yaml";

// A declaring line: its index and the cleaned value.
struct ResidenceLine {
    std::size_t index = 0;
    std::string value;
};

// The cleaned residence text of a top-level `residence:` line, or nothing.
std::optional<ResidenceLine> parse_residence_line(std::size_t index, std::string_view line);
// Lines end at a line feed, a carriage return before it dropped; a final line without one counts, a
// trailing line feed starts no other line.
std::vector<std::string_view> topology_lines(std::string_view text);

// The topology of a folder with no governance model.
Topology default_topology();
// Never fails for a missing file; any other read failure (invalid UTF-8 included) is
// topologyUnwritable.
Result<Topology> read_project_topology(const fs::path& root);

struct TopologyWrite {
    Topology topology;
    bool created = false;
};
// Rewrites or adds the residence line (topologyAmbiguous, file untouched, when two or more lines
// declare it) and answers the topology read back. Writes of one file in this process take turns.
Result<TopologyWrite> write_topology_residence(const fs::path& root, Residence residence);

// The quick reader of the residence alone, for the lease backend and the worker: the first
// non-empty declaration decides; a word other than the two is ioError.
Result<Residence> read_topology_residence(const fs::path& root);

// The governance model of a folder: none when it has none.
using ModelLookup = std::function<Result<std::optional<nlohmann::ordered_json>>(const fs::path& folder)>;
// The first existing folder of `roots` with a governance model; nothing when none has one; the
// lookup's error stops the walk.
Result<std::optional<fs::path>> find_governance_root(const std::vector<fs::path>& roots,
                                                     const ModelLookup& model_of);

nlohmann::ordered_json to_json(const Topology& topology);
nlohmann::ordered_json to_json(const TopologyWrite& change);

}  // namespace tarnwick::projects
