/*
 * Turns tables already parsed into JSON values into run configurations, and back. Reading starts
 * at the array and takes each table in one pass over its keys, which yields a pointer to the
 * deciding value of each field; small typed readers then give a value or nothing, and the fallback
 * stands where the field is filled. Those pointers lead into the table and the readers move its
 * texts out, so the table must outlive them and a text is read once. Writing mirrors this, except
 * that root, the local flag and the detected flag get no key: the first two come from the caller
 * when the table is read.
 */
#include "runconfig/table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "core/utf8.h"

namespace tarnwick::runconfig {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// The value under the first spelling the table holds, whatever its type.
json* deciding(json& table, std::initializer_list<std::string_view> spellings) {
    for (auto key : spellings)
        if (auto it = table.find(key); it != table.end()) return &*it;
    return nullptr;
}

// The fields a table's keys fill, and every spelling read, with its rank: where a field has three
// spellings, the first one present decides.
enum Field : std::uint8_t {
    kCommand,
    kName,
    kId,
    kKind,
    kArgs,
    kCwd,
    kEnv,
    kIsTest,
    kAllowParallel,
    kParams,
    kFolder,
    kIncludeSystemEnv,
    kEnvFiles,
    kBeforeLaunch,
    kCompound,
    kOpenToolWindow,
    kFocusToolWindow,
    kEmulateTerminal,
    kStopCommand,
    // Sizes the arrays in fields_of, so it has to stay behind the last real field.
    kFieldCount
};
struct Spelling {
    std::string_view key;
    Field field;
    std::uint8_t rank;
};
// A key stands here once, because the scan in fields_of stops at its first match. Ranks have to
// stay below the 3 that fields_of uses for "nothing found yet".
constexpr Spelling kSpellings[] = {
    {"command", kCommand, 0},
    {"name", kName, 0},
    {"id", kId, 0},
    {"kind", kKind, 0},
    {"args", kArgs, 0},
    {"cwd", kCwd, 0},
    {"env", kEnv, 0},
    {"params", kParams, 0},
    {"folder", kFolder, 0},
    {"compound", kCompound, 0},
    {"is-test", kIsTest, 0},
    {"isTest", kIsTest, 1},
    {"is_test", kIsTest, 2},
    {"allow-parallel", kAllowParallel, 0},
    {"allowParallel", kAllowParallel, 1},
    {"allow_parallel", kAllowParallel, 2},
    {"include-system-env", kIncludeSystemEnv, 0},
    {"includeSystemEnv", kIncludeSystemEnv, 1},
    {"include_system_env", kIncludeSystemEnv, 2},
    {"env-files", kEnvFiles, 0},
    {"envFiles", kEnvFiles, 1},
    {"env_files", kEnvFiles, 2},
    {"before-launch", kBeforeLaunch, 0},
    {"beforeLaunch", kBeforeLaunch, 1},
    {"before_launch", kBeforeLaunch, 2},
    {"open-tool-window", kOpenToolWindow, 0},
    {"openToolWindow", kOpenToolWindow, 1},
    {"open_tool_window", kOpenToolWindow, 2},
    {"focus-tool-window", kFocusToolWindow, 0},
    {"focusToolWindow", kFocusToolWindow, 1},
    {"focus_tool_window", kFocusToolWindow, 2},
    {"emulate-terminal", kEmulateTerminal, 0},
    {"emulateTerminal", kEmulateTerminal, 1},
    {"emulate_terminal", kEmulateTerminal, 2},
    {"stop-command", kStopCommand, 0},
    {"stopCommand", kStopCommand, 1},
    {"stop_command", kStopCommand, 2},
};

// Each field's deciding value, from one pass over the table.
std::array<json*, kFieldCount> fields_of(json& table) {
    std::array<json*, kFieldCount> found{};
    std::array<std::uint8_t, kFieldCount> rank;
    // One above the largest rank, so the first spelling met is taken whatever its rank. With
    // `is_test` (2) and `isTest` (1) both present, `isTest` decides in whichever order the two are
    // visited.
    rank.fill(3);
    for (auto it = table.begin(); it != table.end(); ++it)
        for (const auto& s : kSpellings)
            if (s.key == it.key()) {
                // The value's type plays no part: with `is-test = "yes"` beside `isTest = true`
                // the text is picked, flag_at then finds no boolean, and the field falls to its
                // default.
                if (s.rank < rank[s.field]) {
                    found[s.field] = &*it;
                    rank[s.field] = s.rank;
                }
                break;
            }
    return found;
}

// The table is read once and dropped: its texts are moved out, not copied.
std::optional<std::string> text_at(json* v) {
    if (v == nullptr || !v->is_string()) return std::nullopt;
    // The string in the table is left moved from, so the same value must not be read a second
    // time.
    return std::move(v->get_ref<std::string&>());
}

// An empty text counts as absent, but one made of blanks is kept, unlike in unblank_text. This is
// what lets an empty name, id or kind take its fallback.
std::optional<std::string> filled_text(json* v) {
    auto text = text_at(v);
    if (text && text->empty()) return std::nullopt;
    return text;
}

// Kept as written when something but white space is in it.
std::optional<std::string> unblank_text(json* v) {
    auto text = text_at(v);
    if (text && app::trim_unicode_space(*text).empty()) return std::nullopt;
    return text;
}

// Only a real boolean counts; 1 or "true" gives nothing, and the caller's default applies.
std::optional<bool> flag_at(json* v) {
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// Items that are no text drop out and the rest keep their order: `["-v", 3, ""]` gives "-v" and ""
// without skip_blank, and "-v" alone with it.
std::vector<std::string> texts_at(json* v, bool skip_blank) {
    std::vector<std::string> out;
    if (v == nullptr || !v->is_array()) return out;
    for (auto& item : *v) {
        if (!item.is_string()) continue;
        auto& text = item.get_ref<std::string&>();
        if (skip_blank && app::trim_unicode_space(text).empty()) continue;
        out.push_back(std::move(text));
    }
    return out;
}

// Values are not converted to text: `PORT = 8080` is left out, while `PORT = "8080"` is kept.
std::map<std::string, std::string> map_at(json* v) {
    std::map<std::string, std::string> out;
    if (v == nullptr || !v->is_object()) return out;
    for (auto it = v->begin(); it != v->end(); ++it)
        if (it.value().is_string()) out.emplace(it.key(), std::move(it.value().get_ref<std::string&>()));
    return out;
}

// Without a known `kind` there is no step at all, whereas a missing or blank `target` only leaves
// the target absent.
std::optional<BeforeLaunchTask> read_step(json& table) {
    if (!table.is_object()) return std::nullopt;
    auto kind = text_at(deciding(table, {"kind"}));
    if (!kind) return std::nullopt;
    auto parsed = before_launch_kind_from_name(*kind);
    if (!parsed) return std::nullopt;
    return BeforeLaunchTask{*parsed, unblank_text(deciding(table, {"target"}))};
}

RunConfig read_table(json& t, std::size_t n, bool local, const std::string& root) {
    const auto f = fields_of(t);
    RunConfig c;
    c.command = text_at(f[kCommand]).value_or("");
    // The name is settled before the id, which may be derived from it. A table with only `command
    // = "make all"` gets that text as its name and "user:make-all" as its id; with no command
    // either and n = 2 it becomes "Configuration 2" and "user:configuration-2".
    if (auto name = filled_text(f[kName])) {
        c.name = std::move(*name);
    } else if (!c.command.empty()) {
        c.name = c.command;
    } else {
        c.name = "Configuration " + std::to_string(n);
    }
    if (auto id = filled_text(f[kId])) {
        c.id = std::move(*id);
    } else {
        c.id = "user:" + slugify_id(c.name);
    }
    c.kind = filled_text(f[kKind]).value_or("shell");
    // Empty arguments are kept, since dropping one would shift the position of those after it.
    c.args = texts_at(f[kArgs], false);
    c.cwd = filled_text(f[kCwd]);
    c.env = map_at(f[kEnv]);
    c.is_test = flag_at(f[kIsTest]).value_or(false);
    c.allow_parallel = flag_at(f[kAllowParallel]).value_or(false);
    c.root = root;
    auto& o = c.options;
    o.params = map_at(f[kParams]);
    o.folder = unblank_text(f[kFolder]);
    o.include_system_env = flag_at(f[kIncludeSystemEnv]).value_or(true);
    o.env_files = texts_at(f[kEnvFiles], true);
    // An unusable step is dropped by itself; the steps around it stay, in their order.
    if (json* steps = f[kBeforeLaunch]; steps != nullptr && steps->is_array())
        for (auto& step : *steps)
            if (auto task = read_step(step)) o.before_launch.push_back(std::move(*task));
    o.compound = texts_at(f[kCompound], false);
    // Stays optional, so that a missing key and a written `false` remain different.
    o.open_tool_window = flag_at(f[kOpenToolWindow]);
    o.focus_tool_window = flag_at(f[kFocusToolWindow]).value_or(false);
    o.emulate_terminal = flag_at(f[kEmulateTerminal]).value_or(false);
    o.stop_command = unblank_text(f[kStopCommand]);
    c.detected = false;
    o.local = local;
    return c;
}

}  // namespace

std::optional<BeforeLaunchTask> read_before_launch_table(const json& table) {
    // read_step moves texts out of the table it is given, so it works on a copy and the caller's
    // value stays whole.
    json copy = table;
    return read_step(copy);
}

std::vector<RunConfig> read_config_tables(json tables, bool local, const std::string& root) {
    std::vector<RunConfig> out;
    if (!tables.is_array()) return out;
    out.reserve(tables.size());
    // The number handed on counts the tables accepted so far, not the array position: in `[table,
    // 5, table]` the second table is number 2.
    for (auto& table : tables)
        if (table.is_object()) out.push_back(read_table(table, out.size() + 1, local, root));
    return out;
}

ordered_json write_config_table(const RunConfig& c) {
    ordered_json t = ordered_json::object();
    t["id"] = c.id;
    t["name"] = c.name;
    t["kind"] = c.kind;
    t["command"] = c.command;
    if (!c.args.empty()) t["args"] = c.args;
    if (c.cwd) {
        std::string cwd = *c.cwd;
        // Changes only the written text: `tools\bin` goes out as `tools/bin`, and the record keeps
        // what it had.
        std::replace(cwd.begin(), cwd.end(), '\\', '/');
        t["cwd"] = std::move(cwd);
    }
    if (!c.env.empty()) t["env"] = text_map_json(c.env);
    if (c.is_test) t["is-test"] = true;
    if (c.allow_parallel) t["allow-parallel"] = true;
    const auto& o = c.options;
    if (o.folder) t["folder"] = *o.folder;
    if (!o.params.empty()) t["params"] = text_map_json(o.params);
    // The one flag whose default is true, so it is the false value that needs a key.
    if (!o.include_system_env) t["include-system-env"] = false;
    if (!o.env_files.empty()) t["env-files"] = o.env_files;
    if (!o.before_launch.empty()) {
        ordered_json steps = ordered_json::array();
        for (const auto& task : o.before_launch) {
            ordered_json step = {{"kind", before_launch_kind_name(task.kind)}};
            if (task.target) step["target"] = *task.target;
            steps.push_back(std::move(step));
        }
        t["before-launch"] = std::move(steps);
    }
    if (!o.compound.empty()) t["compound"] = o.compound;
    if (o.focus_tool_window) t["focus-tool-window"] = true;
    if (o.emulate_terminal) t["emulate-terminal"] = true;
    // Written for false as well, because only an absent value means that nothing was chosen.
    if (o.open_tool_window) t["open-tool-window"] = *o.open_tool_window;
    if (o.stop_command) t["stop-command"] = *o.stop_command;
    return t;
}

}  // namespace tarnwick::runconfig
