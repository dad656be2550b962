// The publication job a moved repository carries: the GitHub Actions workflow that, after each merge
// to the default branch, registers the new versions of the specifications it changed (a fixed text
// with the repository's identity put in as YAML single-quoted scalars), and the script it runs. Their
// bytes are the workbench's own; a copy that differs in any byte is another file.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "publishing/registration.h"

namespace tarnwick::publishing {

struct JobFile {
    std::string path;
    std::string content;
    bool operator==(const JobFile&) const = default;
};

inline constexpr std::string_view kWorkflowPath = ".github/workflows/stellwort-publish.yml";
inline constexpr std::string_view kScriptPath = ".github/stellwort/publish.py";

// 'value' with every single quote doubled.
std::string yaml_single_quoted(std::string_view value);
// A control character as a message quotes it: '\t', '\n', '\r', '\0', else '\u{85}'.
std::string quoted_control_character(char32_t c);

// The workflow for the identity, or (the failure's message) the first control character (U+0000 to
// U+001F, U+007F to U+009F) of its repository, then of its domain, quoted.
Result<JobFile> compose_workflow_file(const SpecificationHome& home);

// The script the workflow runs (Python 3.9+, standard library only): its shebang, a header line
// that names the SHA-256 of the rest, and the rest.
std::string_view publish_script_body();
std::string publish_script();
// The workflow and the script, in this order; the workflow's refusal otherwise.
Result<std::vector<JobFile>> compose_publication_files(const SpecificationHome& home);

}  // namespace tarnwick::publishing
