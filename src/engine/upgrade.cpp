/*
 * Reads the JSON report of `quorrel upgrade --json` into typed structs, and runs the upgrade
 * itself. Each reader pairs JSON member names with setters in a constant table and hands that
 * table to read_struct; the document reader calls the step, regenerate and tree readers for its
 * nested parts, and the step reader calls the change reader. Both engine functions check the
 * folder's text first and the tool's version second, so no upgrade command starts when either
 * check fails.
 */
#include "engine/upgrade.h"

#include "engine/driver.h"
#include "engine/reports.h"

namespace tarnwick::governance {
namespace {

using namespace reports;
using nlohmann::ordered_json;

Read<UpgradeChange> read_upgrade_change(const Node& value) {
    static constexpr std::array<Field<UpgradeChange>, 2> members{{
        {"file", required, [](const Node& v, UpgradeChange& r) { return text_into(v, r.file); }},
        {"what", defaulted, [](const Node& v, UpgradeChange& r) { return text_into(v, r.what); }},
    }};
    return read_struct(value, "UpgradeChange", members);
}

Read<UpgradeStep> read_upgrade_step(const Node& value) {
    using S = UpgradeStep;
    static constexpr std::array<Field<S>, 4> members{{
        {"to", required, [](const Node& v, S& r) { return text_into(v, r.to); }},
        {"adr", defaulted, [](const Node& v, S& r) { return texts_into(v, r.adr); }},
        {"title", defaulted, [](const Node& v, S& r) { return text_into(v, r.title); }},
        {"changes", defaulted,
         [](const Node& v, S& r) { return list_into(v, r.changes, read_upgrade_change); }},
    }};
    return read_struct(value, "UpgradeStep", members);
}

Read<UpgradeRegenerate> read_upgrade_regenerate(const Node& value) {
    static constexpr std::array<Field<UpgradeRegenerate>, 2> members{{
        {"file", required, [](const Node& v, UpgradeRegenerate& r) { return text_into(v, r.file); }},
        {"why", defaulted, [](const Node& v, UpgradeRegenerate& r) { return text_into(v, r.why); }},
    }};
    return read_struct(value, "UpgradeRegenerate", members);
}

Read<UpgradeTree> read_upgrade_tree(const Node& value) {
    static constexpr std::array<Field<UpgradeTree>, 3> members{{
        {"git", defaulted, [](const Node& v, UpgradeTree& r) { return flag_into(v, r.git); }},
        {"dirty", defaulted, [](const Node& v, UpgradeTree& r) { return flag_into(v, r.dirty); }},
        {"entries", defaulted, [](const Node& v, UpgradeTree& r) { return texts_into(v, r.entries); }},
    }};
    return read_struct(value, "UpgradeTree", members);
}

Read<UpgradeReport> read_upgrade_document(const Node& value) {
    using R = UpgradeReport;
    // Only `projection` is marked required: engine_upgrade_report needs it to tell which format it
    // was given.
    static constexpr std::array<Field<R>, 8> members{{
        {"projection", required, [](const Node& v, R& r) { return text_into(v, r.projection); }},
        {"from", defaulted, [](const Node& v, R& r) { return text_into(v, r.from); }},
        {"stamped", defaulted, [](const Node& v, R& r) { return flag_into(v, r.stamped); }},
        {"to", defaulted, [](const Node& v, R& r) { return text_into(v, r.to); }},
        {"behind", defaulted, [](const Node& v, R& r) { return flag_into(v, r.behind); }},
        {"steps", defaulted, [](const Node& v, R& r) { return list_into(v, r.steps, read_upgrade_step); }},
        {"regenerate", defaulted,
         [](const Node& v, R& r) { return list_into(v, r.regenerate, read_upgrade_regenerate); }},
        {"tree", defaulted,
         [](const Node& v, R& r) -> Done {
             // TRY leaves the lambda with the nested reader's error. The return type is written
             // out because `return {}` alone gives the compiler nothing to deduce it from.
             r.tree = TRY(read_upgrade_tree(v));
             return {};
         }},
    }};
    return read_struct(value, "UpgradeReport", members);
}

}  // namespace

// Does not compare `projection` with kUpgradeProjection, so a report in another format can come
// back as a success; a caller that parses text directly has to check it, as engine_upgrade_report
// does.
Result<UpgradeReport> read_upgrade_report(std::string_view text) {
    return read_document<UpgradeReport>(text, "an upgrade report", read_upgrade_document);
}

ordered_json to_json(const UpgradeStep& step) {
    // Made an array up front so that a step without changes gives `[]`; a default-constructed
    // value would be written as null.
    ordered_json changes = ordered_json::array();
    for (const auto& change : step.changes) changes.push_back({{"file", change.file}, {"what", change.what}});
    return {{"to", step.to}, {"adr", step.adr}, {"title", step.title}, {"changes", changes}};
}

ordered_json to_json(const UpgradeRegenerate& regenerate) {
    return {{"file", regenerate.file}, {"why", regenerate.why}};
}

Result<std::optional<UpgradeReport>> engine_upgrade_report(const fs::path& folder) {
    // The folder's text becomes an argument of the tool, so it is checked before anything runs.
    TRY_VOID(refuse_option_like("upgrade", "the folder", folder.string()));
    TRY_VOID(require_engine(kUpgradeMinimum));
    auto output = TRY(engine_output("upgrade", {"upgrade", "--json", "-d", folder.string()}));
    // An error has already left through TRY; no output here is a valid answer, passed on as a
    // success that holds no report.
    if (!output) return std::optional<UpgradeReport>{};
    auto report = read_upgrade_report(*output);
    if (!report)
        return std::unexpected(errors::engine_failed("el informe de `quorrel upgrade` no se pudo leer: " +
                                                     report.error().message()));
    // The match is exact: a report that says "upgrade/2" can parse, but ends here as engine_failed
    // with both formats named in the message.
    if (report->projection != kUpgradeProjection)
        return std::unexpected(errors::engine_failed("`quorrel upgrade` habla '" + report->projection +
                                                     "' y esta versión entiende '" +
                                                     std::string(kUpgradeProjection) + "'"));
    return std::optional<UpgradeReport>(std::move(*report));
}

Result<UpgradeApplied> engine_apply_upgrade(const fs::path& folder) {
    TRY_VOID(refuse_option_like("upgrade --write", "the folder", folder.string()));
    TRY_VOID(require_engine(kUpgradeMinimum));
    auto run = run_engine({"upgrade", "--write", "--yes", "-d", folder.string()});
    // Only a tool that could not be run gives an error. Once it has run, its output is returned
    // beside the success flag, so the caller has the text of a failed upgrade too.
    if (!run) return std::unexpected(could_not_run("upgrade --write", run.error().message()));
    const auto outcome = command_outcome(*run);
    return UpgradeApplied{outcome.output, outcome.success};
}

}  // namespace tarnwick::governance
