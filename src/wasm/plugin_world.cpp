/*
 * Picks the WIT world and folders that match a plugin's manifest, then wraps the component's
 * exports in typed calls. Arguments pass through the to_value overloads into positional lists and
 * numbered cases, Store::call runs the export by name, and the answer is unpacked again. A call
 * that could not complete comes back as the outer Failure, while activation and commands also look
 * for an err the plugin itself returned and keep it apart as an inner result.
 */
#include "wasm/plugin_world.h"
#include "core/expected.h"

#include "wasm/fault.h"

namespace tarnwick::wasm {

namespace fs = std::filesystem;

// Without the API declaration the world name is ignored. With it, a missing or unknown name gives
// the observer world, because an empty optional compares unequal to the text.
PluginWorld plugin_world_of(bool declares_tarnwick_api, std::optional<std::string_view> tarnwick_world) {
    if (!declares_tarnwick_api) return PluginWorld::plain;
    return tarnwick_world == "drovik-viewer" ? PluginWorld::drovik_viewer : PluginWorld::observer;
}

fs::path plugin_wit_folder(const fs::path& host_program) {
    std::error_code ec;
    // The error_code overload yields false where the other would throw, so a lookup that fails
    // also takes the fallback. The fallback is returned without checking that it exists.
    if (fs::is_directory(host_program / "wit", ec)) return host_program / "wit";
    return host_program.parent_path() / "wit";
}

WorldSource plugin_world_source(PluginWorld world, const fs::path& wit_folder) {
    const auto plugin = wit_folder / "valdrune-plugin";
    // The plain world lives in the valdrune-plugin folder itself; the other two have a folder of
    // their own and list that one beside it.
    switch (world) {
        case PluginWorld::plain:
            return {plugin, {}, "plugin"};
        case PluginWorld::observer:
            return {wit_folder / "tarnwick-observe", {plugin}, "observer"};
        case PluginWorld::drovik_viewer:
            return {wit_folder / "tarnwick-drovik", {plugin}, "drovik-viewer"};
    }
    // Reached just for a value outside the enumerators, which is treated as plain.
    return {plugin, {}, "plugin"};
}

namespace {

Value texts(const std::vector<std::string>& items) {
    Value::List list;
    list.reserve(items.size());
    for (const auto& item : items) list.push_back(Value::text(item));
    return Value::list(std::move(list));
}

// The err text of a result<_, string>-like value, or none for ok.
std::optional<std::string> err_text(const Value& value) {
    // Case 0 is ok. An err without a payload still gives an engaged, empty text, so callers must
    // test the optional and not whether the text is empty.
    const auto& c = value.as_case();
    if (c.index == 0) return std::nullopt;
    return c.payload.empty() ? std::string() : c.payload.front().as_text();
}

// Drops the answer's value and keeps the failure, for exports whose result the host does not use.
Expected<void, Failure> unit(Expected<Returned, Failure> called) {
    if (!called) return std::unexpected(std::move(called.error()));
    return {};
}

}  // namespace

// The codec matches list items to record fields by position and checks no names, so the order here
// must stay that of the WIT record.
Value to_value(const PluginContext& context) {
    return Value::list({Value::text(context.plugin_id), Value::text(context.plugin_version),
                        Value::text(context.api_version), texts(context.permissions)});
}

// The 32-bit members widen to 64 bits because the codec accepts unsigned integers just in that
// form and cuts them to the WIT type's width when writing.
Value to_value(const UsageEvent& event) {
    Value::List fields;
    fields.reserve(event.fields.size());
    for (const auto& [key, text] : event.fields)
        fields.push_back(Value::list({Value::text(key), Value::text(text)}));
    return Value::list({Value::number(event.v), Value::number(event.seq), Value::number(event.t),
                        Value::number(event.mono), Value::number(event.window),
                        Value::optional_text(event.project), Value::text(event.kind),
                        Value::list(std::move(fields))});
}

Value to_value(const RunFile& file) {
    return Value::list({Value::text(file.name), Value::number(file.size)});
}

Value to_value(const RunChange& change) {
    // The case numbers must follow the order of the WIT variant. A run 7 that grew by a file a.log
    // of 10 bytes becomes case 1 holding [7, [["a.log", 10]]], whereas born carries the bare
    // ordinal without a list.
    switch (change.kind) {
        case RunChange::Kind::born:
            return Value::of_case(0, Value::number(change.ordinal));
        case RunChange::Kind::grew: {
            Value::List files;
            for (const auto& file : change.files) files.push_back(to_value(file));
            return Value::of_case(
                1, Value::list({Value::number(change.ordinal), Value::list(std::move(files))}));
        }
        case RunChange::Kind::finished:
            return Value::of_case(
                2, Value::list({Value::number(change.ordinal), Value::optional_text(change.outcome)}));
    }
    return Value::of_case(0, Value::number(change.ordinal));
}

ExportResult<void> call_activate(Store& store, const PluginContext& context) {
    auto called = store.call("activate", {to_value(context)});
    if (!called) return std::unexpected(std::move(called.error()));
    // Wrapping the fault in Result<void> makes it the inner error; the outer error type is Failure
    // and stands for a call that did not complete.
    if (auto err = err_text(called->value)) return Result<void>(fault(std::move(*err)));
    return Result<void>();
}

Expected<void, Failure> call_deactivate(Store& store) { return unit(store.call("deactivate", {})); }

ExportResult<std::optional<std::string>> call_run_command(Store& store, const std::string& id,
                                                          const std::optional<std::string>& argument) {
    auto called = store.call("run-command", {Value::text(id), Value::optional_text(argument)});
    if (!called) return std::unexpected(std::move(called.error()));
    using Answer = Result<std::optional<std::string>>;
    if (auto err = err_text(called->value)) return Answer(fault(std::move(*err)));
    // The ok case holds an option, so the first payload() gives that option and the second its
    // text, or null for none. This relies on the export's type giving ok a payload.
    const Value* some = called->value.payload()->payload();
    return Answer(some ? std::optional<std::string>(some->as_text()) : std::nullopt);
}

Expected<std::optional<std::uint32_t>, Failure> call_on_events(Store& store,
                                                               const std::vector<UsageEvent>& events) {
    // The whole batch crosses in one call, in the order given; an empty batch still calls the
    // plugin.
    Value::List list;
    list.reserve(events.size());
    for (const auto& event : events) list.push_back(to_value(event));
    auto called = store.call("on-events", {Value::list(std::move(list))});
    if (!called) return std::unexpected(std::move(called.error()));
    // The answer is itself an option, with no result around it, so null here means that the plugin
    // asked for no wake-up.
    const Value* delay = called->value.payload();
    return delay ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(delay->as_number()))
                 : std::nullopt;
}

Expected<void, Failure> call_on_setting_changed(Store& store, const std::string& key) {
    return unit(store.call("on-setting-changed", {Value::text(key)}));
}

Expected<void, Failure> call_on_view_shown(Store& store, const std::string& view) {
    return unit(store.call("on-view-shown", {Value::text(view)}));
}

Expected<void, Failure> call_on_run_changed(Store& store, const std::vector<RunChange>& changes) {
    Value::List list;
    for (const auto& change : changes) list.push_back(to_value(change));
    return unit(store.call("on-run-changed", {Value::list(std::move(list))}));
}

}  // namespace tarnwick::wasm
