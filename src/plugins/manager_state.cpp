/*
 * Reads and writes the manager's saved state as JSON text, and loads and saves the file that holds
 * it. On the way in, the text is parsed with a check for repeated keys, then `read_member` hands
 * each known member to a reader of its own, and the first fault ends the reading. Faults travel as
 * plain text inside the file and become a `record_unreadable` error in `read_persisted_state`.
 * Loading does not fail towards its caller: it answers the default state, and logs when a file was
 * there but could not be used. What `persisted_state_text` writes uses the object form that the
 * reader accepts.
 */
#include "plugins/manager_state.h"
#include "core/expected.h"

#include <algorithm>
#include <ctime>

#include "core/atomic_write.h"
#include "core/broken_record.h"
#include "core/json_strict.h"
#include "core/record_reader.h"
#include "core/store.h"
#include "core/try.h"

namespace tarnwick::plugins {

namespace {

using Json = nlohmann::json;

// The state's readers answer their fault text; it is recordUnreadable where it leaves this file.
template <class T>
using Read = Expected<T, std::string>;

// The order matters: a state given as an array is matched to these keys by position. A new key
// therefore belongs at the end, and needs its branch in `read_member`.
constexpr std::string_view kStateKeys[] = {"disabled", "theme", "settings", "approved", "alwaysRun"};
// Used only to tell which keys inside "theme" are checked for repetition.
constexpr std::string_view kThemeKeys[] = {"plugin", "theme", "frame"};

bool one_of(std::string_view key, std::span<const std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// `what` names the place in the fault text, as in "theme: " followed by the type complaint.
Read<std::string> text_of(const Json& value, std::string_view what) {
    if (!value.is_string())
        return std::unexpected(std::string(what) + ": " + app::invalid_type(value, "a string"));
    return value.get<std::string>();
}

// Takes two forms. An array needs exactly three elements, plugin, theme and frame, with null for
// no frame. An object needs `plugin` and `theme`, while `frame` may be null or left out; other
// keys are ignored.
Read<ThemeRef> read_theme_ref(const Json& value) {
    ThemeRef ref;
    if (value.is_array()) {
        if (value.size() != 3)
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct ThemeRef with 3 elements");
        ref.plugin = TRY(text_of(value[0], "theme"));
        ref.theme = TRY(text_of(value[1], "theme"));
        // Null leaves the frame unset; any other value that is not a string is a fault.
        if (!value[2].is_null()) ref.frame = TRY(text_of(value[2], "frame"));
        return ref;
    }
    if (!value.is_object()) return std::unexpected("theme: " + app::invalid_type(value, "struct ThemeRef"));
    if (auto it = value.find("plugin"); it != value.end())
        ref.plugin = TRY(text_of(*it, "plugin"));
    else
        return std::unexpected(std::string("missing field `plugin`"));
    if (auto it = value.find("theme"); it != value.end())
        ref.theme = TRY(text_of(*it, "theme"));
    else
        return std::unexpected(std::string("missing field `theme`"));
    if (auto it = value.find("frame"); it != value.end() && !it->is_null())
        ref.frame = TRY(text_of(*it, "frame"));
    return ref;
}

// A text listed twice is no fault and is kept once. One item that is not a string refuses the
// whole list.
Read<std::set<std::string, std::less<>>> read_text_set(const Json& value, const std::string& what) {
    if (!value.is_array()) return std::unexpected(what + ": " + app::invalid_type(value, "a sequence"));
    std::set<std::string, std::less<>> out;
    for (const auto& item : value) out.insert(TRY(text_of(item, what)));
    return out;
}

// `code` and `permissions` must be there, so an approval cannot come out of a half-written record
// by default. The two hashes may be missing, but they differ on null: `componentSha256` accepts it
// as absent, `manifestSha256` must be a string once its key is present.
Read<PluginApproval> read_approval(const Json& value) {
    if (!value.is_object())
        return std::unexpected("approved: " + app::invalid_type(value, "struct Approval"));
    PluginApproval approval;
    const auto code = value.find("code");
    if (code == value.end()) return std::unexpected(std::string("missing field `code`"));
    if (!code->is_boolean()) return std::unexpected("code: " + app::invalid_type(*code, "a boolean"));
    approval.code = code->get<bool>();
    const auto permissions = value.find("permissions");
    if (permissions == value.end()) return std::unexpected(std::string("missing field `permissions`"));
    if (!permissions->is_array())
        return std::unexpected("permissions: " + app::invalid_type(*permissions, "a sequence"));
    // A permission name that `read_permission` does not know fails this approval and with it the
    // whole state; it is not dropped from the list.
    for (const auto& item : *permissions) {
        auto permission = read_permission(item);
        if (!permission) return std::unexpected(permission.error().message());
        approval.permissions.push_back(*permission);
    }
    if (auto it = value.find("manifestSha256"); it != value.end())
        approval.manifest_sha256 = TRY(text_of(*it, "manifestSha256"));
    if (auto it = value.find("componentSha256"); it != value.end() && !it->is_null())
        approval.component_sha256 = TRY(text_of(*it, "componentSha256"));
    return approval;
}

// Only the two outer levels are checked, plugin id and then setting key. The values themselves are
// kept as whatever JSON they are, since no declaration is at hand here to compare them with.
Read<std::map<std::string, std::map<std::string, Json, std::less<>>, std::less<>>> read_settings(
    const Json& value) {
    if (!value.is_object()) return std::unexpected("settings: " + app::invalid_type(value, "a map"));
    std::map<std::string, std::map<std::string, Json, std::less<>>, std::less<>> out;
    for (const auto& [id, values] : value.items()) {
        if (!values.is_object()) return std::unexpected("settings: " + app::invalid_type(values, "a map"));
        // The entry is made before its values are read, so a plugin with an empty object keeps an
        // empty entry.
        auto& held = out[id];
        for (const auto& [key, setting] : values.items()) held[key] = setting;
    }
    return out;
}

Read<std::map<std::string, PluginApproval, std::less<>>> read_approved(const Json& value) {
    if (!value.is_object()) return std::unexpected("approved: " + app::invalid_type(value, "a map"));
    std::map<std::string, PluginApproval, std::less<>> out;
    for (const auto& [id, approval] : value.items()) out[id] = TRY(read_approval(approval));
    return out;
}

// Maps a plugin id to a set of texts, each read by `read_text_set`. Null in place of a list is a
// fault, while an empty list gives an empty set.
Read<std::map<std::string, std::set<std::string, std::less<>>, std::less<>>> read_always_run(
    const Json& value) {
    if (!value.is_object()) return std::unexpected("alwaysRun: " + app::invalid_type(value, "a map"));
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> out;
    for (const auto& [id, commands] : value.items()) out[id] = TRY(read_text_set(commands, "alwaysRun"));
    return out;
}

// Reads one top-level member into `state` and answers the fault text, or nothing when all went
// well. A member is assigned only after its value was read completely, so a fault leaves that
// member as it was. A key outside the known ones would be passed over without a fault.
std::optional<std::string> read_member(PersistedState& state, std::string_view key, const Json& value) {
    auto fail = [](std::string text) { return std::optional<std::string>(std::move(text)); };
    if (key == "disabled") {
        auto got = read_text_set(value, "disabled");
        if (!got) return fail(got.error());
        state.disabled = std::move(*got);
    } else if (key == "theme") {
        // No theme chosen is saved as null, so null must read as unset. The other members have no
        // such exception: null for them is a fault.
        if (value.is_null()) return std::nullopt;
        auto got = read_theme_ref(value);
        if (!got) return fail(got.error());
        state.theme = std::move(*got);
    } else if (key == "settings") {
        auto got = read_settings(value);
        if (!got) return fail(got.error());
        state.settings = std::move(*got);
    } else if (key == "approved") {
        auto got = read_approved(value);
        if (!got) return fail(got.error());
        state.approved = std::move(*got);
    } else if (key == "alwaysRun") {
        auto got = read_always_run(value);
        if (!got) return fail(got.error());
        state.always_run = std::move(*got);
    }
    return std::nullopt;
}

Read<PersistedState> persisted_state_of(std::string_view text) {
    // The lambda picks the keys that may not be repeated: the known keys at the top, and the known
    // keys directly inside "theme". Other keys, such as a plugin id inside "settings", are not
    // picked. The check has to happen during parsing, because the finished JSON object holds one
    // value per key and no longer shows a repetition.
    auto parsed = app::parse_refusing_duplicates<Json>(
        text,
        [](const app::KeyPlace& place, std::string_view key) {
            if (place.depth == 1) return one_of(key, kStateKeys);
            return place.depth == 2 && place.path.size() == 1 && place.path[0] == "theme" &&
                   one_of(key, kThemeKeys);
        },
        app::kStoredFileLimits, "state.json");
    if (!parsed) return std::unexpected(std::move(parsed).error());
    PersistedState state;
    if (parsed->is_array()) {
        // Position decides the member. [["a"], null, {}] disables "a", chooses no theme and gives
        // no settings, and the members after it keep their defaults. Elements beyond the known
        // keys are ignored.
        for (std::size_t i = 0; i < parsed->size() && i < std::size(kStateKeys); ++i)
            if (auto fault = read_member(state, kStateKeys[i], (*parsed)[i]))
                return std::unexpected(std::move(*fault));
        return state;
    }
    if (!parsed->is_object()) return std::unexpected(app::invalid_type(*parsed, "struct PersistedState"));
    // Looks up the known keys instead of walking the object, so unknown keys are skipped and
    // missing ones keep their defaults; {} reads as the default state. With several faults, the
    // one earliest in `kStateKeys` is reported.
    for (const auto key : kStateKeys)
        if (auto it = parsed->find(key); it != parsed->end())
            if (auto fault = read_member(state, key, *it)) return std::unexpected(std::move(*fault));
    return state;
}

}  // namespace

Result<PersistedState> read_persisted_state(std::string_view text) {
    auto state = persisted_state_of(text);
    if (!state) return std::unexpected(errors::record_unreadable(std::move(state).error()));
    return std::move(*state);
}

// The keys come out in the order they are added, and the maps and sets are sorted, so equal states
// give equal text. Strings must be valid UTF-8, as `dump` throws on others by default.
std::string persisted_state_text(const PersistedState& state) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["disabled"] = nlohmann::ordered_json::array();
    for (const auto& id : state.disabled) out["disabled"].push_back(id);
    out["theme"] = state.theme ? to_json(*state.theme) : nlohmann::ordered_json();
    if (!state.settings.empty()) {
        // An ordered JSON object keeps its members in a vector, so adding a member can move the
        // earlier ones. The reference is therefore used only inside this block, before `out` gets
        // its next key; `held` below follows the same rule towards `settings`.
        auto& settings = out["settings"] = nlohmann::ordered_json::object();
        for (const auto& [id, values] : state.settings) {
            auto& held = settings[id] = nlohmann::ordered_json::object();
            for (const auto& [key, value] : values) held[key] = value;
        }
    }
    if (!state.approved.empty()) {
        auto& approved = out["approved"] = nlohmann::ordered_json::object();
        for (const auto& [id, approval] : state.approved) approved[id] = to_json(approval);
    }
    if (!state.always_run.empty()) {
        auto& always = out["alwaysRun"] = nlohmann::ordered_json::object();
        for (const auto& [id, commands] : state.always_run) always[id] = commands;
    }
    return out.dump(2);
}

PersistedState load_plugins_state(const fs::path& file, const PluginLog& log) {
    auto bytes = app::read_file_bytes(file);
    std::string fault;
    if (!bytes) {
        // No file is the normal first start: the default state, with nothing logged and nothing to
        // set aside.
        if (bytes.error() == std::errc::no_such_file_or_directory) return {};
        fault = bytes.error().message();
    } else {
        auto state = read_persisted_state(*bytes);
        if (state) return std::move(*state);
        fault = state.error().message();
    }
    // Reached both when the bytes could not be read and when they did not read as the state. The
    // file is moved away before the defaults are returned, since the next save would otherwise
    // write over it.
    const auto aside = app::set_aside_broken(file);
    // The joining word depends on whether setting the file aside worked, so that the notice and
    // the ending form one sentence either way.
    log("[plugins] " + app::set_aside_notice(file, fault, aside) + (aside ? " and" : ":") +
        " the plugins start with the default state");
    return {};
}

// The text is built completely before the writer is called. A failed save reaches only the log, so
// the caller goes on with a state in memory that may be newer than the file.
void save_plugins_state_file(const fs::path& file, const PersistedState& state, const PluginLog& log) {
    auto written = app::write_file_atomic(file, persisted_state_text(state), false);
    if (!written) log("saving plugin state: " + written.error().message);
}

}  // namespace tarnwick::plugins
