/*
 * Answers commands about a thread's runs and the engine's profiles, with each handler returning
 * right after its first failure. The profile commands go through resolve_drovik_exe and reject the
 * call when there is no engine to ask. The last-run command is looser: a thread without a run
 * folder gets the text null, and an engine that is absent or fails leaves the run resumable.
 * Preferences are loaded anew whenever an engine is chosen, so nothing is remembered here between
 * two commands.
 */
#include "runs/state_commands.h"

#include <chrono>

#include "core/try.h"
#include "git/worktree.h"
#include "machine/derived.h"
#include "machine/preferences.h"
#include "runs/profiles_file.h"
#include "runs/run_state.h"
#include "threads/listing.h"

namespace tarnwick::runs {

namespace {

using nlohmann::json;

// The worktree of the thread's only governed root; none when it has none or several.
std::optional<std::filesystem::path> governed_worktree(const std::vector<threads::Root>& roots) {
    std::optional<std::filesystem::path> found;
    for (const auto& root : roots) {
        if (root.role != threads::Role::governed) continue;
        // A second governed root makes the choice ambiguous, so the answer is none rather than the
        // first of the list: roots governed, governance, governed give nullopt.
        if (found) return std::nullopt;
        found = root.worktree;
    }
    return found;
}

// The comparison is exact, case included. A word outside this list counts as unfinished, which
// leaves the run resumable in last_run_of.
bool is_finished(std::string_view outcome) {
    for (std::string_view done :
         {"BLOCKED", "APPROVED", "ESCALATED", "NO_DELIVERY", "SPEC_DECISION", "NO_CONVERGENCE"})
        if (outcome == done) return true;
    return false;
}

}  // namespace

Result<std::string> resolve_drovik_exe() {
    auto preferences = machine::load_preferences();
    machine::resolve_drovik_executable(preferences);
    if (preferences.drovikar_exe) {
        // A declared engine that is missing is an error and does not fall back to the one found,
        // so a wrong declaration shows up instead of another engine being asked. A flag without a
        // value counts as not missing.
        if (preferences.drovikar_exe_missing.value_or(false))
            return std::unexpected(errors::drovik_exe_missing(*preferences.drovikar_exe));
        return *preferences.drovikar_exe;
    }
    if (preferences.drovikar_exe_found) return *preferences.drovikar_exe_found;
    return std::unexpected(errors::drovik_exe_undeclared(
        preferences.drovikar_exe_searched.value_or(std::vector<std::string>{})));
}

// Absent values are left out rather than written as null. A finished run gives
// {"resumable":false,"outcome":"APPROVED","iterations":3}, an unfinished one
// {"resumable":true,"recordedProfile":"x"}.
nlohmann::ordered_json last_run_json(const LastRun& last) {
    nlohmann::ordered_json out;
    out["resumable"] = last.resumable;
    if (last.outcome) out["outcome"] = *last.outcome;
    if (last.iterations) out["iterations"] = *last.iterations;
    if (last.recorded_profile) out["recordedProfile"] = *last.recorded_profile;
    return out;
}

LastRun last_run_of(const std::optional<std::string>& engine, const std::filesystem::path& run_folder) {
    LastRun last;
    // Every early return hands back the default LastRun, resumable and with nothing else set: not
    // knowing how a run ended must not rule out resuming it.
    if (!engine) return last;
    auto output = run_drovik_captured(*engine, {"show", run_folder.string(), "--json"});
    if (!output || output->code != 0) return last;
    // With exceptions switched off, malformed output comes back as a discarded value, which the
    // next line tests.
    json answer = json::parse(output->stdout_text, nullptr, false);
    if (answer.is_discarded()) return last;
    std::optional<std::string> outcome;
    std::optional<std::uint64_t> iterations;
    std::optional<std::string> profile;
    if (answer.is_object()) {
        if (auto it = answer.find("outcome"); it != answer.end() && it->is_string())
            outcome = it->get<std::string>();
        // The parser stores a plain 3 as unsigned, so that test comes first and keeps values
        // beyond the signed range out of the signed read. -1 and 3.0 are ignored, leaving
        // iterations unset.
        if (auto it = answer.find("iterations"); it != answer.end() && it->is_number_integer() &&
                                                 (it->is_number_unsigned() || it->get<std::int64_t>() >= 0))
            iterations = it->get<std::uint64_t>();
    }
    // The pointer lookup is false when any step of the path is absent, or when the answer is no
    // object, so at() is reached only for a value that exists.
    const auto pointer = json::json_pointer("/launch/profile/id");
    if (answer.contains(pointer) && answer.at(pointer).is_string())
        profile = answer.at(pointer).get<std::string>();
    // Only a finished run reports outcome and iterations; its profile is dropped. Any other run
    // keeps the default resumable and reports the profile alone, even if the engine named an
    // outcome.
    if (outcome && is_finished(*outcome)) {
        last.resumable = false;
        last.outcome = std::move(outcome);
        last.iterations = iterations;
        return last;
    }
    last.recorded_profile = std::move(profile);
    return last;
}

void drovik_state(app::CommandCall call, Context& ctx) {
    const auto ordinal = TRY_ARG(call, required<std::uint64_t>("ordinal"));
    auto run = ctx.runs.find(ordinal);
    if (!run) return call.reject_error(errors::unknown_run(ordinal));
    auto view = read_drovik_run_state(run->root, std::chrono::system_clock::now());
    call.resolve_text(run_state_view_json(view).dump());
}

void drovik_last_run(app::CommandCall call, Context& ctx) {
    const auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto loaded = threads::load_thread_with_roots(ctx.threads, thread_id);
    if (!loaded) return call.reject_error(loaded.error());
    auto preferences = machine::load_preferences();
    machine::resolve_drovik_executable(preferences);
    // No engine at all is not rejected here, unlike in resolve_drovik_exe: last_run_of takes the
    // empty optional and answers its default.
    const auto engine = preferences.drovikar_exe ? preferences.drovikar_exe : preferences.drovikar_exe_found;
    auto worktree = governed_worktree(loaded->roots);
    // The text null stands both for a thread without exactly one governed root and for a worktree
    // without a run folder.
    if (!worktree) return call.resolve_text("null");
    auto run_folder = git::latest_run_dir(*worktree);
    if (!run_folder) return call.resolve_text("null");
    call.resolve_text(last_run_json(last_run_of(engine, *run_folder)).dump());
}

void drovik_run_exists(app::CommandCall call, Context& ctx) {
    const auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto loaded = threads::load_thread_with_roots(ctx.threads, thread_id);
    if (!loaded) return call.reject_error(loaded.error());
    auto worktree = governed_worktree(loaded->roots);
    // The worktree is tested first, since it may only be dereferenced when there is one; without
    // it the answer is false, not an error.
    call.resolve_text(worktree && git::latest_run_dir(*worktree) ? "true" : "false");
}

void drovik_profiles(app::CommandCall call, Context&) {
    auto engine = resolve_drovik_exe();
    if (!engine) return call.reject_error(engine.error());
    auto document = list_drovik_profiles(*engine);
    if (!document) return call.reject_error(document.error());
    call.resolve_text(profiles_document_json(*document));
}

void drovik_profile_check(app::CommandCall call, Context&) {
    const auto profile = TRY_ARG(call, required<std::string>("profile"));
    auto engine = resolve_drovik_exe();
    if (!engine) return call.reject_error(engine.error());
    call.answer(check_drovik_profile(*engine, profile));
}

void drovik_profiles_file_read(app::CommandCall call, Context&) {
    auto engine = resolve_drovik_exe();
    if (!engine) return call.reject_error(engine.error());
    // The path is obtained through the engine, so reading the profiles needs a resolvable engine
    // even though the view itself is built from the path alone.
    auto path = declared_profiles_file_path(*engine);
    if (!path) return call.reject_error(path.error());
    auto view = read_profiles_file_view(*path);
    if (!view) return call.reject_error(view.error());
    call.resolve_text(view->dump());
}

void drovik_profiles_file_save(app::CommandCall call, Context&) {
    ProfilesSave save;
    save.base_path = TRY_ARG(call, required<std::string>("basePath"));
    save.base_text = TRY_ARG(call, required<std::string>("baseText"));
    save.base_sha256 = TRY_ARG(call, required<std::string>("baseSha256"));
    const auto edits = TRY_ARG(call, required<nlohmann::json>("edits"));
    save.overwrite = TRY_ARG(call, required<bool>("overwrite"));
    // The edits are checked before the engine is resolved, so malformed ones are rejected as an
    // invalid argument without looking for an engine or reaching save_profiles_file.
    auto read = read_profiles_edits(edits);
    if (!read)
        return call.reject_text("invalid args `edits` for command `drovik_profiles_file_save`: " +
                                read.error().message());
    save.edits = std::move(*read);
    auto engine = resolve_drovik_exe();
    if (!engine) return call.reject_error(engine.error());
    auto view = save_profiles_file(*engine, save);
    if (!view) return call.reject_error(view.error());
    call.resolve_text(view->dump());
}

}  // namespace tarnwick::runs
