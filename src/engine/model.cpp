/*
 * Turns the JSON of a governance model into nested records and back, and fetches that JSON from
 * the engine. Each reader pairs the JSON keys with small store functions in a table, and the
 * readers nest: read_model calls the list readers, and features call the task reader. engine_model
 * checks the folder and the engine, takes the output, reads it and then compares the projection
 * number. The governance_repo lookups work on the finished model, and the to_json overloads write
 * the same keys the readers accept. A key that is renamed or added therefore has to change in both
 * directions.
 */
#include "engine/model.h"

#include "engine/driver.h"
#include "engine/reports.h"

namespace tarnwick::governance {
namespace {

using namespace reports;
using nlohmann::ordered_json;

// Every row here is marked defaulted, while the "project" member that leads here is itself marked
// required in read_model.
Read<ModelProject> read_model_project(const Node& value) {
    // The lambdas capture nothing, so the table can be a compile-time constant shared by all
    // calls. The count is written by hand: a row too many does not compile, and a count above the
    // number of rows asks for value-initialised entries at the end, so change both together.
    static constexpr std::array<Field<ModelProject>, 6> members{{
        {"name", defaulted, [](const Node& v, ModelProject& r) { return text_into(v, r.name); }},
        {"title", defaulted, [](const Node& v, ModelProject& r) { return text_into(v, r.title); }},
        {"version", defaulted, [](const Node& v, ModelProject& r) { return text_into(v, r.version); }},
        {"status", defaulted, [](const Node& v, ModelProject& r) { return text_into(v, r.status); }},
        {"language", defaulted, [](const Node& v, ModelProject& r) { return text_into(v, r.language); }},
        {"owner", defaulted, [](const Node& v, ModelProject& r) { return text_into(v, r.owner); }},
    }};
    return read_struct(value, "Project", members);
}

Read<ModelProblem> read_model_problem(const Node& value) {
    static constexpr std::array<Field<ModelProblem>, 3> members{{
        {"file", defaulted, [](const Node& v, ModelProblem& r) { return text_into(v, r.file); }},
        {"what", defaulted, [](const Node& v, ModelProblem& r) { return text_into(v, r.what); }},
        {"message", defaulted, [](const Node& v, ModelProblem& r) { return text_into(v, r.message); }},
    }};
    return read_struct(value, "ModelProblem", members);
}

// Only "id" is marked required. The keys are camelCase while the fields use underscores, so
// "dependsOn" fills depends_on; the three list members go through texts_into and the rest through
// text_into.
Read<GovernanceTask> read_model_task(const Node& value) {
    using T = GovernanceTask;
    static constexpr std::array<Field<T>, 14> members{{
        {"id", required, [](const Node& v, T& r) { return text_into(v, r.id); }},
        {"domain", defaulted, [](const Node& v, T& r) { return text_into(v, r.domain); }},
        {"repository", defaulted, [](const Node& v, T& r) { return text_into(v, r.repository); }},
        {"agent", defaulted, [](const Node& v, T& r) { return text_into(v, r.agent); }},
        {"branch", defaulted, [](const Node& v, T& r) { return text_into(v, r.branch); }},
        {"spec", defaulted, [](const Node& v, T& r) { return text_into(v, r.spec); }},
        {"summary", defaulted, [](const Node& v, T& r) { return text_into(v, r.summary); }},
        {"status", defaulted, [](const Node& v, T& r) { return text_into(v, r.status); }},
        {"dependsOn", defaulted, [](const Node& v, T& r) { return texts_into(v, r.depends_on); }},
        {"ownsResources", defaulted, [](const Node& v, T& r) { return texts_into(v, r.owns_resources); }},
        {"pr", defaulted, [](const Node& v, T& r) { return text_into(v, r.pr); }},
        {"model", defaulted, [](const Node& v, T& r) { return text_into(v, r.model); }},
        {"effort", defaulted, [](const Node& v, T& r) { return text_into(v, r.effort); }},
        {"successCriteria", defaulted, [](const Node& v, T& r) { return texts_into(v, r.success_criteria); }},
    }};
    return read_struct(value, "GovernanceTask", members);
}

// Both flags start as false in GovernedRepo, so a record that was never given "exists" or "isGit"
// cannot be told from one that was given false.
Read<GovernedRepo> read_model_repo(const Node& value) {
    using R = GovernedRepo;
    static constexpr std::array<Field<R>, 11> members{{
        {"id", required, [](const Node& v, R& r) { return text_into(v, r.id); }},
        {"name", defaulted, [](const Node& v, R& r) { return text_into(v, r.name); }},
        {"role", defaulted, [](const Node& v, R& r) { return text_into(v, r.role); }},
        {"localPath", defaulted, [](const Node& v, R& r) { return text_into(v, r.local_path); }},
        {"path", defaulted, [](const Node& v, R& r) { return text_into(v, r.path); }},
        {"exists", defaulted, [](const Node& v, R& r) { return flag_into(v, r.exists); }},
        {"isGit", defaulted, [](const Node& v, R& r) { return flag_into(v, r.is_git); }},
        {"domains", defaulted, [](const Node& v, R& r) { return texts_into(v, r.domains); }},
        {"ownerAgents", defaulted, [](const Node& v, R& r) { return texts_into(v, r.owner_agents); }},
        {"defaultBranch", defaulted, [](const Node& v, R& r) { return text_into(v, r.default_branch); }},
        {"remote", defaulted, [](const Node& v, R& r) { return text_into(v, r.remote); }},
    }};
    return read_struct(value, "GovernedRepo", members);
}

Read<GovernanceDomain> read_model_domain(const Node& value) {
    using D = GovernanceDomain;
    static constexpr std::array<Field<D>, 6> members{{
        {"id", required, [](const Node& v, D& r) { return text_into(v, r.id); }},
        {"name", defaulted, [](const Node& v, D& r) { return text_into(v, r.name); }},
        {"repository", defaulted, [](const Node& v, D& r) { return text_into(v, r.repository); }},
        {"specPath", defaulted, [](const Node& v, D& r) { return text_into(v, r.spec_path); }},
        {"specPrefix", defaulted, [](const Node& v, D& r) { return text_into(v, r.spec_prefix); }},
        {"ownerAgent", defaulted, [](const Node& v, D& r) { return text_into(v, r.owner_agent); }},
    }};
    return read_struct(value, "GovernanceDomain", members);
}

// The nested "tasks" list hands read_model_task to list_into as the reader of its items, so the
// task table above decides what a task inside a feature must hold.
Read<GovernanceFeature> read_model_feature(const Node& value) {
    using F = GovernanceFeature;
    static constexpr std::array<Field<F>, 9> members{{
        {"id", required, [](const Node& v, F& r) { return text_into(v, r.id); }},
        {"title", defaulted, [](const Node& v, F& r) { return text_into(v, r.title); }},
        {"slug", defaulted, [](const Node& v, F& r) { return text_into(v, r.slug); }},
        {"status", defaulted, [](const Node& v, F& r) { return text_into(v, r.status); }},
        {"workKind", defaulted, [](const Node& v, F& r) { return text_into(v, r.work_kind); }},
        {"milestone", defaulted, [](const Node& v, F& r) { return text_into(v, r.milestone); }},
        {"ownerAgent", defaulted, [](const Node& v, F& r) { return text_into(v, r.owner_agent); }},
        {"dir", defaulted, [](const Node& v, F& r) { return text_into(v, r.dir); }},
        {"tasks", defaulted, [](const Node& v, F& r) { return list_into(v, r.tasks, read_model_task); }},
    }};
    return read_struct(value, "GovernanceFeature", members);
}

// Root of the reading tree. The projection, engine, root and project members are marked required;
// the four lists are defaulted, so they may be empty in the record.
Read<GovernanceModel> read_model(const Node& value) {
    using M = GovernanceModel;
    static constexpr std::array<Field<M>, 8> members{{
        {"projection", required, [](const Node& v, M& r) { return u32_into(v, r.projection); }},
        {"engine", required, [](const Node& v, M& r) { return text_into(v, r.engine); }},
        {"root", required, [](const Node& v, M& r) { return text_into(v, r.root); }},
        {"project", required,
         [](const Node& v, M& r) -> Done {
             // TRY leaves the lambda early with the nested reader's error. The explicit Done
             // return type is needed because a lambda cannot deduce its type from "return {}".
             r.project = TRY(read_model_project(v));
             return {};
         }},
        {"repositories", defaulted,
         [](const Node& v, M& r) { return list_into(v, r.repositories, read_model_repo); }},
        {"domains", defaulted,
         [](const Node& v, M& r) { return list_into(v, r.domains, read_model_domain); }},
        {"features", defaulted,
         [](const Node& v, M& r) { return list_into(v, r.features, read_model_feature); }},
        {"problems", defaulted,
         [](const Node& v, M& r) { return list_into(v, r.problems, read_model_problem); }},
    }};
    return read_struct(value, "GovernanceModel", members);
}

}  // namespace

ordered_json to_json(const ModelProject& p);
ordered_json to_json(const ModelProblem& p);
ordered_json to_json(const GovernanceTask& t);
ordered_json to_json(const GovernanceDomain& d);
ordered_json to_json(const GovernanceFeature& f);

namespace {
// The to_json overload is chosen by the item type, so a new record type needs its own overload
// before its vectors can be passed here. Items keep the order of the vector.
template <class Item>
ordered_json list_json(const std::vector<Item>& items) {
    // Starts as an explicit array because a default ordered_json is null: without this, an empty
    // vector would print as null instead of [].
    ordered_json out = ordered_json::array();
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}
}  // namespace

// ordered_json keeps members in insertion order, so the order of these pairs is the order of the
// output. nlohmann makes an object of the braces because each element is a pair that begins with a
// string.
ordered_json to_json(const ModelProject& p) {
    return {{"name", p.name},     {"title", p.title},       {"version", p.version},
            {"status", p.status}, {"language", p.language}, {"owner", p.owner}};
}

ordered_json to_json(const ModelProblem& p) {
    return {{"file", p.file}, {"what", p.what}, {"message", p.message}};
}

// The string vectors convert to JSON arrays by themselves, and an empty one becomes []. No member
// is left out when it is empty, so a reader of the output can count on all the keys.
ordered_json to_json(const GovernanceTask& t) {
    return {{"id", t.id},
            {"domain", t.domain},
            {"repository", t.repository},
            {"agent", t.agent},
            {"branch", t.branch},
            {"spec", t.spec},
            {"summary", t.summary},
            {"status", t.status},
            {"dependsOn", t.depends_on},
            {"ownsResources", t.owns_resources},
            {"pr", t.pr},
            {"model", t.model},
            {"effort", t.effort},
            {"successCriteria", t.success_criteria}};
}

ordered_json to_json(const GovernanceDomain& d) {
    return {{"id", d.id},
            {"name", d.name},
            {"repository", d.repository},
            {"specPath", d.spec_path},
            {"specPrefix", d.spec_prefix},
            {"ownerAgent", d.owner_agent}};
}

// Tasks need list_json because these to_json functions take one argument and return a value, which
// is not the two-argument hook nlohmann looks for when it converts a user type by itself.
ordered_json to_json(const GovernanceFeature& f) {
    return {{"id", f.id},
            {"title", f.title},
            {"slug", f.slug},
            {"status", f.status},
            {"workKind", f.work_kind},
            {"milestone", f.milestone},
            {"ownerAgent", f.owner_agent},
            {"dir", f.dir},
            {"tasks", list_json(f.tasks)}};
}

// The projection number is stored but not compared here. Text carrying a projection other than
// kModelProjection is turned away only by engine_model, so a caller of this function that cares
// must compare it itself.
Result<GovernanceModel> read_governance_model(std::string_view text) {
    return read_document<GovernanceModel>(text, "a governance model", read_model);
}

// The two flags are written as JSON booleans even when false, matching the flag_into rows of
// read_model_repo.
ordered_json to_json(const GovernedRepo& r) {
    return {{"id", r.id},
            {"name", r.name},
            {"role", r.role},
            {"localPath", r.local_path},
            {"path", r.path},
            {"exists", r.exists},
            {"isGit", r.is_git},
            {"domains", r.domains},
            {"ownerAgents", r.owner_agents},
            {"defaultBranch", r.default_branch},
            {"remote", r.remote}};
}

ordered_json to_json(const GovernanceModel& m) {
    return {{"projection", m.projection},
            {"engine", m.engine},
            {"root", m.root},
            {"project", to_json(m.project)},
            {"repositories", list_json(m.repositories)},
            {"domains", list_json(m.domains)},
            {"features", list_json(m.features)},
            {"problems", list_json(m.problems)}};
}

// nlohmann's plain value keeps object members in a map, so they come out sorted by name.
nlohmann::json to_sorted_json(const GovernanceModel& model) { return nlohmann::json(to_json(model)); }

// There are three results: an error, a success that holds no model, and a success that holds one.
// Callers must test both the Result and the optional inside it before they use the model.
Result<std::optional<GovernanceModel>> engine_model(const fs::path& folder) {
    // Both guards come before the engine is asked for the model, so a folder text that looks like
    // an option, or an engine below kModelMinimum, ends the call with its own error.
    TRY_VOID(refuse_option_like("model", "the folder", folder.string()));
    TRY_VOID(require_engine(kModelMinimum));
    auto output = TRY(engine_output("model", {"model", "--json", "-d", folder.string()}));
    // Absent output is not an error here. It is passed on as an empty optional, which is different
    // from output that is present but cannot be read.
    if (!output) return std::optional<GovernanceModel>{};
    auto model = read_governance_model(*output);
    // A reading fault is wrapped as an engine failure with the reader's message at the end, so
    // callers see one kind of error for bad output and still learn which part was wrong.
    if (!model)
        return std::unexpected(errors::engine_failed("la proyección de `quorrel model` no se pudo leer: " +
                                                     model.error().message()));
    // The match is exact, not a minimum: with kModelProjection at 1, a document carrying 0 or 2 is
    // refused. The test follows the read, so a document that cannot be read at all is reported as
    // an engine failure whatever its projection.
    if (model->projection != kModelProjection)
        return std::unexpected(errors::projection_unsupported(model->projection, kModelProjection));
    return std::optional<GovernanceModel>(std::move(*model));
}

std::optional<std::pair<std::string, std::string>> governance_repo_of_model(const GovernanceModel& model) {
    for (const auto& repo : model.repositories) {
        if (repo.role != "governance") continue;
        // The first repository with the governance role settles the answer. If it lacks a remote
        // or a name the search stops, even when a later governance repository has both.
        if (repo.remote.empty() || repo.name.empty()) return std::nullopt;
        return std::pair{repo.remote, repo.name};
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> governance_repo_of_root(const fs::path& folder) {
    auto model = engine_model(folder);
    // The first test covers an error and the second a folder without a model. Only after both is
    // the double dereference below valid, once for the Result and once for the optional.
    if (!model || !*model) return std::nullopt;
    return governance_repo_of_model(**model);
}

}  // namespace tarnwick::governance
