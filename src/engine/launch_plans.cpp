/*
 * Asks the engine for launch plans and start-up instructions and turns its JSON into structs. A
 * request passes the version gate, builds its arguments, runs the tool, parses the text and then
 * compares the projection name with the one understood here; the first step that fails ends it
 * with an error. Parsing goes through one reader per struct, each a table of keys and setters,
 * with nested lists handed to the reader of their element. role_set_lanes builds on the plan
 * request and runs it up to twice, first to see the role sets and then to plan the chosen one. No
 * state is kept between calls.
 */
#include "engine/launch_plans.h"

#include "engine/driver.h"
#include "engine/reports.h"
#include "engine/spec_levels.h"

namespace tarnwick::governance {
namespace {

using namespace reports;

// Each row gives a key, whether it must be present, and the setter for its member. Documents may
// also hold an array of values in order, so the order of the rows is part of the format here and
// in the readers below.
Read<EngineProblem> read_problem(const Node& value) {
    static constexpr std::array<Field<EngineProblem>, 3> members{{
        {"file", defaulted, [](const Node& v, EngineProblem& r) { return text_into(v, r.file); }},
        {"what", defaulted, [](const Node& v, EngineProblem& r) { return text_into(v, r.what); }},
        {"message", defaulted, [](const Node& v, EngineProblem& r) { return text_into(v, r.message); }},
    }};
    return read_struct(value, "EngineProblem", members);
}

// Only the role is required, since it is the name role_set_lanes matches on.
Read<RoleSpec> read_role_spec(const Node& value) {
    static constexpr std::array<Field<RoleSpec>, 6> members{{
        {"role", required, [](const Node& v, RoleSpec& r) { return text_into(v, r.role); }},
        {"display", defaulted, [](const Node& v, RoleSpec& r) { return text_into(v, r.display); }},
        {"writes", defaulted, [](const Node& v, RoleSpec& r) { return texts_into(v, r.writes); }},
        {"reads", defaulted, [](const Node& v, RoleSpec& r) { return texts_into(v, r.reads); }},
        {"declaresSpecLevel", defaulted,
         [](const Node& v, RoleSpec& r) { return flag_into(v, r.declares_spec_level); }},
        {"maxReviewRoundsDefault", defaulted,
         [](const Node& v, RoleSpec& r) { return optional_u32_into(v, r.max_review_rounds_default); }},
    }};
    return read_struct(value, "RoleSpec", members);
}

// The id is required because a later request passes it back as --set. An absent "offered" relies
// on the struct's initial value, which is true, unlike the other flags.
Read<RoleSet> read_role_set(const Node& value) {
    static constexpr std::array<Field<RoleSet>, 5> members{{
        {"id", required, [](const Node& v, RoleSet& r) { return text_into(v, r.id); }},
        {"name", defaulted, [](const Node& v, RoleSet& r) { return text_into(v, r.name); }},
        {"summary", defaulted, [](const Node& v, RoleSet& r) { return text_into(v, r.summary); }},
        {"roles", defaulted, [](const Node& v, RoleSet& r) { return list_into(v, r.roles, read_role_spec); }},
        {"offered", defaulted, [](const Node& v, RoleSet& r) { return flag_into(v, r.offered); }},
    }};
    return read_struct(value, "RoleSet", members);
}

// The repository, lane and laneMatched values are the ones role_set_lanes copies into its answer.
Read<PlannedRoot> read_planned_root(const Node& value) {
    static constexpr std::array<Field<PlannedRoot>, 8> members{{
        {"repository", required, [](const Node& v, PlannedRoot& r) { return text_into(v, r.repository); }},
        {"role", defaulted, [](const Node& v, PlannedRoot& r) { return text_into(v, r.role); }},
        {"path", defaulted, [](const Node& v, PlannedRoot& r) { return text_into(v, r.path); }},
        {"exists", defaulted, [](const Node& v, PlannedRoot& r) { return flag_into(v, r.exists); }},
        {"isGit", defaulted, [](const Node& v, PlannedRoot& r) { return flag_into(v, r.is_git); }},
        {"branch", defaulted, [](const Node& v, PlannedRoot& r) { return text_into(v, r.branch); }},
        {"lane", defaulted, [](const Node& v, PlannedRoot& r) { return text_into(v, r.lane); }},
        {"laneMatched", defaulted,
         [](const Node& v, PlannedRoot& r) { return flag_into(v, r.lane_matched); }},
    }};
    return read_struct(value, "PlannedRoot", members);
}

Read<PlannedAccess> read_planned_access(const Node& value) {
    static constexpr std::array<Field<PlannedAccess>, 2> members{{
        {"repository", required, [](const Node& v, PlannedAccess& r) { return text_into(v, r.repository); }},
        {"access", defaulted, [](const Node& v, PlannedAccess& r) { return text_into(v, r.access); }},
    }};
    return read_struct(value, "PlannedAccess", members);
}

Read<PlannedThread> read_planned_thread(const Node& value) {
    static constexpr std::array<Field<PlannedThread>, 3> members{{
        {"role", required, [](const Node& v, PlannedThread& r) { return text_into(v, r.role); }},
        {"display", defaulted, [](const Node& v, PlannedThread& r) { return text_into(v, r.display); }},
        {"roots", defaulted,
         [](const Node& v, PlannedThread& r) { return list_into(v, r.roots, read_planned_access); }},
    }};
    return read_struct(value, "PlannedThread", members);
}

// Refers to its role set by id only; the set itself is in the "sets" of the enclosing document.
Read<Plan> read_plan(const Node& value) {
    static constexpr std::array<Field<Plan>, 6> members{{
        {"setId", required, [](const Node& v, Plan& r) { return text_into(v, r.set_id); }},
        {"artifact", defaulted, [](const Node& v, Plan& r) { return text_into(v, r.artifact); }},
        {"taskId", defaulted, [](const Node& v, Plan& r) { return text_into(v, r.task_id); }},
        {"title", defaulted, [](const Node& v, Plan& r) { return text_into(v, r.title); }},
        {"roots", defaulted, [](const Node& v, Plan& r) { return list_into(v, r.roots, read_planned_root); }},
        {"threads", defaulted,
         [](const Node& v, Plan& r) { return list_into(v, r.threads, read_planned_thread); }},
    }};
    return read_struct(value, "Plan", members);
}

Read<LaunchPlan> read_plan_document(const Node& value) {
    static constexpr std::array<Field<LaunchPlan>, 6> members{{
        {"projection", required, [](const Node& v, LaunchPlan& r) { return text_into(v, r.projection); }},
        {"engine", defaulted, [](const Node& v, LaunchPlan& r) { return text_into(v, r.engine); }},
        {"root", defaulted, [](const Node& v, LaunchPlan& r) { return text_into(v, r.root); }},
        {"sets", defaulted, [](const Node& v, LaunchPlan& r) { return list_into(v, r.sets, read_role_set); }},
        {"plan", defaulted,
         [](const Node& v, LaunchPlan& r) -> Done {
             // A null plan is a valid answer, as when no set was asked for, and must not reach
             // read_plan, which wants the plan's fields.
             if (v.is_null()) {
                 r.plan.reset();
                 return {};
             }
             // A fault inside the plan fails the whole document instead of leaving it without a
             // plan.
             r.plan = TRY(read_plan(v));
             return {};
         }},
        {"problems", defaulted,
         [](const Node& v, LaunchPlan& r) { return list_into(v, r.problems, read_problem); }},
    }};
    return read_struct(value, "LaunchPlan", members);
}

// Both role and path are required: an entry without either could not be tied to a thread or found
// on disk.
Read<WrittenFile> read_written_file(const Node& value) {
    static constexpr std::array<Field<WrittenFile>, 4> members{{
        {"role", required, [](const Node& v, WrittenFile& r) { return text_into(v, r.role); }},
        {"threadId", defaulted, [](const Node& v, WrittenFile& r) { return text_into(v, r.thread_id); }},
        {"path", required, [](const Node& v, WrittenFile& r) { return text_into(v, r.path); }},
        {"written", defaulted, [](const Node& v, WrittenFile& r) { return text_into(v, r.written); }},
    }};
    return read_struct(value, "WrittenFile", members);
}

Read<LaunchInstructions> read_instructions_document(const Node& value) {
    static constexpr std::array<Field<LaunchInstructions>, 4> members{{
        {"projection", required,
         [](const Node& v, LaunchInstructions& r) { return text_into(v, r.projection); }},
        {"engine", defaulted, [](const Node& v, LaunchInstructions& r) { return text_into(v, r.engine); }},
        {"files", defaulted,
         [](const Node& v, LaunchInstructions& r) { return list_into(v, r.files, read_written_file); }},
        {"problems", defaulted,
         [](const Node& v, LaunchInstructions& r) { return list_into(v, r.problems, read_problem); }},
    }};
    return read_struct(value, "LaunchInstructions", members);
}

// Joins the pairs into one argument: ("maker", "t1") and ("checker", "t2") give
// "maker=t1,checker=t2". No pairs give an empty string.
std::string pairs_argument(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [left, right] : pairs) {
        // Every pair adds at least "=", so the text is empty only before the first one, even if
        // both halves are empty.
        if (!out.empty()) out += ',';
        out += left + "=" + right;
    }
    return out;
}

// The names must be equal to the letter: "launch-plan/2" is refused where "launch-plan/1" is
// expected, with no notion of a compatible newer form.
Result<void> projection_is(std::string_view label, std::string_view found, std::string_view expected) {
    if (found == expected) return {};
    return std::unexpected(errors::engine_failed(
        "`" + std::string(kEngineName) + " " + std::string(label) + "` habla la proyección «" +
        std::string(found) + "» y esta versión entiende «" + std::string(expected) + "»"));
}

// Covers text that could not be parsed; a document that parses but names another projection is
// reported by projection_is.
AppError unreadable_projection(std::string_view label, std::string_view fault) {
    return errors::engine_failed("la proyección de `" + std::string(kEngineName) + " " + std::string(label) +
                                 "` no se pudo leer: " + std::string(fault));
}

AppError not_a_governance_repository(const fs::path& folder) {
    return errors::engine_failed(folder.string() + " is not a governance repository");
}

}  // namespace

// Checks the form only. The projection name is read but not compared, so a caller that needs the
// right one must check it, as engine_launch_plan does.
Result<LaunchPlan> read_launch_plan(std::string_view text) {
    return read_document<LaunchPlan>(text, "a launch plan", read_plan_document);
}

Result<LaunchInstructions> read_launch_instructions(std::string_view text) {
    return read_document<LaunchInstructions>(text, "launch instructions", read_instructions_document);
}

ordered_json to_json(const EngineProblem& problem) {
    return {{"file", problem.file}, {"what", problem.what}, {"message", problem.message}};
}

// An unset number of review rounds is written as null, which keeps it apart from 0.
ordered_json to_json(const RoleSpec& role) {
    return {{"role", role.role},
            {"display", role.display},
            {"writes", role.writes},
            {"reads", role.reads},
            {"declaresSpecLevel", role.declares_spec_level},
            {"maxReviewRoundsDefault", role.max_review_rounds_default
                                           ? ordered_json(*role.max_review_rounds_default)
                                           : ordered_json(nullptr)}};
}

ordered_json to_json(const RoleSet& set) {
    // Starting from array() makes a set without roles give [], where a default-built value would
    // give null.
    auto roles = ordered_json::array();
    for (const auto& role : set.roles) roles.push_back(to_json(role));
    return {{"id", set.id},
            {"name", set.name},
            {"summary", set.summary},
            {"roles", std::move(roles)},
            {"offered", set.offered}};
}

ordered_json to_json(const Lane& lane) {
    return {{"repository", lane.repository}, {"lane", lane.lane}, {"matched", lane.matched}};
}

// Both requests call this before running their command, so a missing or too old tool is reported
// as such and not as a failed command or an unreadable document.
Result<void> engine_version_gate() { return require_engine(kLaunchEngineMinimum); }

// Each flag and value is an argument of its own, so spaces need no quoting. Folder "/g", set
// "core" and an empty title give: launch-plan --json -d /g --set core.
std::vector<std::string> launch_plan_arguments(const LaunchPlanRequest& request) {
    std::vector<std::string> out{"launch-plan", "--json", "-d", request.folder.string()};
    if (request.set) out.insert(out.end(), {"--set", *request.set});
    if (request.artifact && !request.artifact->empty())
        out.insert(out.end(), {"--artifact", *request.artifact});
    if (request.id) out.insert(out.end(), {"--id", *request.id});
    if (request.title && !request.title->empty()) out.insert(out.end(), {"--title", *request.title});
    return out;
}

// Has three outcomes: an error, a success without a plan document, and a document. The document
// may in turn hold no plan, so callers have two optionals to check.
Result<std::optional<LaunchPlan>> engine_launch_plan(const LaunchPlanRequest& request) {
    constexpr std::string_view label = "launch-plan";
    TRY_VOID(engine_version_gate());
    auto out = TRY(engine_output(label, launch_plan_arguments(request)));
    // No output stands for a folder that is not a governance repository, which is a normal answer
    // here and not an error.
    if (!out) return std::optional<LaunchPlan>();
    auto plan = read_launch_plan(*out);
    if (!plan) return std::unexpected(unreadable_projection(label, plan.error().message()));
    // Can come only after parsing, as the name is a field of the document; a form changed beyond
    // reading is therefore reported as unreadable first.
    TRY_VOID(projection_is(label, plan->projection, kLaunchPlanProjection));
    return std::optional<LaunchPlan>(std::move(*plan));
}

// --threads and --worktree are passed even when their lists are empty, each followed by an empty
// argument.
std::vector<std::string> launch_instructions_arguments(const InstructionsRequest& request) {
    std::vector<std::string> out{"launch-instructions",
                                 "--json",
                                 "-d",
                                 request.folder.string(),
                                 "--set",
                                 request.set,
                                 "--threads",
                                 pairs_argument(request.threads),
                                 "--worktree",
                                 pairs_argument(request.worktrees)};
    // Tests presence, not value, so 0 rounds is passed on as "0" while an unset number leaves the
    // flag out.
    if (request.review_rounds)
        out.insert(out.end(), {"--review-rounds", std::to_string(*request.review_rounds)});
    return out;
}

Result<LaunchInstructions> engine_launch_instructions(const InstructionsRequest& request) {
    constexpr std::string_view label = "launch-instructions";
    TRY_VOID(engine_version_gate());
    auto out = TRY(engine_output(label, launch_instructions_arguments(request)));
    // Unlike in engine_launch_plan this is an error, because the result has no way to say that
    // there were no instructions.
    if (!out) return std::unexpected(not_a_governance_repository(request.folder));
    auto instructions = read_launch_instructions(*out);
    if (!instructions) return std::unexpected(unreadable_projection(label, instructions.error().message()));
    TRY_VOID(projection_is(label, instructions->projection, kLaunchInstructionsProjection));
    return std::move(*instructions);
}

// For the roles maker and checker, a set with maker alone is passed over and a following set with
// maker, checker and tester is taken. Extra roles in a set do no harm, and the order of the names
// does not matter.
Result<std::vector<Lane>> role_set_lanes(const fs::path& folder, const std::vector<std::string>& roles) {
    // Asked without a set, just to learn which sets there are. The chosen pointer below points
    // into this answer, so it must stay alive until the second request is built.
    auto offer = TRY(engine_launch_plan({.folder = folder}));
    if (!offer || offer->sets.empty()) return std::vector<Lane>{};
    const RoleSet* chosen = nullptr;
    for (const auto& set : offer->sets) {
        // With no roles asked for, the first set is taken even if it declares none itself.
        if (roles.empty()) {
            chosen = &set;
            break;
        }
        if (set.roles.empty()) continue;
        // Stays true only while each role asked for has been found among the set's roles; the
        // first set that keeps it true ends the search, so the tool's order decides between
        // several.
        bool all = true;
        for (const auto& role : roles) {
            bool found = false;
            for (const auto& spec : set.roles) found = found || spec.role == role;
            all = all && found;
        }
        if (all) {
            chosen = &set;
            break;
        }
    }
    if (!chosen) return std::vector<Lane>{};
    // A second run of the tool, now with the set's id, since the lanes come from the roots of a
    // plan made for that set.
    auto planned = TRY(engine_launch_plan({.folder = folder, .set = chosen->id}));
    // The first request did find a repository, so its absence now is a contradiction and is
    // reported as an error, not as an empty list.
    if (!planned) return std::unexpected(not_a_governance_repository(folder));
    std::vector<Lane> lanes;
    // A document without a plan gives no lanes, which callers cannot tell from a plan without
    // roots.
    if (!planned->plan) return lanes;
    for (const auto& root : planned->plan->roots)
        lanes.push_back({root.repository, root.lane, root.lane_matched});
    return lanes;
}

// Goes straight to the driver without engine_version_gate, so the launch minimum is not asked for
// here. On success whatever the driver returns is dropped, and only a failure reaches the caller.
Result<void> declare_spec_level(const fs::path& folder, std::string_view level) {
    TRY_VOID(run_engine_set_spec_level(folder.string(), level, false));
    return {};
}

}  // namespace tarnwick::governance
