/*
 * Converts run configurations between JSON and RunConfig records, and holds a few helpers that
 * make ids, set the working folder and recognise gemspec files. Reading goes from the public
 * readers through the value readers to one small reader per JSON type; the first fault stops the
 * read and travels up as plain text until refused turns it into the request's error. A record's
 * members are tied together by their position in kMembers, which the required list and the switch
 * in read_member both use. Writing goes the other way and leaves out options that hold nothing
 * worth recording. There is no shared state, so calls do not depend on one another.
 */
#include "runconfig/record.h"
#include "core/expected.h"

#include <algorithm>
#include <array>
#include <bitset>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "core/utf8.h"

namespace tarnwick::runconfig {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using Fault = std::unexpected<std::string>;

template <class T>
using Read = Expected<T, std::string>;

Read<std::string> text_of(const json& v) {
    if (!v.is_string()) return Fault(app::invalid_type(v, "a string"));
    return v.get<std::string>();
}

Read<bool> flag_of(const json& v) {
    if (!v.is_boolean()) return Fault(app::invalid_type(v, "a boolean"));
    return v.get<bool>();
}

// One item that is not a string fails the whole list; nothing is skipped or converted, so ["a", 1]
// yields a fault and not ["a"].
Read<std::vector<std::string>> texts_of(const json& v) {
    if (!v.is_array()) return Fault(app::invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        auto text = text_of(item);
        if (!text) return Fault(text.error());
        out.push_back(std::move(*text));
    }
    return out;
}

// Values must be strings: {"PORT": 80} and {"PORT": null} are both faults. The result is sorted by
// key, so the order of the JSON object is not kept.
Read<std::map<std::string, std::string>> map_of(const json& v) {
    if (!v.is_object()) return Fault(app::invalid_type(v, "a map"));
    std::map<std::string, std::string> out;
    for (auto it = v.begin(); it != v.end(); ++it) {
        auto text = text_of(it.value());
        if (!text) return Fault(text.error());
        out.emplace(it.key(), std::move(*text));
    }
    return out;
}

// Only an explicit null becomes an empty optional; other values must satisfy the given reader. An
// absent member does not come through here, it simply leaves the field as it was constructed.
template <class T, class F>
Read<std::optional<T>> nullable(const json& v, F read) {
    if (v.is_null()) return std::optional<T>{};
    auto value = read(v);
    if (!value) return Fault(value.error());
    return std::optional<T>(std::move(*value));
}

// Assigns only on success, so a faulty member leaves its field untouched.
template <class T>
Read<void> into(Read<T>&& read, T& out) {
    if (!read) return Fault(std::move(read).error());
    out = std::move(*read);
    return {};
}

// The position of a name is its identity: it is the case number in read_member and the number
// listed in kRequired. "root" stands at 10, is read by case 10 and is the last required entry. A
// name put in the middle shifts the later ones, and both other places must shift with it; a name
// added at the end needs only a new case, and an entry in kRequired if it is mandatory. Position
// 5, "cwd", is not in kRequired, so a record may leave it out.
constexpr std::array<std::string_view, 22> kMembers{"id",
                                                    "name",
                                                    "kind",
                                                    "command",
                                                    "args",
                                                    "cwd",
                                                    "env",
                                                    "detected",
                                                    "isTest",
                                                    "allowParallel",
                                                    "root",
                                                    "params",
                                                    "folder",
                                                    "local",
                                                    "includeSystemEnv",
                                                    "envFiles",
                                                    "beforeLaunch",
                                                    "compound",
                                                    "openToolWindow",
                                                    "focusToolWindow",
                                                    "emulateTerminal",
                                                    "stopCommand"};
// The members a record must have, in the order a missing one is named.
constexpr std::array<std::size_t, 10> kRequired{0, 1, 2, 3, 4, 6, 7, 8, 9, 10};

// Declared ahead because read_member needs it for beforeLaunch, while its body stands in the
// second unnamed namespace, after the public name lookup it uses.
Expected<BeforeLaunchTask, std::string> read_task_value(const json& value);

Read<void> read_member(std::size_t index, const json& v, RunConfig& c) {
    auto& o = c.options;
    switch (index) {
        case 0:
            return into(text_of(v), c.id);
        case 1:
            return into(text_of(v), c.name);
        case 2:
            return into(text_of(v), c.kind);
        case 3:
            return into(text_of(v), c.command);
        case 4:
            return into(texts_of(v), c.args);
        case 5:
            return into(nullable<std::string>(v, text_of), c.cwd);
        case 6:
            return into(map_of(v), c.env);
        case 7:
            return into(flag_of(v), c.detected);
        case 8:
            return into(flag_of(v), c.is_test);
        case 9:
            return into(flag_of(v), c.allow_parallel);
        case 10:
            return into(text_of(v), c.root);
        case 11:
            return into(map_of(v), o.params);
        case 12:
            return into(nullable<std::string>(v, text_of), o.folder);
        case 13:
            return into(flag_of(v), o.local);
        case 14:
            return into(flag_of(v), o.include_system_env);
        case 15:
            return into(texts_of(v), o.env_files);
        case 16: {
            if (!v.is_array()) return Fault(app::invalid_type(v, "a sequence"));
            // Clearing first makes this member replace the field, as into does for the others,
            // instead of appending to it. A fault in a later task leaves the earlier ones in
            // place, which does no harm because read_config_value then returns the fault and drops
            // the record.
            o.before_launch.clear();
            for (const auto& item : v) {
                auto task = read_task_value(item);
                if (!task) return Fault(task.error());
                o.before_launch.push_back(std::move(*task));
            }
            return {};
        }
        case 17:
            return into(texts_of(v), o.compound);
        case 18:
            // Keeps three states apart: null is no choice, while true and false are explicit
            // choices that the writer puts out again.
            return into(nullable<bool>(v, flag_of), o.open_tool_window);
        case 19:
            return into(flag_of(v), o.focus_tool_window);
        case 20:
            return into(flag_of(v), o.emulate_terminal);
        case 21:
            return into(nullable<std::string>(v, text_of), o.stop_command);
        default:
            return {};
    }
}

// Accepts letters and numbers of any script, not just ASCII: "é" and the superscript "²" (category
// other number) pass, while "_" and "-" do not.
bool is_alphanumeric(UChar32 c) {
    if (u_isUAlphabetic(c)) return true;
    const auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// Lowers one code point without its neighbours, so rules that depend on context do not apply: a
// capital sigma at the end of a word becomes the ordinary small sigma, not the final form. The
// caller must pass a valid code point, because U16_APPEND_UNSAFE checks nothing; two units hold
// the largest case, a surrogate pair.
void append_lower(std::string& out, UChar32 c) {
    UChar one[2];
    int32_t one_length = 0;
    U16_APPEND_UNSAFE(one, one_length, c);
    UChar lower[8];
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale is ICU's root locale, so the result does not vary with the user's language:
    // "I" becomes "i" even on a Turkish system. If the call fails, the code point is kept as it
    // was.
    const int32_t n = u_strToLower(lower, 8, one, one_length, "", &status);
    if (U_FAILURE(status)) {
        app::append_utf8(out, static_cast<char32_t>(c));
        return;
    }
    // One code point can become several, so the result is walked to its end: "İ" turns into "i"
    // followed by a combining dot, and both are appended.
    for (int32_t i = 0; i < n;) {
        UChar32 cp = 0;
        U16_NEXT(lower, i, n, cp);
        app::append_utf8(out, static_cast<char32_t>(cp));
    }
}

}  // namespace

// The map is sorted and ordered_json keeps insertion order, so equal maps are written with their
// keys in the same order.
ordered_json text_map_json(const std::map<std::string, std::string>& map) {
    ordered_json out = ordered_json::object();
    for (const auto& [key, value] : map) out[key] = value;
    return out;
}

std::string_view before_launch_kind_name(BeforeLaunchKind kind) {
    return kind == BeforeLaunchKind::build ? "build" : "run";
}

std::optional<BeforeLaunchKind> before_launch_kind_from_name(std::string_view name) {
    if (name == "build") return BeforeLaunchKind::build;
    if (name == "run") return BeforeLaunchKind::run;
    return std::nullopt;
}

ordered_json write_before_launch_task_json(const BeforeLaunchTask& task) {
    ordered_json out = ordered_json::object();
    out["kind"] = before_launch_kind_name(task.kind);
    // A task without a target is written with an explicit null; the reader takes null and an
    // absent target alike.
    out["target"] = task.target ? ordered_json(*task.target) : ordered_json(nullptr);
    return out;
}

// The members up to root are written unconditionally, with null for an unset cwd, and so satisfy
// kRequired on the way back. The options after them are written only under a condition. An omitted
// option is read back as the default of its struct field, so each condition here has to agree with
// that default.
ordered_json write_run_config_json(const RunConfig& c) {
    ordered_json out = ordered_json::object();
    out["id"] = c.id;
    out["name"] = c.name;
    out["kind"] = c.kind;
    out["command"] = c.command;
    out["args"] = c.args;
    out["cwd"] = c.cwd ? ordered_json(*c.cwd) : ordered_json(nullptr);
    out["env"] = text_map_json(c.env);
    out["detected"] = c.detected;
    out["isTest"] = c.is_test;
    out["allowParallel"] = c.allow_parallel;
    out["root"] = c.root;
    const auto& o = c.options;
    if (!o.params.empty()) out["params"] = text_map_json(o.params);
    if (o.folder) out["folder"] = *o.folder;
    if (o.local) out["local"] = true;
    // The reverse of the other flags: this one is written only when it is false.
    if (!o.include_system_env) out["includeSystemEnv"] = false;
    if (!o.env_files.empty()) out["envFiles"] = o.env_files;
    if (!o.before_launch.empty()) {
        ordered_json steps = ordered_json::array();
        for (const auto& task : o.before_launch) steps.push_back(write_before_launch_task_json(task));
        out["beforeLaunch"] = std::move(steps);
    }
    if (!o.compound.empty()) out["compound"] = o.compound;
    // Tests whether a choice was made, not its value, so an explicit false is written too.
    if (o.open_tool_window) out["openToolWindow"] = *o.open_tool_window;
    if (o.focus_tool_window) out["focusToolWindow"] = true;
    if (o.emulate_terminal) out["emulateTerminal"] = true;
    if (o.stop_command) out["stopCommand"] = *o.stop_command;
    return out;
}

ordered_json write_run_config_list_json(const std::vector<RunConfig>& configs) {
    ordered_json out = ordered_json::array();
    for (const auto& c : configs) out.push_back(write_run_config_json(c));
    return out;
}

namespace {

// Takes a task as an object or as an array by position: ["run", "x"] reads the same as {"kind":
// "run", "target": "x"}. An array may stop early, so ["build"] is a task without a target, but []
// lacks its kind and three elements are refused. Other keys of an object are ignored.
Expected<BeforeLaunchTask, std::string> read_task_value(const json& value) {
    const json* kind = nullptr;
    const json* target = nullptr;
    if (value.is_object()) {
        if (auto it = value.find("kind"); it != value.end()) kind = &*it;
        if (auto it = value.find("target"); it != value.end()) target = &*it;
    } else if (value.is_array()) {
        if (value.size() > 2)
            return Fault("invalid length " + std::to_string(value.size()) +
                         ", expected struct BeforeLaunchTask with 2 elements");
        if (!value.empty()) kind = &value[0];
        if (value.size() > 1) target = &value[1];
    } else {
        return Fault(app::invalid_type(value, "struct BeforeLaunchTask"));
    }
    if (kind == nullptr) return Fault(std::string("missing field `kind`"));
    BeforeLaunchTask task;
    if (kind->is_string()) {
        auto parsed = before_launch_kind_from_name(kind->get_ref<const std::string&>());
        if (!parsed)
            return Fault("unknown variant `" + kind->get<std::string>() + "`, expected `build` or `run`");
        task.kind = *parsed;
    } else if (kind->is_number_integer()) {
        // A kind may also be given as its index, 0 for build and 1 for run. The range is tested in
        // the type the number is stored in, so the conversion below only ever sees 0 or 1. A float
        // such as 1.0 is not an integer here and falls through to the type fault.
        const bool small = kind->is_number_unsigned()
                               ? kind->get<std::uint64_t>() <= 1
                               : kind->get<std::int64_t>() >= 0 && kind->get<std::int64_t>() <= 1;
        if (!small)
            return Fault("invalid value: " + app::describe_json(*kind) +
                         ", expected variant index 0 <= i < 2");
        task.kind = kind->get<std::int64_t>() == 0 ? BeforeLaunchKind::build : BeforeLaunchKind::run;
    } else {
        return Fault(app::invalid_type(*kind, "variant identifier"));
    }
    if (target != nullptr) {
        auto read = nullable<std::string>(*target, text_of);
        if (!read) return Fault(read.error());
        task.target = std::move(*read);
    }
    return task;
}

// Type faults come before missing members: the required list is checked only once the members
// present have been read without a fault.
Expected<RunConfig, std::string> read_config_value(const json& value) {
    const app::RecordReader in(value, app::RecordWords::fault_alone);
    RunConfig config;
    std::bitset<kMembers.size()> seen;
    auto done = in.each(
        {.record = "RunConfig", .names = kMembers},
        [&](std::size_t index, const json& member, const app::RecordPlace&) {
            // Marks presence, not content, so a required member that is empty, such as "command":
            // "", still counts as given.
            seen.set(index);
            return read_member(index, member, config);
        },
        [](const std::string&, const json&) {});
    if (!done) return Fault(done.error());
    // Only the first gap is reported, in the order of kRequired: an empty object names `id`, and
    // one holding just an id names `name`.
    for (auto index : kRequired)
        if (!seen.test(index)) return Fault("missing field `" + std::string(kMembers[index]) + "`");
    return config;
}

// One faulty record refuses the whole list, so a caller never gets a shortened one. The fault does
// not say which item it came from.
Expected<std::vector<RunConfig>, std::string> read_config_list_value(const json& value) {
    if (!value.is_array()) return Fault(app::invalid_type(value, "a sequence"));
    std::vector<RunConfig> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        auto config = read_config_value(item);
        if (!config) return Fault(config.error());
        out.push_back(std::move(*config));
    }
    return out;
}

// A fault as the request's failure.
template <class T>
Result<T> refused(Expected<T, std::string> read) {
    if (!read) return std::unexpected(errors::argument_invalid(std::move(read).error()));
    return std::move(*read);
}

}  // namespace

Result<BeforeLaunchTask> read_before_launch_task_json(const json& value) {
    return refused(read_task_value(value));
}

Result<RunConfig> read_run_config_json(const json& value) { return refused(read_config_value(value)); }

Result<std::vector<RunConfig>> read_run_config_list_json(const json& value) {
    return refused(read_config_list_value(value));
}

// Each run of other characters becomes one dash, and dashes at the ends are cut: " Run: API (v2)"
// grows to "-run-api-v2-" and returns "run-api-v2". Different names can give the same id, as "a b"
// and "a-b" do, so a caller that needs unique ids has to tell them apart itself.
std::string slugify_id(std::string_view name) {
    std::string out;
    while (!name.empty()) {
        // Bytes that are not valid UTF-8 act as separators. The loop ends only because each turn
        // removes unit.length bytes, so that length must be at least 1 for invalid input too.
        const auto unit = app::decode_utf8(name);
        name.remove_prefix(unit.length);
        const auto c = static_cast<UChar32>(unit.code_point);
        if (unit.valid && is_alphanumeric(c)) {
            append_lower(out, c);
        } else if (!out.ends_with('-')) {
            out += '-';
        }
    }
    const auto first = out.find_first_not_of('-');
    // A name without a letter or number, such as "!!!", has become a single dash and gives an
    // empty id, which callers must expect.
    if (first == std::string::npos) return {};
    const auto last = out.find_last_not_of('-');
    return out.substr(first, last - first + 1);
}

// Works on its own copy of the configuration. No path clears the folder, which is then written as
// null.
RunConfig with_cwd(RunConfig config, const std::optional<fs::path>& path) {
    if (path) {
        // A path may hold bytes that are not UTF-8, and nlohmann's default dump throws on such a
        // string, so it is made valid before it enters the record.
        config.cwd = app::to_valid_utf8(path->string());
    } else {
        config.cwd.reset();
    }
    return config;
}

// Looks at the name alone, with case respected, and not at the kind of entry, so a folder called
// "x.gemspec" matches too. The dot must not come first: "foo.gemspec" matches, ".gemspec" and
// "foo.gemspec.bak" do not.
bool is_gemspec_entry(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && name.substr(dot + 1) == "gemspec";
}

}  // namespace tarnwick::runconfig
