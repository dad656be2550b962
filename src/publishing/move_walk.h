// The walk of a move to the coordination server, step by step: the three tokens checked (and the
// worker and CI tokens registered when the server allows it), the CI token and the address set on
// the GitHub repository, every specification registered with its history, the publication job
// brought onto the integration branch through a merged pull request, then the preferences and the
// residence written and checked. Every step reports `started` and one outcome; a walk that stops
// where a person must act ends `waiting`, and running it again walks every step from the start.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "projects/stellwort_move.h"
#include "publishing/gh.h"
#include "stellwort/transport.h"

namespace tarnwick::publishing {

namespace fs = std::filesystem;

struct MoveWalkServices {
    // A client of the server at the address with the token as its credential.
    std::function<std::unique_ptr<stellwort::StellwortTransport>(std::string_view url,
                                                                 std::string_view token)>
        make_client;
    publishing::GhRunner gh;
};
// The HTTPS client and run_gh.
MoveWalkServices move_walk_services();

// The steps in walk order: none to `history`, one `document` per path, one `job` per file, then the
// four last ones.
struct PlannedStep {
    std::string step;
    std::optional<std::string> path;
    bool operator==(const PlannedStep&) const = default;
};
std::vector<PlannedStep> build_move_plan(const std::optional<std::vector<std::string>>& documents,
                                         const std::vector<std::string>& job_paths);

// The specification documents of the commit ordered by their identifiers.
Result<std::vector<std::string>> move_document_paths(const fs::path& root, std::string_view commit);

// A file of the working tree that HEAD does not track.
bool job_file_untracked(const fs::path& root, std::string_view path);

// Moves whose walk has not ended yet, in this process.
int running_moves();
// Counts a move as running from its construction to its destruction.
class RunningMove {
public:
    RunningMove();
    ~RunningMove();
    RunningMove(const RunningMove&) = delete;
    RunningMove& operator=(const RunningMove&) = delete;
};

projects::MoveEnd walk_stellwort_move(const fs::path& root, const projects::MovePlan& plan,
                                      const MoveWalkServices& services,
                                      const std::function<void(const projects::MoveStep&)>& report);

}  // namespace tarnwick::publishing
