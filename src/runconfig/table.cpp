#include "runconfig/table.h"

#include <algorithm>
#include <initializer_list>

#include "core/utf8.h"

namespace tarnwick::runconfig {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// The value under the first spelling the table holds, whatever its type.
const json* deciding(const json& table, std::initializer_list<std::string_view> spellings) {
    for (auto key : spellings)
        if (auto it = table.find(key); it != table.end()) return &*it;
    return nullptr;
}

// The three spellings of a kebab-case key: as written, camelCase and snake_case.
const json* spelled(const json& table, std::string_view kebab) {
    std::string camel, snake;
    bool upper = false;
    for (char c : kebab) {
        if (c == '-') {
            upper = true;
            snake += '_';
            continue;
        }
        camel += upper ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
        snake += c;
    }
    return deciding(table, {kebab, camel, snake});
}

std::optional<std::string> text_at(const json* v) {
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::string> filled_text(const json* v) {
    auto text = text_at(v);
    if (text && text->empty()) return std::nullopt;
    return text;
}

// Kept as written when something but white space is in it.
std::optional<std::string> unblank_text(const json* v) {
    auto text = text_at(v);
    if (text && app::trim_unicode_space(*text).empty()) return std::nullopt;
    return text;
}

std::optional<bool> flag_at(const json* v) {
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::vector<std::string> texts_at(const json* v, bool skip_blank) {
    std::vector<std::string> out;
    if (v == nullptr || !v->is_array()) return out;
    for (const auto& item : *v) {
        if (!item.is_string()) continue;
        const auto& text = item.get_ref<const std::string&>();
        if (skip_blank && app::trim_unicode_space(text).empty()) continue;
        out.push_back(text);
    }
    return out;
}

std::map<std::string, std::string> map_at(const json* v) {
    std::map<std::string, std::string> out;
    if (v == nullptr || !v->is_object()) return out;
    for (auto it = v->begin(); it != v->end(); ++it)
        if (it.value().is_string()) out.emplace(it.key(), it.value().get<std::string>());
    return out;
}

ordered_json map_table(const std::map<std::string, std::string>& map) {
    ordered_json out = ordered_json::object();
    for (const auto& [key, value] : map) out[key] = value;
    return out;
}

RunConfig read_table(const json& t, std::size_t n, bool local, const std::string& root) {
    RunConfig c;
    c.command = text_at(deciding(t, {"command"})).value_or("");
    if (auto name = filled_text(deciding(t, {"name"}))) {
        c.name = std::move(*name);
    } else if (!c.command.empty()) {
        c.name = c.command;
    } else {
        c.name = "Configuration " + std::to_string(n);
    }
    c.id = filled_text(deciding(t, {"id"})).value_or("user:" + slugify_id(c.name));
    c.kind = filled_text(deciding(t, {"kind"})).value_or("shell");
    c.args = texts_at(deciding(t, {"args"}), false);
    c.cwd = filled_text(deciding(t, {"cwd"}));
    c.env = map_at(deciding(t, {"env"}));
    c.is_test = flag_at(spelled(t, "is-test")).value_or(false);
    c.allow_parallel = flag_at(spelled(t, "allow-parallel")).value_or(false);
    c.root = root;
    auto& o = c.options;
    o.params = map_at(deciding(t, {"params"}));
    o.folder = unblank_text(deciding(t, {"folder"}));
    o.include_system_env = flag_at(spelled(t, "include-system-env")).value_or(true);
    o.env_files = texts_at(spelled(t, "env-files"), true);
    if (const json* steps = spelled(t, "before-launch"); steps != nullptr && steps->is_array())
        for (const auto& step : *steps)
            if (auto task = read_before_launch_table(step)) o.before_launch.push_back(std::move(*task));
    o.compound = texts_at(deciding(t, {"compound"}), false);
    o.open_tool_window = flag_at(spelled(t, "open-tool-window"));
    o.focus_tool_window = flag_at(spelled(t, "focus-tool-window")).value_or(false);
    o.emulate_terminal = flag_at(spelled(t, "emulate-terminal")).value_or(false);
    o.stop_command = unblank_text(spelled(t, "stop-command"));
    c.detected = false;
    o.local = local;
    return c;
}

}  // namespace

std::optional<BeforeLaunchTask> read_before_launch_table(const json& table) {
    if (!table.is_object()) return std::nullopt;
    auto kind = text_at(deciding(table, {"kind"}));
    if (!kind) return std::nullopt;
    auto parsed = before_launch_kind_from_name(*kind);
    if (!parsed) return std::nullopt;
    return BeforeLaunchTask{*parsed, unblank_text(deciding(table, {"target"}))};
}

std::vector<RunConfig> read_config_tables(const json& tables, bool local, const std::string& root) {
    std::vector<RunConfig> out;
    if (!tables.is_array()) return out;
    for (const auto& table : tables)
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
        std::replace(cwd.begin(), cwd.end(), '\\', '/');
        t["cwd"] = std::move(cwd);
    }
    if (!c.env.empty()) t["env"] = map_table(c.env);
    if (c.is_test) t["is-test"] = true;
    if (c.allow_parallel) t["allow-parallel"] = true;
    const auto& o = c.options;
    if (o.folder) t["folder"] = *o.folder;
    if (!o.params.empty()) t["params"] = map_table(o.params);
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
    if (o.open_tool_window) t["open-tool-window"] = *o.open_tool_window;
    if (o.stop_command) t["stop-command"] = *o.stop_command;
    return t;
}

}  // namespace tarnwick::runconfig
