/*
 * Builds the requirement text by adding each trimmed, non-empty part to the base as a paragraph of
 * its own.
 */
#include "chain/requirement.h"

#include "core/shared_ops.h"

namespace tarnwick::chain {

std::string compose_requirement_text(std::string_view base, std::string_view title,
                                     std::string_view description, const TaskRequirement& requirement) {
    std::string out(base);
    auto append = [&](std::string_view part) {
        const std::string text = app::trimmed(part);
        if (text.empty()) return;
        out += "\n\n";
        out += text;
    };
    const std::string summary = app::trimmed(requirement.summary);
    // A summary of blanks counts as none, so title and description stand in for it.
    if (summary.empty()) {
        append(title);
        append(description);
    }
    append(summary);
    append(requirement.spec);
    for (const auto* list :
         {&requirement.depends_on, &requirement.owns_resources, &requirement.success_criteria})
        append(app::joined(*list, "\n"));
    return out;
}

}  // namespace tarnwick::chain
