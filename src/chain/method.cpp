/*
 * Places the method document in the run's folder for a run whose servers name `quorrel`, and turns
 * the install's outcome into a path or a logged miss. Callers get a path only for a document this
 * call wrote.
 */
#include "chain/method.h"

#include "chain/names.h"
#include "core/error_log.h"
#include "profiles/launch.h"

namespace tarnwick::chain {

std::optional<fs::path> the_method_path(std::string_view run_folder_name) {
    auto folder = run_folder(run_folder_name);
    if (!folder) return std::nullopt;
    return *folder / "the-method.md";
}

std::optional<std::string> method_install_message(const governance::MethodInstall& install) {
    using Kind = governance::MethodInstall::Kind;
    switch (install.kind) {
        case Kind::written:
        case Kind::present:
            return std::nullopt;
        case Kind::no_method_section:
            return "method none (noMethodSection)";
        case Kind::not_written:
            return "method none (notWritten " + profiles::path_to_slash_string(install.path) + ": " +
                   install.error + ")";
    }
    return std::nullopt;
}

std::optional<fs::path> chain_method_document(std::string_view run_folder_name, const fs::path& worktree,
                                              const fs::path& governed_root,
                                              const std::optional<RunServers>& servers) {
    // Checked first, so a run without that server installs and logs nothing.
    if (!names_quorrel(servers)) return std::nullopt;
    auto path = the_method_path(run_folder_name);
    if (!path) return std::nullopt;
    // The document goes to the run's folder, not into the worktree, which is only passed along to
    // the install.
    auto install = governance::install_quorrel_md(worktree, governed_root, *path);
    if (auto message = method_install_message(install)) app::log_error("[chain] " + *message);
    // `present` ends here without a path and, having no message, without a log line; the two
    // misses were logged just above.
    if (install.kind != governance::MethodInstall::Kind::written) return std::nullopt;
    return install.path;
}

}  // namespace tarnwick::chain
