/*
 * Runs two read-only git queries for a delivery and turns exit codes and printed lines into plain
 * answers.
 */
#include "git/delivery_checks.h"

#include "core/try.h"
#include "core/utf8.h"
#include "git/runner.h"
#include "git/text.h"

namespace tarnwick::git {

Result<bool> index_has_staged_changes(const fs::path& dir) {
    // With --quiet git prints no diff and answers through its exit code, so 1 is an answer here
    // and not a failure.
    auto capture = TRY(run_git_capture(dir, {"diff", "--cached", "--quiet"}, "checking the index"));
    if (capture.code == 0) return false;
    if (capture.code == 1) return true;
    return std::unexpected(
        errors::git_error("checking the index exited " + std::to_string(capture.code) + ": " + capture.text));
}

std::vector<std::string> git_changed_names(const fs::path& dir, std::string_view a, std::string_view b,
                                           std::string_view c) {
    auto command = git_command(dir);
    // Without core.quotePath=false git would print a name such as é.txt quoted and in octal
    // escapes, which matches no file on disk.
    command.args_from({"-c", "core.quotePath=false", std::string(a), std::string(b), std::string(c)});
    auto output = run_git_output(command, "reading what this branch changed");
    std::vector<std::string> names;
    if (!output) return names;
    for (std::string_view line : output_lines(*output))
        if (auto name = app::trim_unicode_space(line); !name.empty()) names.emplace_back(name);
    return names;
}

}  // namespace tarnwick::git
