// The requirement a chain run reads its task from: the identifier, then (without a summary) the
// task's title and description, then the model's requirement record, as paragraphs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::chain {

// The model's task that declares an identifier, as a run reads it.
struct TaskRequirement {
    std::string summary;
    std::string spec;
    std::vector<std::string> depends_on;
    std::vector<std::string> owns_resources;
    std::vector<std::string> success_criteria;
    // A text of the governed repository's record that the task's `repository` names, when one does.
    std::optional<std::string> repository_qualifier;
    std::string repository;  // the repository id the task declares
    std::string domain;
    std::string model;
    std::string effort;
    std::string feature_dir;
    // The model's repository the task's `repository` names, when exactly one names it with a path.
    struct Repository {
        std::string id;
        std::string path;
        std::vector<std::string> domains;
        bool operator==(const Repository&) const = default;
    };
    std::optional<Repository> repo;
    bool operator==(const TaskRequirement&) const = default;
};

// Each part trimmed; a part that is not empty follows two line feeds (also at the start).
std::string compose_requirement_text(std::string_view base, std::string_view title,
                                     std::string_view description, const TaskRequirement& requirement);

}  // namespace tarnwick::chain
