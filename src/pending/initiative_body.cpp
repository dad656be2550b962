#include "pending/initiative_body.h"

namespace tarnwick::pending {

nlohmann::json initiative_publication_body(const InitiativePublication& r) {
    // nlohmann::json keeps its members sorted by key, which is the order the server is sent.
    nlohmann::json body = {{"id", r.id}, {"title", r.title}};
    if (r.description) body["description"] = *r.description;
    if (r.state) body["state"] = *r.state;
    if (r.priority) body["priority"] = *r.priority;
    if (r.project) body["project"] = *r.project;
    if (!body.contains("priority")) body["priority"] = nullptr;
    if (!body.contains("project")) body["project"] = nullptr;
    return body;
}

}  // namespace tarnwick::pending
