/*
 * Answers the page's requests to list and save the run configurations of a thread's roots. Each
 * handler first resolves the thread to its roots; a save then picks the one root it names, so a
 * folder outside the thread is refused before anything is written. The listing joins what
 * detection finds with what is stored, root by root, and keeps a root's reading problem inside
 * that root's entry, so the other roots are still listed.
 */
#include "runconfig/commands.h"

#include <utility>

#include "core/folders.h"
#include "core/try.h"
#include "git/paths.h"
#include "runconfig/detect.h"
#include "runconfig/files.h"
#include "runconfig/migration.h"
#include "threads/developments.h"
#include "threads/roots.h"

namespace tarnwick::runconfig {
namespace {

using ordered_json = nlohmann::ordered_json;

// Turns an error into the file, line and message shown beside a root. The two run configuration
// kinds name their own file in their data; for other errors, or when that field is missing, the
// root stands in for the file.
RootFileProblem file_error_of(const AppError& error, const std::string& root) {
    const auto kind = error.kind_name();
    if (kind == "runConfigsUnreadable" || kind == "runConfigsWriteFailed") {
        const auto data = error.data();
        RootFileProblem out{data.value("file", root), std::nullopt, data.value("message", error.message())};
        // Only a reading problem has a line, and only when the data holds an unsigned number; a
        // null or negative one leaves the line unset.
        if (kind == "runConfigsUnreadable" && data.contains("line") && data["line"].is_number_unsigned())
            out.line = data["line"].get<std::uint32_t>();
        return out;
    }
    return {root, std::nullopt, error.message()};
}

struct Stored {
    std::vector<std::string> suppressed;
    std::vector<RunConfig> configs, templates;
};

// All or nothing: the first step that fails returns its error, and what was read before it is
// dropped.
Result<Stored> read_stored(const threads::Root& root, const std::optional<fs::path>& commands_json) {
    const fs::path folder(root.worktree);
    Stored stored;
    stored.suppressed = TRY(read_suppressed_ids(folder));
    // Must run before the load below, so that commands just moved in appear in this same listing.
    if (commands_json) TRY(migrate_commands_json(folder, root.repo, *commands_json));
    auto files = TRY(load_stored_and_templates(folder));
    stored.configs = std::move(files.configs);
    stored.templates = std::move(files.templates);
    return stored;
}

}  // namespace

Result<std::vector<threads::Root>> load_thread_roots(const threads::ThreadSource& threads,
                                                     std::string_view thread_id) {
    auto thread = TRY(threads.get_thread(thread_id));
    std::vector<threads::Development> developments;
    // The developments are read only for a thread that belongs to one, so a problem with their
    // folder cannot fail a thread that stands alone.
    if (thread.development_id) {
        auto folder = TRY(app::developments_dir());
        developments = std::move(TRY(threads::list_developments(folder)).developments);
    }
    return threads::thread_roots(thread, developments);
}

RunConfigsRoot list_root_configs(const threads::Root& root, const std::optional<fs::path>& commands_json) {
    RunConfigsRoot out{.root = root.worktree};
    // Detected before the stored files are touched, so there is something to show when reading
    // them fails.
    auto detected = detect_run_configs(fs::path(root.worktree));
    auto stored = read_stored(root, commands_json);
    if (!stored) {
        // The suppressed ids are not applied here, so detected configurations the user had removed
        // show again until the files can be read.
        out.configs = std::move(detected);
        out.error = file_error_of(stored.error(), root.worktree);
        return out;
    }
    out.configs = merge_with_detected(std::move(detected), std::move(stored->configs), stored->suppressed);
    out.templates = std::move(stored->templates);
    return out;
}

// The error key is present even without a problem, as null, and so is its line when unknown.
ordered_json to_json(const RunConfigsRoot& root) {
    ordered_json out = ordered_json::object();
    out["root"] = root.root;
    out["configs"] = write_run_config_list_json(root.configs);
    out["templates"] = write_run_config_list_json(root.templates);
    if (root.error) {
        out["error"] = {{"file", root.error->file},
                        {"line", root.error->line ? ordered_json(*root.error->line) : ordered_json(nullptr)},
                        {"message", root.error->message}};
    } else {
        out["error"] = nullptr;
    }
    return out;
}

// Returns the thread's own record of the root, so the saves write to the folder as the thread
// spells it and not as the page sent it. The first match wins.
Result<threads::Root> find_thread_root(const std::vector<threads::Root>& roots, std::string_view root) {
    for (const auto& candidate : roots)
        if (git::same_path_text(fs::path(candidate.worktree), fs::path(std::string(root)))) return candidate;
    return std::unexpected(errors::root_missing_not_mounted(std::string(root)));
}

void runconfig_configs(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    call.answer([&]() -> Result<ordered_json> {
        auto roots = TRY(load_thread_roots(ctx.threads, thread_id));
        auto path = commands_json_path();
        // A failure to find the old commands' path is not an error of the listing; it only means
        // that no migration is tried.
        const std::optional<fs::path> commands_json = path ? std::optional<fs::path>(*path) : std::nullopt;
        ordered_json listed = ordered_json::array();
        for (const auto& root : roots) listed.push_back(to_json(list_root_configs(root, commands_json)));
        // The nested braces build an object with the key roots; a thread without roots gives it an
        // empty array.
        return ordered_json{{"roots", std::move(listed)}};
    }());
}

void runconfig_save(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto configs = TRY_ARG(call, required<std::vector<RunConfig>>("configs"));
    auto removed = TRY_ARG(call, required<std::vector<std::string>>("removedDetectedIds"));
    call.answer([&]() -> Result<void> {
        auto roots = TRY(load_thread_roots(ctx.threads, thread_id));
        auto found = TRY(find_thread_root(roots, root));
        // The removed ids go along with the configurations in one call, as the next listing needs
        // both to leave out what the user removed.
        return save_configs(fs::path(found.worktree), configs, removed);
    }());
}

void runconfig_save_templates(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto templates = TRY_ARG(call, required<std::vector<RunConfig>>("templates"));
    call.answer([&]() -> Result<void> {
        auto roots = TRY(load_thread_roots(ctx.threads, thread_id));
        auto found = TRY(find_thread_root(roots, root));
        return save_templates(fs::path(found.worktree), templates);
    }());
}

}  // namespace tarnwick::runconfig
