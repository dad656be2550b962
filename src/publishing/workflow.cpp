#include "publishing/workflow.h"

#include <optional>

#include "core/digest.h"
#include "core/shared_ops.h"
#include "core/utf8.h"

namespace tarnwick::publishing {
namespace {

// The trigger takes every specification the workbench registers, nested folders included.
constexpr std::string_view kWorkflow =
    "# Written by tarnwick (File > Move to stellwort, ADR-101). Do not edit: the application compares it "
    "byte for byte.\n"
    "# Registers on the StellWort server, by reference, the version of each specification that a merge to "
    "the "
    "default\n"
    "# branch changed. It never creates a specification.\n"
    "name: stellwort-publish\n"
    "\n"
    "on:\n"
    "  workflow_dispatch:\n"
    "  push:\n"
    "    paths: ['specs/**/SPEC-*.md']\n"
    "\n"
    "jobs:\n"
    "  publish:\n"
    "    if: github.ref == format('refs/heads/{0}', github.event.repository.default_branch)\n"
    "    runs-on: ubuntu-latest\n"
    "    steps:\n"
    "      - uses: actions/checkout@v4\n"
    "        with: { fetch-depth: 2 }\n"
    "      - run: python3 .github/stellwort/publish.py publicar --commit \"$GITHUB_SHA\"\n"
    "        env:\n"
    "          STELLWORT_URL: ${{ vars.STELLWORT_URL }}\n"
    "          STELLWORT_TOKEN: ${{ secrets.STELLWORT_TOKEN }}\n"
    "          STELLWORT_REPOSITORY: '{repository}'\n"
    "          STELLWORT_DOMAIN: '{domain}'\n";

std::optional<char32_t> first_control(std::string_view text) {
    while (!text.empty()) {
        const auto unit = app::decode_utf8(text);
        if (unit.valid && app::is_control_character(unit.code_point)) return unit.code_point;
        text.remove_prefix(unit.length);
    }
    return std::nullopt;
}

}  // namespace

std::string yaml_single_quoted(std::string_view value) {
    return "'" + app::replace_all(value, "'", "''") + "'";
}

std::string quoted_control_character(char32_t c) {
    switch (c) {
        case U'\t':
            return "'\\t'";
        case U'\n':
            return "'\\n'";
        case U'\r':
            return "'\\r'";
        case U'\0':
            return "'\\0'";
        default:
            break;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string digits;
    for (auto v = static_cast<std::uint32_t>(c); v > 0 || digits.empty(); v >>= 4)
        digits.insert(digits.begin(), hex[v & 15]);
    return "'\\u{" + digits + "}'";
}

Result<JobFile> compose_workflow_file(const SpecificationHome& home) {
    for (std::string_view text : {std::string_view(home.repository), std::string_view(home.domain)})
        if (auto c = first_control(text))
            return std::unexpected(errors::publication_identity_unfit(quoted_control_character(*c)));
    std::string content = app::replace_all(kWorkflow, "'{repository}'", yaml_single_quoted(home.repository));
    content = app::replace_all(content, "'{domain}'", yaml_single_quoted(home.domain));
    return JobFile{std::string(kWorkflowPath), std::move(content)};
}

std::string publish_script() {
    const std::string_view body = publish_script_body();
    return "#!/usr/bin/env python3\n# Written by tarnwick (File > Move to stellwort, ADR-101) from "
           "stellwort.py " +
           app::sha256_hex(body) + ". Do not edit.\n" + std::string(body);
}

Result<std::vector<JobFile>> compose_publication_files(const SpecificationHome& home) {
    auto workflow = compose_workflow_file(home);
    if (!workflow) return std::unexpected(workflow.error());
    return std::vector<JobFile>{std::move(*workflow), JobFile{std::string(kScriptPath), publish_script()}};
}

}  // namespace tarnwick::publishing
