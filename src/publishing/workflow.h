// The GitHub Actions workflow that registers, after each merge to the default branch, the new
// versions of the specifications it changed: a fixed text with the repository's identity put in as
// YAML single-quoted scalars. Its bytes are the workbench's own; a copy that differs in any byte is
// another file.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "publishing/registration.h"

namespace tarnwick::publishing {

struct JobFile {
    std::string path;
    std::string content;
    bool operator==(const JobFile&) const = default;
};

inline constexpr std::string_view kWorkflowPath = ".github/workflows/stellwort-publish.yml";

// 'value' with every single quote doubled.
std::string yaml_single_quoted(std::string_view value);
// A control character as a message quotes it: '\t', '\n', '\r', '\0', else '\u{85}'.
std::string quoted_control_character(char32_t c);

// The workflow for the identity, or the first control character (U+0000 to U+001F, U+007F to
// U+009F) of its repository, then of its domain, quoted.
std::expected<JobFile, std::string> compose_workflow_file(const SpecificationHome& home);

}  // namespace tarnwick::publishing
