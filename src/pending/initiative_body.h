// The body of a POST to the coordination server's /initiatives: what a task of the general list is
// published as. Its members go out in the byte order of their keys.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::pending {

struct InitiativePublication {
    std::string id;
    std::string title;  // the task's text
    std::optional<std::string> description;
    std::optional<std::string> state;
    std::optional<std::string> priority;  // "low", "medium" or "high"
    std::optional<std::string> project;
};

// {description?, id, priority, project, state?, title}: `priority` and `project` are null when the
// record has none, `description` and `state` are left out.
nlohmann::json initiative_publication_body(const InitiativePublication& record);

}  // namespace tarnwick::pending
