// Runs a check as a user whom file permissions stop, also when the tests run as root.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tarnwick::testing {

// The user a root test process drops to: nobody.
inline constexpr unsigned kUnprivilegedId = 65534;

// Runs `check` in a child process; when the test runs as root the child first becomes nobody (user
// and group), with no supplementary groups. Answers the text `check` returned, or a text saying why the
// child could not run it: dropping privileges failed, `must_reach` (when given) is a folder the child
// cannot search, so a refusal would come from the way there rather than from the target, it crashed,
// or it took longer than 30 s. Nothing `check` does reaches this process: report through the text.
std::string run_as_unprivileged(const std::function<std::string()>& check,
                                const std::filesystem::path& must_reach = {});

// Runs `body` in a child process and answers the text it returned, or why it did not: it threw,
// crashed or took longer than `seconds`. Nothing `body` does reaches this process.
std::string run_in_child(const std::function<std::string()>& body, unsigned seconds = 30);

// Adds search (execute) permission for others to `from` and every folder below it down to `target`'s
// folder, so nobody can reach `target` from `from`; `target`'s own mode and the folders above `from`
// are untouched.
void let_others_reach(const std::filesystem::path& target, const std::filesystem::path& from);

}  // namespace tarnwick::testing
