/*
 * Turns UI-state JSON into a UiState and back. Reading goes top down: the entry points hand a
 * parsed value to read_ui_state, which calls a reader for each nested record, and the record
 * readers list their member names in an array and fill them by index through read_record. A
 * failure travels up as plain text and becomes recordUnreadable at the end, except that bad
 * editors or a bad project tree fall back to empty. Writing builds ordered_json member by member
 * in a fixed order. Unknown members travel from a read to the next write in the `extra` maps.
 */
#include "uistate/record.h"
#include "core/expected.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <span>
#include <utility>

#include "core/command_call.h"
#include "core/json_strict.h"

namespace tarnwick::uistate {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Errors stay plain text while the readers nest; ui_state_result wraps the text once at the end,
// so no reader has to know the record's error type.
template <class T>
using Read = Expected<T, std::string>;
using Fail = std::unexpected<std::string>;

using Where = app::RecordPlace;

// ---- Plain values ------------------------------------------------------------------------------

template <class T>
Read<T> decode(const json& value) {
    return app::ArgDecoder<T>::decode(value, {});
}

Read<std::string> text(const json& value) { return decode<std::string>(value); }

// Null is refused like other non-objects, so `options`, `rename` and `move` have to be objects
// when they are present; leaving the key out is what gives an empty map.
Read<JsonMap> json_map(const json& value) {
    if (!value.is_object()) return Fail(app::invalid_type(value, "a map"));
    JsonMap out;
    // Keys of a parsed object are unique, so emplace never meets one it already holds.
    for (const auto& [key, item] : value.items()) out.emplace(key, item);
    return out;
}

// ---- Records -----------------------------------------------------------------------------------

// Reads one record given as an object (or, where `array_form`, as an array of its members in order).
// `field` reads the member at an index of `names`. Unknown keys go to `extra`, or are skipped.
struct Shape {
    std::string_view record;
    // A member's position here is the index handed to the field reader, so the order must match
    // the switch or index test in that reader. The span owns nothing; the readers back it with
    // static arrays.
    std::span<const std::string_view> names;
    // Left off by the four records that fill `extra`: an array has no keys that could be unknown.
    bool array_form = false;
    // OpenFile sets 2 because both of its members are required; the other records leave 0, as
    // theirs may be missing.
    std::size_t shortest_array = 0;
    // Points into the record being filled, which must outlive the read.
    JsonMap* extra = nullptr;
};

using FieldReader = std::function<Read<void>(std::size_t index, const json& value, const Where& where)>;

// Members arrive one at a time through `field`, which writes into a record captured by reference.
// A member absent from the input causes no call, so its default stays; a reader that requires a
// member has to note its arrival itself, as read_open_file does.
Read<void> read_record(const json& value, const Where& where, const Shape& shape, const FieldReader& field) {
    const app::RecordReader in(value, app::RecordWords::fault_alone, {}, {}, where);
    return in.each({.record = shape.record,
                    .names = shape.names,
                    .array_form = shape.array_form,
                    .shortest_array = shape.shortest_array},
                   field, [&](const std::string& key, const json& item) {
                       // Assignment rather than emplace, so a later value for the same key
                       // replaces an earlier one.
                       if (shape.extra) (*shape.extra)[key] = item;
                   });
}

// Stores a read value into `target`, or passes the failure on.
template <class T, class U>
Read<void> put(T& target, Read<U> got) {
    // On failure the target keeps what it had, which in a fresh record is the member's default.
    if (!got) return Fail(std::move(got).error());
    target = std::move(*got);
    return {};
}

// The names have the indexes 0 to 5: `stageCollapsed` is 3 and lands in case 3, `outputCollapsed`
// is 5 and lands in the default. A name appended without a case of its own would fall into the
// default too and overwrite output_collapsed, so array and switch must change together.
Read<PanelSizes> read_panel_sizes(const json& value, const Where& where) {
    static constexpr std::array<std::string_view, 6> names{
        "rail", "railCollapsed", "treeCollapsed", "stageCollapsed", "output", "outputCollapsed"};
    PanelSizes out;
    auto done = read_record(value, where, {.record = "PanelSizes", .names = names, .extra = &out.extra},
                            [&](std::size_t i, const json& item, const Where&) -> Read<void> {
                                switch (i) {
                                    case 0:
                                        return put(out.rail, decode<std::optional<double>>(item));
                                    case 1:
                                        return put(out.rail_collapsed, decode<std::optional<bool>>(item));
                                    case 2:
                                        return put(out.tree_collapsed, decode<std::optional<bool>>(item));
                                    case 3:
                                        return put(out.stage_collapsed, decode<std::optional<bool>>(item));
                                    case 4:
                                        return put(out.output, decode<std::optional<double>>(item));
                                    default:
                                        return put(out.output_collapsed, decode<std::optional<bool>>(item));
                                }
                            });
    // The partly filled record is dropped here; the caller gets the error text alone.
    if (!done) return Fail(done.error());
    return out;
}

Read<OpenFile> read_open_file(const json& value, const Where& where) {
    static constexpr std::array<std::string_view, 2> names{"root", "path"};
    OpenFile out;
    // A missing member and an empty string would look alike in the finished record, so arrival is
    // tracked apart from the value.
    bool seen[2] = {false, false};
    auto done = read_record(value, where,
                            {.record = "OpenFile", .names = names, .array_form = true, .shortest_array = 2},
                            [&](std::size_t i, const json& item, const Where&) -> Read<void> {
                                seen[i] = true;
                                return put(i == 0 ? out.root : out.path, text(item));
                            });
    if (!done) return Fail(done.error());
    // Checked in the order of `names`, so an object holding neither member is reported as lacking
    // `root`.
    for (std::size_t i = 0; i < 2; ++i) {
        if (!seen[i]) return Fail("missing field `" + std::string(names[i]) + "`");
    }
    return out;
}

// Neither member is required: an empty object gives no files and no active tab. One unreadable
// file entry fails the whole list and, through read_map, the whole state, unlike a bad project
// tree.
Read<ThreadTabs> read_thread_tabs(const json& value, const Where& where) {
    static constexpr std::array<std::string_view, 2> names{"files", "active"};
    ThreadTabs out;
    auto done = read_record(value, where, {.record = "ThreadTabs", .names = names, .array_form = true},
                            [&](std::size_t i, const json& item, const Where& at) -> Read<void> {
                                if (i == 1) return put(out.active, decode<std::optional<std::string>>(item));
                                // Null is no array, so `files` given as null is refused, whereas a
                                // missing `files` leaves the list empty.
                                if (!item.is_array()) return Fail(app::invalid_type(item, "a sequence"));
                                for (std::size_t k = 0; k < item.size(); ++k) {
                                    auto file = read_open_file(item[k], at.item(k));
                                    if (!file) return Fail(file.error());
                                    out.files.push_back(std::move(*file));
                                }
                                return {};
                            });
    if (!done) return Fail(done.error());
    return out;
}

Read<Typography> read_typography(const json& value, const Where& where) {
    static constexpr std::array<std::string_view, 2> names{"family", "size"};
    Typography out;
    auto done = read_record(value, where, {.record = "Typography", .names = names, .array_form = true},
                            [&](std::size_t i, const json& item, const Where&) -> Read<void> {
                                if (i == 0) return put(out.family, decode<std::optional<std::string>>(item));
                                return put(out.size, decode<std::optional<double>>(item));
                            });
    if (!done) return Fail(done.error());
    return out;
}

// Null and an empty object differ. Null leaves the optional unset and the key is not written back;
// an empty object gives a Typography with both members unset, which view_json writes as an empty
// object again.
Read<std::optional<Typography>> optional_typography(const json& value, const Where& where) {
    if (value.is_null()) return std::optional<Typography>{};
    auto got = read_typography(value, where);
    if (!got) return Fail(got.error());
    return std::optional<Typography>(std::move(*got));
}

// The first three members go through optional_typography, so null in one of them unsets that
// member without failing the view.
Read<ViewSettings> read_view(const json& value, const Where& where) {
    static constexpr std::array<std::string_view, 4> names{"app", "terminal", "tasks", "theme"};
    ViewSettings out;
    auto done = read_record(value, where, {.record = "ViewSettings", .names = names, .array_form = true},
                            [&](std::size_t i, const json& item, const Where& at) -> Read<void> {
                                switch (i) {
                                    case 0:
                                        return put(out.app, optional_typography(item, at));
                                    case 1:
                                        return put(out.terminal, optional_typography(item, at));
                                    case 2:
                                        return put(out.tasks, optional_typography(item, at));
                                    default:
                                        return put(out.theme, decode<std::optional<std::string>>(item));
                                }
                            });
    if (!done) return Fail(done.error());
    return out;
}

// There is no `extra` here, so unknown keys beside `rename` and `move` are skipped; inside those
// two maps each key is kept with its value as it came.
Read<RefactorOptions> read_refactor_options(const json& value, const Where& where) {
    static constexpr std::array<std::string_view, 2> names{"rename", "move"};
    RefactorOptions out;
    auto done = read_record(value, where, {.record = "RefactorOptions", .names = names, .array_form = true},
                            [&](std::size_t i, const json& item, const Where&) -> Read<void> {
                                return put(i == 0 ? out.rename : out.move, json_map(item));
                            });
    if (!done) return Fail(done.error());
    return out;
}

Read<std::map<std::string, std::vector<std::string>>> read_expanded(const json& value) {
    if (!value.is_object()) return Fail(app::invalid_type(value, "a map"));
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [key, item] : value.items()) {
        // The whole list is decoded before it is cut, so an entry that does not decode fails the
        // map even when it lies past the cap.
        auto list = decode<std::vector<std::string>>(item);
        if (!list) return Fail(list.error());
        // Keeps the front of the list: 3500 entries become the first 3000, while a list of exactly
        // 3000 stays whole.
        if (list->size() > kExpandedCap) list->resize(kExpandedCap);
        out.emplace(key, std::move(*list));
    }
    return out;
}

// Failures are reported as usual here; read_ui_state is what turns them into the default tree. One
// bad member therefore costs the whole tree, its unknown members included.
Read<ProjectTreeState> read_project_tree(const json& value, const Where& where) {
    static constexpr std::array<std::string_view, 6> names{
        "mode", "options", "expanded", "refactorOptions", "safeDelete", "copyOpenInEditor"};
    // Refuses arrays and null up front, with a message that names the struct.
    if (!value.is_object()) return Fail(app::invalid_type(value, "struct ProjectTreeState"));
    ProjectTreeState out;
    auto done =
        read_record(value, where, {.record = "ProjectTreeState", .names = names, .extra = &out.extra},
                    [&](std::size_t i, const json& item, const Where& at) -> Read<void> {
                        switch (i) {
                            case 0:
                                return put(out.mode, decode<std::optional<std::string>>(item));
                            case 1:
                                return put(out.options, json_map(item));
                            case 2:
                                return put(out.expanded, read_expanded(item));
                            case 3:
                                return put(out.refactor_options, read_refactor_options(item, at));
                            case 4:
                                return put(out.safe_delete, decode<std::optional<bool>>(item));
                            default:
                                return put(out.copy_open_in_editor, decode<std::optional<bool>>(item));
                        }
                    });
    if (!done) return Fail(done.error());
    return out;
}

Read<McpIntent> read_mcp(const json& value, const Where& where) {
    static constexpr std::array<std::string_view, 1> names{"enabled"};
    if (!value.is_object()) return Fail(app::invalid_type(value, "struct McpIntent"));
    McpIntent out;
    auto done = read_record(value, where, {.record = "McpIntent", .names = names, .extra = &out.extra},
                            [&](std::size_t, const json& item, const Where&) -> Read<void> {
                                // Taken as it came, whatever its type, so a value that is no
                                // boolean survives a read and a write. With a single name the
                                // index carries no information and is ignored.
                                out.enabled = item;
                                return {};
                            });
    if (!done) return Fail(done.error());
    return out;
}

// T cannot be deduced from a lambda, so callers spell it out. An empty object gives an empty map;
// the first entry that fails ends the read and discards the entries before it.
template <class T>
Read<std::map<std::string, T>> read_map(const json& value, const Where& where,
                                        const std::function<Read<T>(const json&, const Where&)>& entry) {
    if (!value.is_object()) return Fail(app::invalid_type(value, "a map"));
    std::map<std::string, T> out;
    for (const auto& [key, item] : value.items()) {
        // Each entry gets the place of its own key, which nested readers extend in turn: for an
        // open file that is the thread id, then `files`, then the element's index.
        auto got = entry(item, where.member(key));
        if (!got) return Fail(got.error());
        out.emplace(key, std::move(*got));
    }
    return out;
}

// Members differ in how they take null: activeProject, collapsedNodes, view and mcp treat it as
// missing, editors and projectTree fall back to empty, and tabs and runRoots refuse it, which
// fails the whole state.
Read<UiState> read_ui_state(const json& value, const Where& where) {
    static constexpr std::array<std::string_view, 10> names{
        "activeThread", "activeProject", "collapsedNodes", "panelSizes",  "tabs",
        "editors",      "view",          "runRoots",       "projectTree", "mcp"};
    if (!value.is_object()) return Fail(app::invalid_type(value, "struct UiState"));
    UiState out;
    auto done = read_record(
        value, where, {.record = "UiState", .names = names, .extra = &out.extra},
        [&](std::size_t i, const json& item, const Where& at) -> Read<void> {
            switch (i) {
                case 0:
                    return put(out.active_thread, decode<std::optional<std::string>>(item));
                case 1:
                    // An explicit null leaves the optional unset instead of setting it to a json
                    // null.
                    if (!item.is_null()) out.active_project = item;
                    return {};
                case 2:
                    // Null stays unset and is not written back; an empty list is set and is
                    // written as an empty list.
                    if (item.is_null()) return {};
                    return put(out.collapsed_nodes, decode<std::vector<std::string>>(item));
                case 3:
                    return put(out.panel_sizes, read_panel_sizes(item, at));
                case 4:
                    // Thread ids are taken as they come; prune_ui_state is what drops the ones
                    // that no longer exist.
                    return put(out.tabs, read_map<ThreadTabs>(item, at, read_thread_tabs));
                case 5:
                    // Lenient: editors that are no object read as none.
                    if (item.is_object()) {
                        // Layouts are kept as raw json and not looked into, so an oddly shaped
                        // layout does not fail the state.
                        for (const auto& [key, layout] : item.items()) out.editors.emplace(key, layout);
                    }
                    return {};
                case 6:
                    if (item.is_null()) return {};
                    return put(out.view, read_view(item, at));
                case 7:
                    // Two nested maps down to strings: for {"a":{"b":"c"}} the outer read handles
                    // `a`, the inner one `b`, and the last lambda decodes `c`.
                    return put(out.run_roots,
                               read_map<std::map<std::string, std::string>>(
                                   item, at, [](const json& inner, const Where& in) {
                                       return read_map<std::string>(
                                           inner, in, [](const json& v, const Where&) { return text(v); });
                                   }));
                case 8: {
                    // Lenient: a tree that does not read is the default tree.
                    auto tree = read_project_tree(item, at);
                    // The error text is dropped without a log line. A default tree is not written,
                    // so a `projectTree` of 5 leaves no key after the next save.
                    out.project_tree = tree ? std::move(*tree) : ProjectTreeState{};
                    return {};
                }
                default:
                    // Null leaves the optional unset; an empty object sets it with a null
                    // `enabled`, and mcp_json gives an empty object back.
                    if (item.is_null()) return {};
                    return put(out.mcp, read_mcp(item, at));
            }
        });
    if (!done) return Fail(done.error());
    return out;
}

// ---- Writing -----------------------------------------------------------------------------------

ordered_json sorted(const JsonMap& map) {
    // ordered_json keeps insertion order and the map iterates in byte order, so the output is in
    // byte order. Objects nested in the values come from nlohmann's sorted json and are in order
    // too.
    ordered_json out = ordered_json::object();
    for (const auto& [key, value] : map) out[key] = ordered_json(value);
    return out;
}

// Has to run after the known members: new keys go to the end, and a key already present would be
// overwritten in its place.
void put_extra(ordered_json& out, const JsonMap& extra) {
    for (const auto& [key, value] : extra) out[key] = ordered_json(value);
}

// The tests ask whether a value is set, not what it is, so an empty family name is still written.
// The size is a double, so 13 is dumped as 13.0.
ordered_json typography_json(const Typography& typography) {
    ordered_json out = ordered_json::object();
    if (typography.family) out["family"] = *typography.family;
    if (typography.size) out["size"] = *typography.size;
    return out;
}

ordered_json view_json(const ViewSettings& view) {
    ordered_json out = ordered_json::object();
    if (view.app) out["app"] = typography_json(*view.app);
    if (view.terminal) out["terminal"] = typography_json(*view.terminal);
    if (view.tasks) out["tasks"] = typography_json(*view.tasks);
    if (view.theme) out["theme"] = *view.theme;
    return out;
}

// A flag set to false is written as false, because the condition tests the optional and not the
// boolean; an unset one is left out.
ordered_json panel_sizes_json(const PanelSizes& sizes) {
    ordered_json out = ordered_json::object();
    if (sizes.rail) out["rail"] = *sizes.rail;
    if (sizes.rail_collapsed) out["railCollapsed"] = *sizes.rail_collapsed;
    if (sizes.tree_collapsed) out["treeCollapsed"] = *sizes.tree_collapsed;
    if (sizes.stage_collapsed) out["stageCollapsed"] = *sizes.stage_collapsed;
    if (sizes.output) out["output"] = *sizes.output;
    if (sizes.output_collapsed) out["outputCollapsed"] = *sizes.output_collapsed;
    put_extra(out, sizes.extra);
    return out;
}

ordered_json thread_tabs_json(const ThreadTabs& tabs) {
    ordered_json files = ordered_json::array();
    // nlohmann takes a braced list of string-led pairs as an object, so a file is written as an
    // object even if it was read from the two-element array form.
    for (const auto& file : tabs.files)
        files.push_back(ordered_json{{"root", file.root}, {"path", file.path}});
    ordered_json out = ordered_json::object();
    out["files"] = std::move(files);
    // Always present: the page and the state file tell "no active tab" by null, not by a missing key.
    out["active"] = tabs.active ? ordered_json(*tabs.active) : ordered_json(nullptr);
    return out;
}

// Empty maps are left out like unset options, so a tree read with an empty `options` is written
// without that key.
ordered_json project_tree_json(const ProjectTreeState& tree) {
    ordered_json out = ordered_json::object();
    if (tree.mode) out["mode"] = *tree.mode;
    if (!tree.options.empty()) out["options"] = sorted(tree.options);
    if (!tree.expanded.empty()) {
        ordered_json expanded = ordered_json::object();
        // A key with an empty list is kept, since the emptiness test above looks at the map and
        // not at its lists.
        for (const auto& [key, list] : tree.expanded) expanded[key] = list;
        out["expanded"] = std::move(expanded);
    }
    const auto& refactor = tree.refactor_options;
    // With both maps empty there is no `refactorOptions` at all; with one filled, just that one
    // appears inside it.
    if (!refactor.rename.empty() || !refactor.move.empty()) {
        ordered_json options = ordered_json::object();
        if (!refactor.rename.empty()) options["rename"] = sorted(refactor.rename);
        if (!refactor.move.empty()) options["move"] = sorted(refactor.move);
        out["refactorOptions"] = std::move(options);
    }
    if (tree.safe_delete) out["safeDelete"] = *tree.safe_delete;
    if (tree.copy_open_in_editor) out["copyOpenInEditor"] = *tree.copy_open_in_editor;
    put_extra(out, tree.extra);
    return out;
}

ordered_json mcp_json(const McpIntent& mcp) {
    ordered_json out = ordered_json::object();
    // Null stands for a missing member and is not written; false is a value and is.
    if (!mcp.enabled.is_null()) out["enabled"] = ordered_json(mcp.enabled);
    put_extra(out, mcp.extra);
    return out;
}

}  // namespace

std::string tab_id(const OpenFile& file) { return file.root + " " + file.path; }

// Each list is cut by itself; the number of keys is not limited. The reader cuts what it reads, so
// this covers states filled or grown in memory, and save_ui_state runs it before writing.
void cap_expanded(ProjectTreeState& tree) {
    for (auto& [key, list] : tree.expanded) {
        if (list.size() > kExpandedCap) list.resize(kExpandedCap);
    }
}

namespace {

// The reader's message as the record's failure.
Result<UiState> ui_state_result(Expected<UiState, std::string> read) {
    if (!read) return std::unexpected(errors::record_unreadable(std::move(read).error()));
    return std::move(*read);
}

}  // namespace

// A parsed object holds one value per key, so there are no repeated keys to pass along and the
// place starts out empty.
Result<UiState> ui_state_from_json(const json& value) {
    return ui_state_result(read_ui_state(value, Where{}));
}

Result<UiState> ui_state_from_json_text(std::string_view text) {
    // nlohmann skips a byte-order mark; the file must hold nothing but white space around its object.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(errors::record_unreadable("expected value at line 1 column 1"));
    // The read below points at the repeats gathered here, so the watch has to live until
    // read_ui_state has returned.
    app::DuplicateKeyWatch watch([](const app::KeyPlace&, std::string_view) { return true; });
    auto value = app::parse_watching_keys<json>(text, watch, app::kStoredFileLimits, "the UI state");
    if (!value) return std::unexpected(errors::record_unreadable(std::move(value.error().text)));
    return ui_state_result(read_ui_state(*value, Where{.repeated = &watch.repeated(), .pointer = {}}));
}

// Members come out in the order used here, whatever their order in the input. A default state
// gives {"panelSizes":{},"tabs":{}}, because those two are written even when empty.
ordered_json ui_state_to_json_value(const UiState& state) {
    ordered_json out = ordered_json::object();
    if (state.active_thread) out["activeThread"] = *state.active_thread;
    if (state.collapsed_nodes) out["collapsedNodes"] = *state.collapsed_nodes;
    out["panelSizes"] = panel_sizes_json(state.panel_sizes);
    ordered_json tabs = ordered_json::object();
    for (const auto& [thread_id, entry] : state.tabs) tabs[thread_id] = thread_tabs_json(entry);
    out["tabs"] = std::move(tabs);
    if (!state.editors.empty()) out["editors"] = sorted(state.editors);
    if (state.view) out["view"] = view_json(*state.view);
    if (!state.run_roots.empty()) {
        ordered_json roots = ordered_json::object();
        for (const auto& [key, inner] : state.run_roots) roots[key] = inner;
        out["runRoots"] = std::move(roots);
    }
    // The comparison covers every member, so a tree holding nothing but one unknown key is still
    // written.
    if (!state.project_tree.is_default()) out["projectTree"] = project_tree_json(state.project_tree);
    if (state.mcp) out["mcp"] = mcp_json(*state.mcp);
    put_extra(out, state.extra);
    return out;
}

Result<std::string> ui_state_to_json(const UiState& state, JsonLayout layout) {
    try {
        // An indent of 2 spreads the members over lines, -1 gives a single line. dump throws on
        // text that is not UTF-8, which the catch turns into an ioError.
        return ui_state_to_json_value(state).dump(layout == JsonLayout::pretty ? 2 : -1);
    } catch (const std::exception& e) {
        return std::unexpected(
            errors::io_error("could not serialise the ui state: " + app::json_error_text(e.what())));
    }
}

}  // namespace tarnwick::uistate
