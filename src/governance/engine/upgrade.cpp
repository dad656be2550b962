/*
 * Reads the engine's upgrade report into typed records, turns parts of it back into JSON, and runs
 * the upgrade itself. Each reader in the anonymous namespace pairs a table of members with
 * read_record, and the step and document readers hand nested values to the smaller readers, so a
 * fault deep in the report refuses the whole of it. Both engine calls first refuse an option-like
 * folder and then require the minimum engine version before anything is run.
 */
#include "governance/engine/upgrade.h"

#include "governance/engine/driver.h"
#include "governance/engine/reports.h"

namespace tarnwick::governance {
namespace {

using namespace reports;
using nlohmann::ordered_json;

// A change without what is accepted and keeps the field's default; one without file is refused.
std::expected<UpgradeChange, std::string> read_upgrade_change(const json& value, Place place) {
    static constexpr std::array<Member<UpgradeChange>, 2> members{{
        {"file", true, [](const json& v, Place, UpgradeChange& r) { return text_into(v, r.file); }},
        {"what", false, [](const json& v, Place, UpgradeChange& r) { return text_into(v, r.what); }},
    }};
    return read_record(value, place, "UpgradeChange", members);
}

std::expected<UpgradeStep, std::string> read_upgrade_step(const json& value, Place place) {
    using S = UpgradeStep;
    // Table order is also the order of the array form, so moving a row changes how arrays are
    // read. Only the first row is required, which makes the shortest array one long: ["2"] sets to
    // alone, and ["2", ["a"]] fills adr as well. Making title required would raise that minimum to
    // three.
    static constexpr std::array<Member<S>, 4> members{{
        {"to", true, [](const json& v, Place, S& r) { return text_into(v, r.to); }},
        {"adr", false, [](const json& v, Place, S& r) { return texts_into(v, r.adr); }},
        {"title", false, [](const json& v, Place, S& r) { return text_into(v, r.title); }},
        {"changes", false, [](const json& v, Place at, S& r) { return list_into(v, at, r.changes, read_upgrade_change); }},
    }};
    return read_record(value, place, "UpgradeStep", members);
}

std::expected<UpgradeRegenerate, std::string> read_upgrade_regenerate(const json& value, Place place) {
    static constexpr std::array<Member<UpgradeRegenerate>, 2> members{{
        {"file", true, [](const json& v, Place, UpgradeRegenerate& r) { return text_into(v, r.file); }},
        {"why", false, [](const json& v, Place, UpgradeRegenerate& r) { return text_into(v, r.why); }},
    }};
    return read_record(value, place, "UpgradeRegenerate", members);
}

// No member is required here, so an empty object reads as a tree with every field at its default.
std::expected<UpgradeTree, std::string> read_upgrade_tree(const json& value, Place place) {
    static constexpr std::array<Member<UpgradeTree>, 3> members{{
        {"git", false, [](const json& v, Place, UpgradeTree& r) { return flag_into(v, r.git); }},
        {"dirty", false, [](const json& v, Place, UpgradeTree& r) { return flag_into(v, r.dirty); }},
        {"entries", false, [](const json& v, Place, UpgradeTree& r) { return texts_into(v, r.entries); }},
    }};
    return read_record(value, place, "UpgradeTree", members);
}

std::expected<UpgradeReport, std::string> read_upgrade_document(const json& value, Place place) {
    using R = UpgradeReport;
    // Rows without the required flag leave the record's defaults in place when the report omits
    // them. Only projection must be there, since engine_upgrade_report compares it before handing
    // the report on.
    static constexpr std::array<Member<R>, 8> members{{
        {"projection", true, [](const json& v, Place, R& r) { return text_into(v, r.projection); }},
        {"from", false, [](const json& v, Place, R& r) { return text_into(v, r.from); }},
        {"stamped", false, [](const json& v, Place, R& r) { return flag_into(v, r.stamped); }},
        {"to", false, [](const json& v, Place, R& r) { return text_into(v, r.to); }},
        {"behind", false, [](const json& v, Place, R& r) { return flag_into(v, r.behind); }},
        {"steps", false, [](const json& v, Place at, R& r) { return list_into(v, at, r.steps, read_upgrade_step); }},
        {"regenerate", false,
         [](const json& v, Place at, R& r) { return list_into(v, at, r.regenerate, read_upgrade_regenerate); }},
        {"tree", false,
         [](const json& v, Place at, R& r) -> Taken {
             // TRY passes a nested fault out as this member's own error, and read_record then ties
             // it to the tree key.
             r.tree = TRY(read_upgrade_tree(v, at));
             return {};
         }},
    }};
    return read_record(value, place, "UpgradeReport", members);
}

}  // namespace

// Checks the shape only. The projection is left to engine_upgrade_report, so other callers have to
// compare it themselves.
std::expected<UpgradeReport, std::string> read_upgrade_report(std::string_view text) {
    return read_document<UpgradeReport>(text, "an upgrade report", read_upgrade_document);
}

ordered_json to_json(const UpgradeStep& step) {
    // Starting from an explicit array makes a step with no changes serialize as [] and not as
    // null.
    ordered_json changes = ordered_json::array();
    for (const auto& change : step.changes) changes.push_back({{"file", change.file}, {"what", change.what}});
    return {{"to", step.to}, {"adr", step.adr}, {"title", step.title}, {"changes", changes}};
}

ordered_json to_json(const UpgradeRegenerate& regenerate) {
    return {{"file", regenerate.file}, {"why", regenerate.why}};
}

// Has three results: an error, an empty optional when the engine gave no output to read, and a
// report whose projection matches. Callers must test the optional before using it.
Result<std::optional<UpgradeReport>> engine_upgrade_report(const fs::path& folder) {
    TRY_VOID(refuse_option_like("upgrade", "the folder", folder.string()));
    TRY_VOID(require_engine(kUpgradeMinimum));
    auto output = TRY(engine_output("upgrade", {"upgrade", "--json", "-d", folder.string()}));
    if (!output) return std::optional<UpgradeReport>{};
    auto report = read_upgrade_report(*output);
    if (!report)
        return std::unexpected(
            errors::engine_failed("el informe de `quorrel upgrade` no se pudo leer: " + report.error()));
    // Compared after the full read, so a report in another projection whose shape also differs is
    // reported as unreadable and does not reach this message.
    if (report->projection != kUpgradeProjection)
        return std::unexpected(errors::engine_failed("`quorrel upgrade` habla '" + report->projection +
                                                     "' y esta versión entiende '" +
                                                     std::string(kUpgradeProjection) + "'"));
    return std::optional<UpgradeReport>(std::move(*report));
}

// A command that ran and failed is not an error here: it comes back as UpgradeApplied with its
// output and a false success value. Errors are kept for a refused folder, an engine that does not
// meet the minimum, and a run that could not be made.
Result<UpgradeApplied> engine_apply_upgrade(const fs::path& folder) {
    TRY_VOID(refuse_option_like("upgrade --write", "the folder", folder.string()));
    TRY_VOID(require_engine(kUpgradeMinimum));
    auto run = run_engine({"upgrade", "--write", "--yes", "-d", folder.string()});
    if (!run) return std::unexpected(could_not_run("upgrade --write", run.error()));
    const auto outcome = command_outcome(*run);
    return UpgradeApplied{outcome.output, outcome.success};
}

}  // namespace tarnwick::governance
