/*
 * Reads the JSON printed by the engine's model command into a GovernanceModel and writes such a
 * model out as JSON again. Reading works from the outside in: read_model calls the readers for the
 * project and the lists, and a feature's reader calls the one for tasks. Writing mirrors it with
 * one to_json overload per type, so reader tables and writers have to agree on their keys.
 * engine_model joins the command to the reader and checks the projection, and the
 * governance_repo_of functions pick one repository out of the result.
 */
#include "governance/engine/model.h"

#include "governance/engine/driver.h"
#include "governance/engine/reports.h"

namespace tarnwick::governance {
namespace {

using namespace reports;
using nlohmann::ordered_json;

// The readers in this namespace share one pattern: a table pairs a JSON key with a small function
// that stores the value in its field, and read_record applies the table. The lambdas capture
// nothing, which lets the table be static constexpr; whatever a lambda needs must come in through
// its parameters.
std::expected<ModelProject, std::string> read_model_project(const json& value, Place place) {
    static constexpr std::array<Member<ModelProject>, 6> members{{
        {"name", false, [](const json& v, Place, ModelProject& r) { return text_into(v, r.name); }},
        {"title", false, [](const json& v, Place, ModelProject& r) { return text_into(v, r.title); }},
        {"version", false, [](const json& v, Place, ModelProject& r) { return text_into(v, r.version); }},
        {"status", false, [](const json& v, Place, ModelProject& r) { return text_into(v, r.status); }},
        {"language", false, [](const json& v, Place, ModelProject& r) { return text_into(v, r.language); }},
        {"owner", false, [](const json& v, Place, ModelProject& r) { return text_into(v, r.owner); }},
    }};
    return read_record(value, place, "Project", members);
}

std::expected<ModelProblem, std::string> read_model_problem(const json& value, Place place) {
    // The array size is written out by hand. Too small a number does not compile, but too large a
    // one can leave empty entries at the end, so change it together with the rows.
    static constexpr std::array<Member<ModelProblem>, 3> members{{
        {"file", false, [](const json& v, Place, ModelProblem& r) { return text_into(v, r.file); }},
        {"what", false, [](const json& v, Place, ModelProblem& r) { return text_into(v, r.what); }},
        {"message", false, [](const json& v, Place, ModelProblem& r) { return text_into(v, r.message); }},
    }};
    return read_record(value, place, "ModelProblem", members);
}

// The id is the one member here with its flag set to true. The three list members, dependsOn,
// ownsResources and successCriteria, go through texts_into, while the other members are single
// texts.
std::expected<GovernanceTask, std::string> read_model_task(const json& value, Place place) {
    using T = GovernanceTask;
    static constexpr std::array<Member<T>, 14> members{{
        {"id", true, [](const json& v, Place, T& r) { return text_into(v, r.id); }},
        {"domain", false, [](const json& v, Place, T& r) { return text_into(v, r.domain); }},
        {"repository", false, [](const json& v, Place, T& r) { return text_into(v, r.repository); }},
        {"agent", false, [](const json& v, Place, T& r) { return text_into(v, r.agent); }},
        {"branch", false, [](const json& v, Place, T& r) { return text_into(v, r.branch); }},
        {"spec", false, [](const json& v, Place, T& r) { return text_into(v, r.spec); }},
        {"summary", false, [](const json& v, Place, T& r) { return text_into(v, r.summary); }},
        {"status", false, [](const json& v, Place, T& r) { return text_into(v, r.status); }},
        {"dependsOn", false, [](const json& v, Place, T& r) { return texts_into(v, r.depends_on); }},
        {"ownsResources", false, [](const json& v, Place, T& r) { return texts_into(v, r.owns_resources); }},
        {"pr", false, [](const json& v, Place, T& r) { return text_into(v, r.pr); }},
        {"model", false, [](const json& v, Place, T& r) { return text_into(v, r.model); }},
        {"effort", false, [](const json& v, Place, T& r) { return text_into(v, r.effort); }},
        {"successCriteria", false, [](const json& v, Place, T& r) { return texts_into(v, r.success_criteria); }},
    }};
    return read_record(value, place, "GovernanceTask", members);
}

// localPath and path are separate members with fields of their own, so neither stands in for the
// other. exists and isGit are taken as flags, not as text.
std::expected<GovernedRepo, std::string> read_model_repo(const json& value, Place place) {
    using R = GovernedRepo;
    static constexpr std::array<Member<R>, 11> members{{
        {"id", true, [](const json& v, Place, R& r) { return text_into(v, r.id); }},
        {"name", false, [](const json& v, Place, R& r) { return text_into(v, r.name); }},
        {"role", false, [](const json& v, Place, R& r) { return text_into(v, r.role); }},
        {"localPath", false, [](const json& v, Place, R& r) { return text_into(v, r.local_path); }},
        {"path", false, [](const json& v, Place, R& r) { return text_into(v, r.path); }},
        {"exists", false, [](const json& v, Place, R& r) { return flag_into(v, r.exists); }},
        {"isGit", false, [](const json& v, Place, R& r) { return flag_into(v, r.is_git); }},
        {"domains", false, [](const json& v, Place, R& r) { return texts_into(v, r.domains); }},
        {"ownerAgents", false, [](const json& v, Place, R& r) { return texts_into(v, r.owner_agents); }},
        {"defaultBranch", false, [](const json& v, Place, R& r) { return text_into(v, r.default_branch); }},
        {"remote", false, [](const json& v, Place, R& r) { return text_into(v, r.remote); }},
    }};
    return read_record(value, place, "GovernedRepo", members);
}

// Refers to its repository by text alone; nothing here checks that a repository with that name or
// id is in the model.
std::expected<GovernanceDomain, std::string> read_model_domain(const json& value, Place place) {
    using D = GovernanceDomain;
    static constexpr std::array<Member<D>, 6> members{{
        {"id", true, [](const json& v, Place, D& r) { return text_into(v, r.id); }},
        {"name", false, [](const json& v, Place, D& r) { return text_into(v, r.name); }},
        {"repository", false, [](const json& v, Place, D& r) { return text_into(v, r.repository); }},
        {"specPath", false, [](const json& v, Place, D& r) { return text_into(v, r.spec_path); }},
        {"specPrefix", false, [](const json& v, Place, D& r) { return text_into(v, r.spec_prefix); }},
        {"ownerAgent", false, [](const json& v, Place, D& r) { return text_into(v, r.owner_agent); }},
    }};
    return read_record(value, place, "GovernanceDomain", members);
}

// Tasks are the only nested records: list_into runs read_model_task on them and receives the
// place, which the text members ignore, so that it is passed on to the inner reader.
std::expected<GovernanceFeature, std::string> read_model_feature(const json& value, Place place) {
    using F = GovernanceFeature;
    static constexpr std::array<Member<F>, 9> members{{
        {"id", true, [](const json& v, Place, F& r) { return text_into(v, r.id); }},
        {"title", false, [](const json& v, Place, F& r) { return text_into(v, r.title); }},
        {"slug", false, [](const json& v, Place, F& r) { return text_into(v, r.slug); }},
        {"status", false, [](const json& v, Place, F& r) { return text_into(v, r.status); }},
        {"workKind", false, [](const json& v, Place, F& r) { return text_into(v, r.work_kind); }},
        {"milestone", false, [](const json& v, Place, F& r) { return text_into(v, r.milestone); }},
        {"ownerAgent", false, [](const json& v, Place, F& r) { return text_into(v, r.owner_agent); }},
        {"dir", false, [](const json& v, Place, F& r) { return text_into(v, r.dir); }},
        {"tasks", false, [](const json& v, Place at, F& r) { return list_into(v, at, r.tasks, read_model_task); }},
    }};
    return read_record(value, place, "GovernanceFeature", members);
}

// The top of the document. Projection, engine, root and project have their flag set to true, while
// the four lists do not.
std::expected<GovernanceModel, std::string> read_model(const json& value, Place place) {
    using M = GovernanceModel;
    static constexpr std::array<Member<M>, 8> members{{
        {"projection", true, [](const json& v, Place, M& r) { return u32_into(v, r.projection); }},
        {"engine", true, [](const json& v, Place, M& r) { return text_into(v, r.engine); }},
        {"root", true, [](const json& v, Place, M& r) { return text_into(v, r.root); }},
        {"project", true,
         [](const json& v, Place at, M& r) -> Taken {
             // TRY leaves the lambda with the inner reader's error, and the success value is an
             // empty brace. Neither tells the compiler a common return type, so this lambda spells
             // out Taken where the others can leave it to deduction.
             r.project = TRY(read_model_project(v, at));
             return {};
         }},
        {"repositories", false,
         [](const json& v, Place at, M& r) { return list_into(v, at, r.repositories, read_model_repo); }},
        {"domains", false, [](const json& v, Place at, M& r) { return list_into(v, at, r.domains, read_model_domain); }},
        {"features", false,
         [](const json& v, Place at, M& r) { return list_into(v, at, r.features, read_model_feature); }},
        {"problems", false,
         [](const json& v, Place at, M& r) { return list_into(v, at, r.problems, read_model_problem); }},
    }};
    return read_record(value, place, "GovernanceModel", members);
}

}  // namespace

// Declared ahead so that the definitions below can stand in any order. They lie outside the
// unnamed namespace and form one overload set, from which list_json chooses by the type of its
// items.
ordered_json to_json(const ModelProject& p);
ordered_json to_json(const ModelProblem& p);
ordered_json to_json(const GovernanceTask& t);
ordered_json to_json(const GovernanceDomain& d);
ordered_json to_json(const GovernanceFeature& f);

namespace {
template <class Item>
ordered_json list_json(const std::vector<Item>& items) {
    // Starting from an explicit array makes an empty list come out as []. A default ordered_json
    // is null and would stay null if no item were pushed.
    ordered_json out = ordered_json::array();
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}
}  // namespace

ordered_json to_json(const ModelProject& p) {
    // nlohmann builds an object from a braced list only when each entry is itself a pair that
    // starts with text; one entry of another shape would turn the whole value into an array.
    return {{"name", p.name},         {"title", p.title},       {"version", p.version},
            {"status", p.status},     {"language", p.language}, {"owner", p.owner}};
}

ordered_json to_json(const ModelProblem& p) {
    return {{"file", p.file}, {"what", p.what}, {"message", p.message}};
}

// The keys repeat those in read_model_task. A key renamed on one side only would no longer survive
// being written and read back. All fourteen are written, empty texts and empty lists included.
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

// The tasks go through list_json and so through the GovernanceTask overload, which nests the full
// task objects inside the feature.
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

// The error is plain text that says what could not be read; engine_model turns it into one of the
// program's own errors. The text need not come from the engine, as the projection number is not
// compared here.
std::expected<GovernanceModel, std::string> read_governance_model(std::string_view text) {
    return read_document<GovernanceModel>(text, "a governance model", read_model);
}

// ordered_json keeps the order of insertion, so the order of these lines is the order of the
// members in the written text.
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

// Builds the whole tree by calling the overloads for the parts. to_sorted_json starts from this
// same value and changes only the order of the members, so a member added here appears in both
// forms.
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

// Has three outcomes: an error, an empty optional when the engine call succeeds without giving any
// output, and a model. Callers have to look at both layers, since a successful Result may still
// hold no model.
Result<std::optional<GovernanceModel>> engine_model(const fs::path& folder) {
    // The folder ends up as an argument on the engine's command line, where text that begins with
    // '-' could be taken for an option. This check and the one for the engine's version come
    // before the command is run.
    TRY_VOID(refuse_option_like("model", "the folder", folder.string()));
    TRY_VOID(require_engine(kModelMinimum));
    auto output = TRY(engine_output("model", {"model", "--json", "-d", folder.string()}));
    if (!output) return std::optional<GovernanceModel>{};
    auto model = read_governance_model(*output);
    if (!model)
        return std::unexpected(errors::engine_failed("la proyección de `quorrel model` no se pudo leer: " +
                                                     model.error()));
    // The comparison is for equality, so a newer projection is refused just like an older one. It
    // comes after the reading, which means that text the reader cannot take is reported as an
    // engine failure and not as an unsupported projection.
    if (model->projection != kModelProjection)
        return std::unexpected(errors::projection_unsupported(model->projection, kModelProjection));
    return std::optional<GovernanceModel>(std::move(*model));
}

// Gives the remote first and the name second. Both are plain strings, so swapping them would
// compile without a word.
std::optional<std::pair<std::string, std::string>> governance_repo_of_model(const GovernanceModel& model) {
    for (const auto& repo : model.repositories) {
        if (repo.role != "governance") continue;
        // The first repository with the governance role decides. If its remote or name is empty
        // the search ends there: with a first governance entry lacking a remote and a complete
        // second one, the answer is none.
        if (repo.remote.empty() || repo.name.empty()) return std::nullopt;
        return std::pair{repo.remote, repo.name};
    }
    return std::nullopt;
}

// Folds several cases into one empty answer: the engine failed, it gave no model, or the model has
// no complete governance repository. A caller that has to tell them apart should call engine_model
// itself.
std::optional<std::pair<std::string, std::string>> governance_repo_of_root(const fs::path& folder) {
    auto model = engine_model(folder);
    if (!model || !*model) return std::nullopt;
    // The first star opens the Result and the second the optional inside it; the check above has
    // made sure that both hold a value.
    return governance_repo_of_model(**model);
}

}  // namespace tarnwick::governance
