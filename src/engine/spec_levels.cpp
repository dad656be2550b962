/*
 * Runs the tool's `spec-levels` and `spec-level` commands, turns the JSON they print into records,
 * and turns records back into ordered JSON. The strict readers are built from member tables and
 * feed the public read functions, which the engine calls use once a run has ended with success. A
 * catalogue or a change that can't be had is returned as an error, while a folder's level comes
 * back as a reading whose `absent` says why. The catalogue calls share one map guarded by a mutex,
 * and an entry goes in only after its projection name has matched.
 */
#include "engine/spec_levels.h"

#include <map>
#include <mutex>

#include "engine/driver.h"
#include "engine/reports.h"

namespace tarnwick::governance {
namespace {

using namespace reports;
using nlohmann::ordered_json;

// Held around the map's lookups, inserts and clearing, but not while the tool runs.
std::mutex cache_mutex;
// Keyed by the language that was asked for, not by the `lang` the tool answers with, so a fallback
// answer is found again under the same request.
std::map<std::string, SpecLevels, std::less<>> cache;

// Nothing in a level may be left out: one entry without its `briefing`, say, refuses the whole
// catalogue.
Read<SpecLevel> read_level(const Node& value) {
    static constexpr std::array<Field<SpecLevel>, 5> members{{
        {"id", required, [](const Node& v, SpecLevel& r) { return text_into(v, r.id); }},
        {"rank", required, [](const Node& v, SpecLevel& r) { return u32_into(v, r.rank); }},
        {"name", required, [](const Node& v, SpecLevel& r) { return text_into(v, r.name); }},
        {"sections", required, [](const Node& v, SpecLevel& r) { return texts_into(v, r.sections); }},
        {"briefing", required, [](const Node& v, SpecLevel& r) { return text_into(v, r.briefing); }},
    }};
    return read_struct(value, "SpecLevel", members);
}

Read<SpecLevels> read_levels(const Node& value) {
    using L = SpecLevels;
    static constexpr std::array<Field<L>, 6> members{{
        {"projection", required, [](const Node& v, L& r) { return text_into(v, r.projection); }},
        {"lang", required, [](const Node& v, L& r) { return text_into(v, r.lang); }},
        {"requested", required, [](const Node& v, L& r) { return text_into(v, r.requested); }},
        {"fallback", required, [](const Node& v, L& r) { return flag_into(v, r.fallback); }},
        {"levels", required, [](const Node& v, L& r) { return list_into(v, r.levels, read_level); }},
        {"problems", defaulted, [](const Node& v, L& r) { return values_into(v, r.problems); }},
    }};
    return read_struct(value, "SpecLevels", members);
}

// Only `projection` must be there, because the caller compares it before using the rest. A missing
// or null `level` reads as none and is no fault.
Read<SpecLevelDocument> read_document_record(const Node& value) {
    using D = SpecLevelDocument;
    static constexpr std::array<Field<D>, 4> members{{
        {"projection", required, [](const Node& v, D& r) { return text_into(v, r.projection); }},
        {"level", defaulted, [](const Node& v, D& r) { return optional_text_into(v, r.level); }},
        {"origin", defaulted,
         [](const Node& v, D& r) -> Done {
             // Kept as the JSON value that came, whatever its shape; when the member is missing,
             // `origin` stays null.
             r.origin = jr::to_value(v);
             return {};
         }},
        {"problems", defaulted, [](const Node& v, D& r) { return values_into(v, r.problems); }},
    }};
    return read_struct(value, "SpecLevelDocument", members);
}

Read<SpecLevelChange> read_level_change(const Node& value) {
    using C = SpecLevelChange;
    static constexpr std::array<Field<C>, 3> members{{
        {"branch", required, [](const Node& v, C& r) { return text_into(v, r.branch); }},
        {"from", defaulted, [](const Node& v, C& r) { return optional_text_into(v, r.from); }},
        {"to", required, [](const Node& v, C& r) { return text_into(v, r.to); }},
    }};
    return read_struct(value, "SpecLevelChange", members);
}

// With the label `spec-level` and `spec-levels/2` found, the text names that command, then
// `spec-levels/2` as what it speaks and `spec-levels/1` as what is understood here.
std::string other_projection(std::string_view label, std::string_view found) {
    return "`quorrel " + std::string(label) + "` habla '" + std::string(found) +
           "' y esta versión entiende '" + std::string(kSpecLevelsProjection) + "'";
}

// The reading for every failure except an ungoverned folder; level and origin stay empty and the
// reason carries the text.
SpecLevelReading engine_absence(std::string reason) {
    SpecLevelReading reading;
    reading.absent = SpecLevelAbsence{.not_governed = false, .reason = std::move(reason)};
    return reading;
}

ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

// Starts from an explicit array so that an empty list prints as `[]`; a default-made JSON value
// would print as `null`.
ordered_json values(const std::vector<nlohmann::json>& items) {
    ordered_json out = ordered_json::array();
    for (const auto& item : items) out.push_back(ordered_json(item));
    return out;
}

}  // namespace

Result<SpecLevels> read_spec_levels(std::string_view text) {
    return read_document<SpecLevels>(text, "a level catalogue", read_levels);
}

Result<SpecLevelDocument> read_spec_level_document(std::string_view text) {
    return read_document<SpecLevelDocument>(text, "a folder's level", read_document_record);
}

Result<SpecLevelChange> read_spec_level_change(std::string_view text) {
    return read_document<SpecLevelChange>(text, "a level change", read_level_change);
}

ordered_json to_json(const SpecLevels& l) {
    ordered_json levels = ordered_json::array();
    for (const auto& level : l.levels)
        levels.push_back({{"id", level.id},
                          {"rank", level.rank},
                          {"name", level.name},
                          {"sections", level.sections},
                          {"briefing", level.briefing}});
    return {{"projection", l.projection}, {"lang", l.lang},   {"requested", l.requested},
            {"fallback", l.fallback},     {"levels", levels}, {"problems", values(l.problems)}};
}

// `absent` is written in one of three forms: null when there was an answer, an object with only
// `kind` for an ungoverned folder, or `kind` `engine` together with the reason.
ordered_json to_json(const SpecLevelReading& r) {
    ordered_json absent = nullptr;
    if (r.absent) {
        if (r.absent->not_governed)
            absent = {{"kind", "notGoverned"}};
        else
            absent = {{"kind", "engine"}, {"reason", r.absent->reason}};
    }
    return {{"level", optional_text(r.level)},
            {"origin", ordered_json(r.origin)},
            {"problems", values(r.problems)},
            {"absent", absent}};
}

ordered_json to_json(const SpecLevelChange& c) {
    return {{"branch", c.branch}, {"from", optional_text(c.from)}, {"to", c.to}};
}

// Only a catalogue that was read and matched is cached, so after a failure the next call runs the
// tool again.
Result<SpecLevels> engine_spec_levels(const std::optional<std::string>& language) {
    const std::string key = language.value_or("");
    {
        // The inner block frees the lock before the tool is run, so a slow run holds up no other
        // caller. Two callers that miss at the same time both run it, and the later insert
        // replaces the earlier one. A hit is copied out while the lock is still held.
        std::lock_guard lock(cache_mutex);
        if (auto found = cache.find(key); found != cache.end()) return found->second;
    }
    // Looked for after the cache, so a catalogue already read is still answered when the tool is
    // gone.
    if (!find_engine()) return std::unexpected(errors::engine_unavailable(std::string(kModelMinimum)));
    std::vector<std::string> arguments{"spec-levels", "--json"};
    if (language) {
        arguments.push_back("--lang");
        arguments.push_back(*language);
    }
    auto run = run_engine(std::move(arguments));
    if (!run) return std::unexpected(could_not_run("spec-levels", run.error().message()));
    if (!run->status.success())
        return std::unexpected(errors::engine_failed(engine_exit_text("spec-levels", run->status, run->err)));
    auto levels = read_spec_levels(run->out);
    if (!levels)
        return std::unexpected(errors::engine_failed(
            "la proyección de `quorrel spec-levels` no se pudo leer: " + levels.error().message()));
    // Must come before the insert, or a catalogue of another projection would be served from the
    // cache from then on.
    if (levels->projection != kSpecLevelsProjection)
        return std::unexpected(errors::engine_failed(other_projection("spec-levels", levels->projection)));
    std::lock_guard lock(cache_mutex);
    // Stores a copy first; the original is moved out to the caller on the next line, so the two
    // can't change places.
    cache.insert_or_assign(key, *levels);
    return std::move(*levels);
}

// Each failure on the way is folded into the reading, so the caller has no error path to handle. A
// refused folder ends here before the tool is run.
SpecLevelReading engine_spec_level(std::string_view folder) {
    if (auto refused = refuse_option_like("spec-level", "the folder", folder); !refused)
        return engine_absence(refused.error().message());
    auto run = run_engine({"spec-level", "--json", "-d", std::string(folder)});
    if (!run) return engine_absence("could not run `quorrel spec-level`: " + run.error().message());
    // Status 3 has to be picked out before the general status check, which would report an
    // ungoverned folder as an engine failure.
    if (run->status.code == 3) {
        SpecLevelReading reading;
        reading.absent = SpecLevelAbsence{.not_governed = true, .reason = {}};
        return reading;
    }
    if (!run->status.success()) return engine_absence(engine_exit_text("spec-level", run->status, run->err));
    auto document = read_spec_level_document(run->out);
    if (!document)
        return engine_absence("la proyección de `quorrel spec-level` no se pudo leer: " +
                              document.error().message());
    if (document->projection != kSpecLevelsProjection)
        return engine_absence(other_projection("spec-level", document->projection));
    // `absent` stays none here even when `level` is none: the tool answered, and the answer had no
    // level.
    SpecLevelReading reading;
    reading.level = std::move(document->level);
    reading.origin = std::move(document->origin);
    reading.problems = std::move(document->problems);
    return reading;
}

// Both values are checked before they join the command line. A dry run of level `L2` on `repo`
// gives `spec-level --set L2 --dry-run --json -d repo`.
Result<SpecLevelChange> engine_set_spec_level(std::string_view folder, std::string_view level, bool dry) {
    TRY_VOID(refuse_option_like("spec-level --set", "the level", level));
    TRY_VOID(refuse_option_like("spec-level --set", "the folder", folder));
    std::vector<std::string> arguments{"spec-level", "--set", std::string(level)};
    if (dry) arguments.emplace_back("--dry-run");
    for (const char* argument : {"--json", "-d"}) arguments.emplace_back(argument);
    arguments.emplace_back(folder);
    auto run = run_engine(std::move(arguments));
    if (!run) return std::unexpected(could_not_run("spec-level --set", run.error().message()));
    if (!run->status.success())
        return std::unexpected(
            errors::engine_failed(engine_exit_text("spec-level --set", run->status, run->err)));
    // The change record has no `projection` member, so unlike the two readings above there is no
    // projection check here.
    auto change = read_spec_level_change(run->out);
    if (!change)
        return std::unexpected(errors::engine_failed(
            "la respuesta de `quorrel spec-level --set` no se pudo leer: " + change.error().message()));
    return std::move(*change);
}

// The tool is looked for first, so when it is missing the caller gets that error even if the level
// or the folder would be refused.
Result<SpecLevelChange> run_engine_set_spec_level(std::string_view folder, std::string_view level, bool dry) {
    if (!find_engine()) return std::unexpected(errors::engine_unavailable(std::string(kModelMinimum)));
    return engine_set_spec_level(folder, level, dry);
}

SpecLevelReading spec_level_without_engine() {
    return engine_absence("`quorrel` was not found on the PATH; the level of the branch is unknown");
}

SpecLevelReading spec_level_unfinished(std::string_view description) {
    return engine_absence("`quorrel spec-level` no terminó: " + std::string(description));
}

// Later catalogue calls run the tool again; a run already under way can still store its answer
// after this.
void forget_spec_levels() {
    std::lock_guard lock(cache_mutex);
    cache.clear();
}

}  // namespace tarnwick::governance
