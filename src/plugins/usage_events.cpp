/*
 * Reads usage events from JSON into the typed variants that observers take. The internal readers
 * answer plain fault text, and the public functions wrap it with fault() on the way out, so
 * wording and failure type stay apart. Control runs from the text or tree entry point to
 * usage_event_text, which picks a reader by `kind`; that reader refuses unknown members before it
 * looks for the required ones. The batch reader uses the same path but skips an element that fails
 * instead of reporting it.
 */
#include "plugins/usage_events.h"
#include "core/expected.h"

#include <array>
#include <initializer_list>

#include "core/json_strict.h"
#include "core/store.h"
#include "core/try.h"
#include "plugins/fault.h"
#include "settings/generated/other_areas.h"

namespace tarnwick::plugins {

namespace {

using nlohmann::json;

// The readers answer their fault text; it is the plugin's failure where it leaves this file.
template <class T>
using Read = Expected<T, std::string>;

// Used in both directions: read_action looks up the text and to_text looks up the member. The
// names are written out again in read_action's error message, so a new entry has to be added there
// too.
constexpr std::array<std::pair<std::string_view, ActionVia>, 6> kVias = {{
    {"menu", ActionVia::menu},
    {"keymap", ActionVia::keymap},
    {"search", ActionVia::search},
    {"toolbar", ActionVia::toolbar},
    {"context", ActionVia::context},
    {"other", ActionVia::other},
}};

std::string quoted_list(std::initializer_list<std::string_view> names) {
    std::string out;
    for (auto name : names) {
        if (!out.empty()) out += ", ";
        out += "`" + std::string(name) + "`";
    }
    return out;
}

// Every member but `kind` must be one of `members`.
Read<void> only_members(const json& object, std::initializer_list<std::string_view> members) {
    // nlohmann::json keeps its keys sorted, so with two unknown members the alphabetically first
    // one is reported, not the first one written. `kind` is passed over because the caller has
    // already read it.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == "kind") continue;
        bool known = false;
        for (auto m : members) known = known || m == it.key();
        if (!known)
            return std::unexpected("unknown field `" + it.key() + "`, expected " +
                                   (members.size() == 1 ? "`" + std::string(*members.begin()) + "`"
                                                        : "one of " + quoted_list(members)));
    }
    return {};
}

// A missing member and one of the wrong type get different faults; null counts as present and
// fails as a wrong type.
Read<std::string> text_member(const json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    if (!it->is_string()) return std::unexpected(app::stored_invalid_type(*it, "a string"));
    return it->get<std::string>();
}

// The match is exact and case matters: "menu" is read, "Menu" is an unknown variant. `via` is
// required here, although the struct has a default for it.
Read<UsageEventInput> read_action(const json& value) {
    if (auto only = only_members(value, {"id", "via"}); !only) return std::unexpected(only.error());
    ActionInvoked event;
    event.id = TRY(text_member(value, "id"));
    std::string via;
    via = TRY(text_member(value, "via"));
    for (auto [name, v] : kVias)
        if (name == via) {
            event.via = v;
            return event;
        }
    return std::unexpected("unknown variant `" + via + "`, expected one of " +
                           quoted_list({"menu", "keymap", "search", "toolbar", "context", "other"}));
}

}  // namespace

// Checks the phase without returning it, since "ready" is the one value that passes. {"closing":
// null} has the right shape and fails on the name, while {} or an object with two keys fails as a
// wrong type.
static Read<void> lifecycle_phase_text(const json& value) {
    std::string phase;
    if (value.is_string()) {
        phase = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1) {
        // The enumeration's one-key form: {"ready": null} (or an empty object as its value).
        const json& inner = value.begin().value();
        // The inner value is judged before the key, so {"closing": 1} is reported for its 1 and
        // not for its name.
        if (!inner.is_null() && !(inner.is_object() && inner.empty()))
            return std::unexpected(app::stored_invalid_type(inner, "unit variant"));
        phase = value.begin().key();
    } else {
        return std::unexpected(app::stored_invalid_type(value, "enum LifecyclePhase"));
    }
    if (phase != "ready") return std::unexpected("unknown variant `" + phase + "`, expected `ready`");
    return {};
}

namespace {

Read<UsageEventInput> read_lifecycle(const json& value) {
    if (auto only = only_members(value, {"phase", "ms"}); !only) return std::unexpected(only.error());
    auto phase = value.find("phase");
    if (phase == value.end()) return std::unexpected("missing field `phase`");
    if (auto read = lifecycle_phase_text(*phase); !read) return std::unexpected(read.error());
    AppLifecycle event;
    // A null `ms` is treated like an absent one; read_usage_batch later fills that gap.
    if (auto ms = value.find("ms"); ms != value.end() && !ms->is_null()) {
        // The library stores a parsed 5 as unsigned, but a tree built from a signed int holds a
        // signed 5, so both forms are accepted. -1 and 5.0 are refused, the latter because a float
        // is not an integer even when its value is whole.
        if (!ms->is_number_unsigned() && !(ms->is_number_integer() && ms->get<std::int64_t>() >= 0))
            return std::unexpected("invalid value: " + ms->dump() + ", expected u64");
        event.ms = ms->get<std::uint64_t>();
    }
    return event;
}

// Shared by the kinds that carry one string. The member pointer says where the text goes and `key`
// what it is called in JSON; the two are given separately and must agree at the call.
template <class Event, std::string Event::*member>
Read<UsageEventInput> read_one_text(const json& value, std::string_view key) {
    if (auto only = only_members(value, {key}); !only) return std::unexpected(only.error());
    Event event;
    event.*member = TRY(text_member(value, key));
    return event;
}

}  // namespace

// The three to_text functions fall back to a fixed name for a value they do not list: "other",
// "ready" and "running".
std::string_view to_text(ActionVia via) {
    for (auto [name, v] : kVias)
        if (v == via) return name;
    return "other";
}

std::string_view to_text(LifecyclePhase phase) {
    switch (phase) {
        case LifecyclePhase::started:
            return "started";
        case LifecyclePhase::closing:
            return "closing";
        default:
            return "ready";
    }
}

std::string_view to_text(SessionPhase phase) {
    switch (phase) {
        case SessionPhase::starting:
            return "starting";
        case SessionPhase::exited:
            return "exited";
        default:
            return "running";
    }
}

// Each input alternative is also a source alternative, so the copy converts directly. The explicit
// return type is needed because std::visit requires the same result type from each call.
UsageEventSource to_source(const UsageEventInput& input) {
    return std::visit([](const auto& event) -> UsageEventSource { return event; }, input);
}

// The value must be known to be an object before text_member searches it for `kind`.
static Read<UsageEventInput> usage_event_text(const json& value) {
    if (!value.is_object()) return std::unexpected(app::stored_invalid_type(value, "UsageEventInput"));
    std::string kind;
    kind = TRY(text_member(value, "kind"));
    namespace settings = editor::settings;
    // The answer is a position in the settings' table of kinds, so the cases below depend on that
    // table's order. Reordering it would send events to the wrong reader, and a position without
    // its own case is read as a lifecycle event.
    const auto known = settings::parse_observe_event_kind(kind);
    if (!known) return std::unexpected(settings::unknown_variant(kind, settings::kObserveEventKindNames));
    // The positions of the kinds in their table.
    switch (*known) {
        case 0:
            return read_action(value);
        case 1:
            return read_one_text<ToolwindowShown, &ToolwindowShown::id>(value, "id");
        case 2:
            return read_one_text<ToolwindowHidden, &ToolwindowHidden::id>(value, "id");
        case 3:
            return read_one_text<SettingsOpened, &SettingsOpened::page>(value, "page");
        default:
            return read_lifecycle(value);
    }
}

Result<void> read_lifecycle_phase(const json& value) {
    if (auto read = lifecycle_phase_text(value); !read) return fault(std::move(read).error());
    return {};
}

Result<UsageEventInput> usage_event_from_json(const json& value) {
    auto read = usage_event_text(value);
    if (!read) return fault(std::move(read).error());
    return std::move(*read);
}

// Duplicates have to be caught during parsing, because a finished tree holds one value per key and
// no longer shows that a member came twice.
Result<UsageEventInput> usage_event_from_json_text(std::string_view text) {
    auto value = app::parse_refusing_duplicates<json>(
        text, [](const app::KeyPlace& place, std::string_view) { return place.depth == 1; },
        app::kStoredFileLimits, "the event");
    if (!value) return fault(std::move(value).error());
    return usage_event_from_json(*value);
}

// Anything but an array gives an empty result, not a failure.
std::vector<UsageEventInput> read_usage_batch(const json& events, std::uint64_t elapsed_ms) {
    std::vector<UsageEventInput> out;
    if (!events.is_array()) return out;
    // The limit counts positions, not accepted events. Of 60 elements with 5 malformed among the
    // first 50, 45 are returned and the last 10 are never looked at.
    for (std::size_t i = 0; i < events.size() && i < kUsageBatchLimit; ++i) {
        auto event = usage_event_text(events[i]);
        if (!event) continue;
        if (auto* lifecycle = std::get_if<AppLifecycle>(&*event); lifecycle != nullptr && !lifecycle->ms)
            lifecycle->ms = elapsed_ms;
        out.push_back(std::move(*event));
    }
    return out;
}

}  // namespace tarnwick::plugins
