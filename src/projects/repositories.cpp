/*
 * Runs git and the governance engine to inspect, clone and import repositories, then hands the
 * resulting folder to the project operations. The two clone commands share one in-flight flag, so
 * a second clone is refused instead of queued. Slow steps (clone, adopt, upgrade, reading the
 * engine's model) come first, and the registry's operations lock is taken just for the step that
 * creates or opens the project. probe_import and import_project both start from the engine's
 * upgrade report, and an absent report means the folder is not a governance repository.
 */
#include "projects/repositories.h"

#include <atomic>

#include "core/shared_ops.h"
#include "core/try.h"
#include "core/utf8.h"
#include "engine/driver.h"
#include "engine/upgrade.h"
#include "git/clone.h"
#include "git/runner.h"
#include "platform/process.h"
#include "projects/busy.h"
#include "projects/create.h"
#include "projects/engine_model.h"
#include "projects/log.h"
#include "projects/operations.h"
#include "projects/project_file.h"

namespace tarnwick::projects {
namespace {

// Held by one clone of either command, from its start to its end.
std::atomic<bool> clone_in_flight{false};

// The remote probe belongs to no repository, yet its git command needs a folder to run in. The
// current folder may have been deleted meanwhile; current_path then sets `ec` and the temporary
// folder stands in.
fs::path git_working_folder() {
    std::error_code ec;
    auto current = fs::current_path(ec);
    if (!ec) return current;
    return fs::temp_directory_path(ec);
}

// Git may print bytes in another encoding, so both streams are made valid UTF-8 before they are
// joined into an error text. An empty stream adds no blank line: out "" with err "fatal: x" gives
// just "fatal: x".
std::string joined_output(const platform::Output& run) {
    std::string out = app::trimmed(app::to_valid_utf8(run.out));
    std::string err = app::trimmed(app::to_valid_utf8(run.err));
    if (out.empty()) return err;
    if (err.empty()) return out;
    return out + "\n" + err;
}

// A missing member and one of another type both read as empty text, so callers test for empty and
// meet no type exception.
std::string model_text(const nlohmann::ordered_json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Steps and files are appended, so it expects a fresh probe: a second call on the same one would
// list them twice.
void fill_from_report(ImportProbe& probe, const governance::UpgradeReport& report) {
    probe.from = report.from;
    probe.to = report.to;
    probe.stamped = report.stamped;
    probe.behind = report.behind;
    for (const auto& step : report.steps) {
        UpgradeStep out{step.to, step.adr, step.title, {}};
        for (const auto& change : step.changes) out.changes.push_back({change.file, change.what});
        probe.steps.push_back(std::move(out));
    }
    for (const auto& file : report.regenerate) probe.regenerate.push_back({file.file, file.why});
    probe.git = report.tree.git;
    probe.dirty = report.tree.dirty;
    probe.dirty_entries = report.tree.entries;
}

}  // namespace

Result<void> probe_remote_repository(std::string_view url) {
    const std::string trimmed_url = app::trimmed(url);
    if (trimmed_url.empty()) return std::unexpected(errors::empty_url());
    if (auto refused = git::refused_clone_url(trimmed_url))
        return std::unexpected(errors::repository_unreachable("the URL is refused: " + *refused));
    // Without prompts, and only the transports a clone may use.
    auto command = git::git_command_args(git_working_folder(), {"ls-remote", "--", trimmed_url});
    // Git would otherwise wait for a user name or password that nobody can type here. With
    // GIT_TERMINAL_PROMPT=0 it fails instead, GCM_INTERACTIVE asks the same of the credential
    // manager, and the askpass variables are removed because they name programs that would ask in
    // their own way.
    command.set_env("GIT_TERMINAL_PROMPT", "0")
        .set_env("GCM_INTERACTIVE", "never")
        .set_env("GIT_ALLOW_PROTOCOL", "https:ssh:git:file")
        .remove_env("GIT_ASKPASS")
        .remove_env("SSH_ASKPASS");
    auto run = git::run_git_process(command);
    if (!run)
        return std::unexpected(
            errors::git_error("could not run git (checking the repository): " + run.error().message()));
    // Git ran but exited with a failure, which is taken as the repository not answering; a git
    // that could not be run at all was reported as gitError above.
    if (!run->status.success()) return std::unexpected(errors::repository_unreachable(joined_output(*run)));
    return {};
}

bool remote_urls_match(std::string_view a, std::string_view b) {
    auto compared = [](std::string_view url) {
        std::string text = app::trimmed(url);
        while (text.ends_with('/')) text.pop_back();
        // Has to follow the removal of the slashes: in `app.git/` the `.git` is not yet at the end
        // and would be kept.
        if (text.size() >= 4 && text.ends_with(".git")) text.resize(text.size() - 4);
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    return compared(a) == compared(b);
}

FolderCheck check_import_folder(const fs::path& folder, std::string_view expected_remote) {
    auto top = git::run_git_args(folder, {"rev-parse", "--show-toplevel"}, "reading the folder");
    if (!top || app::trimmed(*top).empty()) return {};
    // Git searches upwards, so a plain subfolder `/work/app/docs` of a repository answers
    // `/work/app`. Such a folder is no repository of its own and gets the same default answer as
    // one outside git.
    if (app::normalize_path(app::trimmed(*top)) != app::normalize_path(folder)) return {};
    auto origin = git::run_git_args(folder, {"remote", "get-url", "origin"}, "reading its origin");
    // A repository without an origin is still a repository; the failed command is not passed on as
    // an error.
    if (!origin || app::trimmed(*origin).empty()) return {.is_git = true};
    FolderCheck check{.is_git = true, .origin = app::trimmed(*origin)};
    // Without an expected remote there is nothing to match: the origin is reported and `matches`
    // is false.
    check.matches = !expected_remote.empty() && remote_urls_match(*check.origin, expected_remote);
    return check;
}

Result<void> clone_repository(std::string_view url, const fs::path& destination,
                              const std::vector<fs::path>& known_paths) {
    std::error_code ec;
    // Asked before the clone, because afterwards a folder made by git could not be told from one
    // the caller gave.
    const bool existed = fs::exists(destination, ec);
    // An error here returns at once and skips the clean-up below, which is for a git that ran and
    // reported failure.
    auto capture = TRY(git::clone_repository(url, destination, known_paths));
    if (!capture.success) {
        // A failed clone leaves nothing behind: the folder it made goes, an empty one given stays.
        if (existed) {
            for (const auto& entry : fs::directory_iterator(destination, ec))
                fs::remove_all(entry.path(), ec);
        } else {
            fs::remove_all(destination, ec);
        }
        return std::unexpected(errors::clone_failed(capture.code, capture.text));
    }
    return {};
}

Result<ProjectSummary> create_project_from_repository(ProjectRegistry& registry, std::string_view url,
                                                      const fs::path& destination, const KnownPaths& known,
                                                      const std::vector<std::string>& thread_ids) {
    const std::string trimmed_url = app::trimmed(url);
    if (trimmed_url.empty()) return std::unexpected(errors::empty_url());
    // A command that arrives while another clone runs is answered create_in_flight straight away;
    // it does not wait.
    auto mark = InFlightMark::take(clone_in_flight);
    if (!mark) return std::unexpected(errors::create_in_flight());
    // Checked before the clone, so an engine that does not meet the minimum for adopting is
    // reported before anything is downloaded.
    TRY_VOID(governance::require_engine(governance::kAdoptMinimum));
    auto paths = TRY(known());
    TRY_VOID(clone_repository(trimmed_url, destination, paths));
    // Only the clone step cleans up after itself. When adopting fails or no name is declared, the
    // cloned folder stays on disk and the error is given its path.
    auto adopt = TRY(governance::engine_adopt(destination));
    if (!adopt.success)
        return std::unexpected(
            errors::adopt_failed(adopt.exit_code, adopt.output, display_text(destination)));
    auto model = TRY(engine_model(destination));
    auto name = declared_project_name(model);
    if (!name)
        return std::unexpected(errors::engine_failed("el modelo de " + display_text(destination) +
                                                     " no declara nombre de proyecto, y no se inventa uno"));
    // Taken this late because clone and adoption can run long and other project operations wait on
    // this lock. `held` is passed on as proof that it is held.
    auto held = TRY(registry.lock_operations());
    return create_project_at_root(registry, held, destination, std::move(*name), "", thread_ids, trimmed_url);
}

Result<std::string> import_declared_repository(ProjectRegistry& registry, std::string_view project_id,
                                               std::string_view repo_id, const fs::path& destination,
                                               const KnownPaths& known) {
    auto mark = InFlightMark::take(clone_in_flight);
    if (!mark) return std::unexpected(errors::create_in_flight());
    // The root is copied out so that the projects lock is released before the engine and git run.
    // The lambda's `true` is merely a value for with_projects to answer; an unknown id shows as an
    // empty `root`.
    std::optional<fs::path> root;
    TRY(registry.with_projects([&](std::vector<RegisteredProject>& projects) {
        for (const auto& project : projects)
            if (project.id == project_id) root = project.root;
        return true;
    }));
    if (!root) return std::unexpected(errors::project_not_open(std::string(project_id)));
    auto model = TRY(engine_model(*root));
    std::string remote;
    if (model) {
        if (auto repositories = model->find("repositories");
            repositories != model->end() && repositories->is_array()) {
            for (const auto& repo : *repositories) {
                // The first entry with this id decides, even when it has no remote; a later entry
                // with the same id is not looked at.
                if (!repo.is_object() || model_text(repo, "id") != repo_id) continue;
                remote = app::trimmed(model_text(repo, "remote"));
                break;
            }
        }
    }
    // A missing model, no `repositories` list, an unknown id and an entry without a remote all end
    // here with the same error.
    if (remote.empty()) return std::unexpected(errors::repository_not_declared(std::string(repo_id)));
    auto paths = TRY(known());
    TRY_VOID(clone_repository(remote, destination, paths));
    return destination.string();
}

Result<ImportProbe> probe_import(ProjectRegistry& registry, const fs::path& root) {
    auto report = TRY(governance::engine_upgrade_report(root));
    if (!report) return std::unexpected(errors::not_a_governance_repo(display_text(root)));
    ImportProbe probe;
    fill_from_report(probe, *report);
    auto declared = read_project_file(root);
    if (declared) {
        probe.project.state = ImportProjectState::existing;
        probe.project.name = declared->name;
        // Asked before the open check, since an id registered elsewhere says nothing about this
        // folder. With `p1` registered at /a, probing /b sets duplicate_of to /a and leaves
        // already_open at its default.
        auto other = TRY(project_root_conflict(registry, declared->id, root));
        if (other) {
            probe.project.duplicate_of = *other;
        } else {
            probe.project.already_open = TRY(project_is_registered(registry, declared->id));
        }
    } else if (declared.error().kind() == ErrorKind::not_a_project) {
        probe.project.state = ImportProjectState::none;
        auto model = TRY(engine_model(root));
        probe.project.name = declared_project_name(model);
    } else if (declared.error().kind() == ErrorKind::project_unreadable) {
        // A broken project file is a result to show, not a failed probe. The reason comes from the
        // error's data when it is text there, else from its message; error kinds not named in
        // these branches fail the probe.
        probe.project.state = ImportProjectState::unreadable;
        auto data = declared.error().data();
        probe.project.reason = data.is_object() && data.contains("reason") && data["reason"].is_string()
                                   ? data["reason"].get<std::string>()
                                   : declared.error().message();
    } else {
        return std::unexpected(declared.error());
    }
    return probe;
}

Result<ImportResult> import_project(ProjectRegistry& registry, const fs::path& root,
                                    const std::vector<std::string>& thread_ids) {
    // The tool runs without the registry's lock: an upgrade may take long, and every other project
    // operation waits on that lock.
    auto report = TRY(governance::engine_upgrade_report(root));
    if (!report) return std::unexpected(errors::not_a_governance_repo(display_text(root)));
    ImportProbe probe;
    fill_from_report(probe, *report);
    ImportResult result;
    // A clean tree is demanded only when there is something to adapt. A dirty repository that is
    // up to date and has nothing to regenerate is imported as it is.
    if (probe.behind || !probe.regenerate.empty()) {
        if (probe.dirty) return std::unexpected(errors::upgrade_dirty(probe.dirty_entries));
        auto applied = TRY(governance::engine_apply_upgrade(root));
        if (!applied.succeeded) return std::unexpected(errors::upgrade_failed(applied.output));
        result.adapted = true;
    }
    // Read after the upgrade, so the project name and the repositories listed below reflect the
    // adapted files.
    auto model = TRY(engine_model(root));
    auto held = TRY(registry.lock_operations());
    // Looked at under the lock: another import may have written the project file meanwhile.
    if (!project_file_exists(root)) {
        auto name = declared_project_name(model);
        if (!name)
            return std::unexpected(
                errors::engine_failed("el modelo de " + display_text(root) +
                                      " no declara nombre de proyecto, y no se inventa uno"));
        result.project =
            TRY(create_project_at_root(registry, held, root, std::move(*name), "", thread_ids, std::nullopt));
        result.opened = OpenOutcome::created;
    } else {
        auto declared = TRY(read_project_file(root));
        // Asked before opening, because the outcome must tell whether the project was open before
        // this call.
        const bool open = TRY(project_is_registered(registry, declared.id));
        result.project = TRY(open_project_at_root(registry, held, root, thread_ids));
        result.opened = open ? OpenOutcome::already_open : OpenOutcome::opened;
    }
    if (model) {
        if (auto repositories = model->find("repositories");
            repositories != model->end() && repositories->is_array()) {
            for (const auto& repo : *repositories) {
                // An entry without a role has empty role text and is therefore listed; only the
                // exact text `governance` is left out.
                if (!repo.is_object() || model_text(repo, "role") == "governance") continue;
                ImportRepository out;
                out.id = model_text(repo, "id");
                out.remote = model_text(repo, "remote");
                out.declared_path = model_text(repo, "path");
                // Without a declared path the repository is still listed, with its folder fields
                // at their defaults.
                if (!out.declared_path.empty()) {
                    const fs::path path = resolve_declared_path(root, out.declared_path);
                    out.path = display_text(path);
                    std::error_code ec;
                    out.exists = fs::is_directory(path, ec);
                    // Compared with the externals of the project just created or opened, so this
                    // loop has to follow that step.
                    for (const auto& external : result.project.externals)
                        if (same_folder(external.path, path)) out.already_external = true;
                }
                result.repositories.push_back(std::move(out));
            }
        }
    }
    return result;
}

}  // namespace tarnwick::projects
