/*
 * Picks the roles that read each kind of instruction and asks the engine for the launch plans they
 * come from. A role lookup starts from a thread: instruction_roles_of_thread lists the
 * developments, resolve_instruction_roles finds the one holding the thread and fetches its plan,
 * and roles_from_launch_plan picks names from the plan's sets. The plan functions build on
 * role_set_launch_plan, which joins key and slug into the plan id. Role lookups log a failure and
 * return fewer roles or none, while the plan functions hand their errors to the caller. No state
 * is kept between calls, so each lookup reads the folder again.
 */
#include "chain/roles.h"

#include <algorithm>

#include "chain/names.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/try.h"

namespace tarnwick::chain {

namespace {

using governance::RoleSet;
using governance::RoleSpec;

// The match is exact and case-sensitive, so "Governed" would not count as "governed".
bool holds(const std::vector<std::string>& texts, std::string_view text) {
    return std::ranges::find(texts, text) != texts.end();
}

// The sets holding a role one of the development's threads has; every set when none does.
std::vector<const RoleSet*> candidate_sets(const threads::Development& development,
                                           const std::vector<RoleSet>& sets) {
    // The pointers lead into `sets`, so the caller's vector must outlive the result and stay
    // unchanged while it is used.
    std::vector<const RoleSet*> out;
    if (development.threads && !development.threads->empty())
        for (const auto& set : sets)
            if (std::ranges::any_of(set.roles, [&](const RoleSpec& role) {
                    return std::ranges::any_of(
                        *development.threads,
                        [&](const threads::DevelopmentThread& t) { return t.role == role.role; });
                }))
                out.push_back(&set);
    // With sets A {builder, checker} and B {writer}, a thread in role "builder" leaves A alone. A
    // thread in role "scout", which neither holds, lands here and gets A and B, as does a
    // development without threads.
    if (out.empty())
        for (const auto& set : sets) out.push_back(&set);
    return out;
}

// None and ambiguous stay apart because callers answer them with different errors or log lines.
enum class Found { none, one, ambiguous };

// The one name among the candidate sets' roles that `qualifies`, or none, or ambiguous.
std::pair<Found, std::string> only_role(const std::vector<const RoleSet*>& sets,
                                        const std::function<bool(const RoleSpec&)>& qualifies) {
    std::optional<std::string> name;
    for (const auto* set : sets)
        for (const auto& role : set->roles) {
            if (!qualifies(role)) continue;
            // Names are compared, not role entries: "builder" qualifying in two sets is still one
            // answer, while "builder" and "coder" end the search as ambiguous.
            if (!name)
                name = role.role;
            else if (*name != role.role)
                return {Found::ambiguous, {}};
        }
    if (!name) return {Found::none, {}};
    return {Found::one, *name};
}

void log_without_document(std::string_view kind, std::string_view why) {
    app::log_error("[chain] " + std::string(kind) +
                   " travels without an instruction document: " + std::string(why));
}

}  // namespace

Result<std::string> developer_role_of_plan(const threads::Development& development,
                                           const std::vector<RoleSet>& sets) {
    auto [found, name] = only_role(candidate_sets(development, sets),
                                   [](const RoleSpec& role) { return holds(role.writes, "governed"); });
    if (found == Found::ambiguous) return std::unexpected(errors::development_role_ambiguous());
    if (found == Found::none) return std::unexpected(errors::development_role_missing());
    return name;
}

std::vector<InstructionRole> roles_from_launch_plan(const threads::Development& development,
                                                    const std::vector<RoleSet>& sets) {
    std::vector<InstructionRole> out;
    // A missing or ambiguous developer is only logged, so the reviewer below is still looked for
    // and may be the sole entry.
    if (auto developer = developer_role_of_plan(development, sets))
        out.push_back({*developer, std::string(kDeveloper)});
    else
        log_without_document(kDeveloper, developer.error().message());
    // `writes` must be empty, not merely lack "governed": a role that reads the governed
    // repository and writes another one is no reviewer.
    auto [found, name] = only_role(candidate_sets(development, sets), [](const RoleSpec& role) {
        return role.writes.empty() && holds(role.reads, "governed");
    });
    if (found == Found::one)
        out.push_back({name, std::string(kReviewer)});
    else
        log_without_document(kReviewer,
                             found == Found::none
                                 ? "no role of the team only reads the governed repository"
                                 : "more than one role of the team only reads the governed repository");
    return out;
}

Result<std::optional<governance::LaunchPlan>> role_set_launch_plan(const fs::path& governed_root,
                                                                   const threads::Development* development,
                                                                   std::string_view key,
                                                                   std::string_view slug) {
    // This is a success holding no plan, not an error. Callers have to test the inner optional
    // before they use the plan.
    if (!development || !development->set_id) return std::nullopt;
    // Slug "fix-login" with key "T-12" gives "fix-login-T-12"; an empty slug gives "T-12" without
    // a leading dash.
    const std::string id = slug.empty() ? std::string(key) : std::string(slug) + "-" + std::string(key);
    auto plan = TRY(governance::engine_launch_plan({.folder = governed_root,
                                                    .set = *development->set_id,
                                                    .artifact = std::nullopt,
                                                    .id = id,
                                                    .title = std::nullopt}));
    // TRY has already returned the engine's own errors. An empty answer becomes an error here, so
    // an empty success from this function means only that there was no development or no role set.
    if (!plan)
        return std::unexpected(
            errors::engine_failed(governed_root.string() + " is not a governance repository"));
    return plan;
}

Result<std::optional<governance::LaunchPlan>> development_launch_plan(const fs::path& governed_root,
                                                                      const threads::Development* development,
                                                                      std::string_view key,
                                                                      std::string_view slug) {
    if (!development) return std::nullopt;
    auto plan = role_set_launch_plan(governed_root, development, key, slug);
    if (!plan) {
        // Passed on unchanged so that callers can still tell an unavailable engine from a plan
        // that cannot be used.
        if (plan.error().kind() == ErrorKind::engine_unavailable) return plan;
        return std::unexpected(errors::development_plan_unusable(development->id, plan.error().message()));
    }
    // Two levels are tested: an empty outer optional (no role set) passes through as a success,
    // while a launch plan whose own `plan` is empty is refused.
    if (*plan && !(*plan)->plan)
        return std::unexpected(errors::development_plan_unusable(
            development->id,
            "the engine published no plan for the role-set '" + development->set_id.value_or("") + "'"));
    return plan;
}

Result<std::optional<governance::LaunchPlan>> task_launch_plan_for_target(
    const std::optional<TaskFacts>& task, const TargetContext& context) {
    const std::string key =
        chain_key(task ? std::optional(task->identifier) : std::nullopt, context.thread_id);
    // The title only feeds the slug. A task's title replaces the thread's, and a non-empty
    // requirement summary replaces both.
    std::string title = context.title;
    if (task) {
        title = task->title;
        if (task->requirement && !task->requirement->summary.empty()) title = task->requirement->summary;
    }
    // Stays null when the context names no development or an id that is not in the list;
    // role_set_launch_plan then answers with an empty success.
    const threads::Development* development = nullptr;
    if (context.development_id)
        for (const auto& candidate : context.developments)
            if (candidate.id == *context.development_id) development = &candidate;
    return role_set_launch_plan(context.governed_root, development, key, chain_slug(title, key));
}

std::vector<InstructionRole> resolve_instruction_roles(
    const fs::path& governed_root, std::string_view thread_id,
    const std::vector<threads::Development>& developments) {
    // Points into `developments`, and the first development that lists the thread wins.
    const threads::Development* holder = nullptr;
    for (const auto& development : developments)
        if (development.threads &&
            std::ranges::any_of(*development.threads,
                                [&](const threads::DevelopmentThread& t) { return t.id == thread_id; })) {
            holder = &development;
            break;
        }
    if (!holder) {
        app::log_error("[chain] thread " + std::string(thread_id) +
                       " is in no development: no instruction roles");
        return {};
    }
    // Only the sets of the answer are used, so no id or title is given. Unlike
    // role_set_launch_plan, a holder without a set id still asks the engine.
    auto plan = governance::engine_launch_plan({.folder = governed_root,
                                                .set = holder->set_id,
                                                .artifact = std::nullopt,
                                                .id = std::nullopt,
                                                .title = std::nullopt});
    if (!plan) {
        app::log_error("[chain] instruction roles could not be resolved: " + plan.error().message());
        return {};
    }
    if (!*plan) return {};
    return roles_from_launch_plan(*holder, (*plan)->sets);
}

std::vector<InstructionRole> instruction_roles_of_thread(const fs::path& governed_root,
                                                         std::string_view thread_id) {
    auto folder = app::developments_dir();
    // The folder's error is wrapped in the listing's result type, so one check below covers both
    // failures.
    auto listed = folder ? threads::list_developments(*folder)
                         : Result<threads::DevelopmentListing>(std::unexpected(folder.error()));
    if (!listed) {
        app::log_error("[chain] instruction roles could not be resolved: " + listed.error().message());
        return {};
    }
    return resolve_instruction_roles(governed_root, thread_id, listed->developments);
}

bool every_role_passes(const std::optional<fs::path>& governed_root,
                       const std::optional<std::string>& thread_id,
                       const std::function<bool(const std::string& role)>& check) {
    if (!governed_root || !thread_id) return true;
    bool all = true;
    // The loop does not stop at the first failure: `check` runs for each role, so whatever it
    // reports or records covers them all.
    for (const auto& role : instruction_roles_of_thread(*governed_root, *thread_id))
        if (!check(role.role)) all = false;
    return all;
}

}  // namespace tarnwick::chain
