/*
 * Reads, mends and writes a project's changelist state as one JSON file and serves the load and
 * save commands. Decoding is strict about shape but leaves ids unchecked; normalize_changelists
 * puts those right both after a file is read and before one is written. A file that cannot be read
 * or decoded yields the default state, while a misshapen state sent with a command is an error.
 */
#include "vcs/status/changelists.h"
#include "core/expected.h"

#include <set>
#include <utility>

#include "core/json_strict.h"
#include "core/store.h"
#include "core/try.h"
#include "vcs/status/ignore.h"

namespace tarnwick::vcs {
namespace {

// A missing optional member reads as an empty string, but one present with another type, null
// included, is an error whether required or not.
Expected<std::string, std::string> string_member(const nlohmann::json& object, std::string_view key,
                                                 std::string_view record, bool required) {
    auto it = object.find(std::string(key));
    if (it == object.end()) {
        if (required) return std::unexpected(std::string(record) + " is missing `" + std::string(key) + "`");
        return std::string();
    }
    if (!it->is_string())
        return std::unexpected("`" + std::string(key) + "` of " + std::string(record) + " is not a string");
    return it->get<std::string>();
}

}  // namespace

nlohmann::ordered_json to_json(const ChangelistState& state) {
    nlohmann::ordered_json out;
    // Starting from an explicit array, and below an explicit object, makes an empty state write []
    // and {}; an untouched JSON value would be null, which the reader refuses.
    auto lists = nlohmann::ordered_json::array();
    for (const auto& list : state.lists) {
        nlohmann::ordered_json item;
        item["id"] = list.id;
        item["name"] = list.name;
        item["comment"] = list.comment;
        lists.push_back(std::move(item));
    }
    out["lists"] = std::move(lists);
    out["active"] = state.active;
    auto files = nlohmann::ordered_json::object();
    for (const auto& [path, id] : state.files) files[path] = id;
    out["files"] = std::move(files);
    return out;
}

// Gives the whole state or the first error. An empty or repeated id, or a file naming an unknown
// list, passes here and is left to normalize_changelists.
static Expected<ChangelistState, std::string> changelist_state_from_json_read(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected("the changelists are not an object");
    ChangelistState state;
    auto lists = value.find("lists");
    if (lists == value.end()) return std::unexpected("the changelists are missing `lists`");
    if (!lists->is_array()) return std::unexpected("`lists` is not an array");
    for (const auto& item : *lists) {
        if (!item.is_object()) return std::unexpected("a changelist is not an object");
        Changelist list;
        list.id = TRY(string_member(item, "id", "a changelist", true));
        list.name = TRY(string_member(item, "name", "a changelist", true));
        list.comment = TRY(string_member(item, "comment", "a changelist", false));
        state.lists.push_back(std::move(list));
    }
    state.active = TRY(string_member(value, "active", "the changelists", true));
    if (auto files = value.find("files"); files != value.end()) {
        if (!files->is_object()) return std::unexpected("`files` is not an object");
        for (const auto& [path, id] : files->items()) {
            if (!id.is_string()) return std::unexpected("the list of `" + path + "` is not a string");
            state.files[path] = id.get<std::string>();
        }
    }
    return state;
}

Result<ChangelistState> changelist_state_from_json(const nlohmann::json& value) {
    return record_result(changelist_state_from_json_read(value));
}

ChangelistState default_changelist_state() {
    return ChangelistState{.lists = {Changelist{.id = "default", .name = "Changes", .comment = ""}},
                           .active = "default",
                           .files = {}};
}

// For example, lists a, a, b with active x and files f in b, g in c become lists a, b with active
// a and only f assigned.
ChangelistState normalize_changelists(ChangelistState state) {
    std::vector<Changelist> kept;
    std::set<std::string, std::less<>> ids;
    // The id is copied into the set before the list is moved, and the first of several lists with
    // one id wins.
    for (auto& list : state.lists)
        if (!list.id.empty() && ids.insert(list.id).second) kept.push_back(std::move(list));
    // With no usable list the whole state is replaced, file assignments included. Past this point
    // front() has an element.
    if (kept.empty()) return default_changelist_state();
    state.lists = std::move(kept);
    if (!ids.contains(state.active)) state.active = state.lists.front().id;
    std::erase_if(state.files, [&](const auto& entry) { return !ids.contains(entry.second); });
    return state;
}

ChangelistState read_changelists_file(const std::filesystem::path& root, const std::filesystem::path& file) {
    // The outer result is the read's failure, the inner one an absent file.
    auto bytes = app::read_rooted_file(root, file, app::kStoredFileLimits.max_bytes);
    if (!bytes || !*bytes) return default_changelist_state();
    // A repeated key is refused everywhere but among the file paths, where the last one holds.
    auto rule = [](const app::KeyPlace& place, std::string_view) {
        // True refuses the repeat. A path repeated inside the top-level `files` is let through; a
        // second `files` key, or a second `id` in one list, fails the parse and so gives the
        // default state.
        return !(place.path.size() == 1 && place.path[0] == "files");
    };
    auto parsed = app::parse_refusing_duplicates<nlohmann::json>(**bytes, rule, app::kStoredFileLimits,
                                                                 "changelists.json");
    if (!parsed) return default_changelist_state();
    auto state = changelist_state_from_json_read(*parsed);
    if (!state) return default_changelist_state();
    return normalize_changelists(std::move(*state));
}

// The text is complete before the file is touched, so a state that cannot be turned into text
// leaves the old file as it was. Callers may pass a state that is not normalised; what is stored
// can then differ from it.
static Expected<void, std::string> write_changelists_file_read(const std::filesystem::path& root,
                                                               const std::filesystem::path& file,
                                                               const ChangelistState& state) {
    auto text = app::stored_json_text(file, to_json(normalize_changelists(state)));
    if (!text) return std::unexpected(text.error().message());
    auto saved = app::save_rooted_text_atomic(root, file, *text);
    if (!saved) return std::unexpected(saved.error().message());
    return {};
}

Result<void> write_changelists_file(const std::filesystem::path& root, const std::filesystem::path& file,
                                    const ChangelistState& state) {
    return record_result(write_changelists_file_read(root, file, state));
}

// Fails only when the window has no project; trouble with the file gives the default state.
Result<ChangelistState> load_changelists(VcsState& state, std::string_view window) {
    auto root = TRY(state.window_project_root(window));
    return read_changelists_file(root, root / ".tarnwick" / "changelists.json");
}

Result<void> save_changelists(VcsState& state, std::string_view window, const ChangelistState& lists) {
    auto root = TRY(state.window_project_root(window));
    // Comes before the write, so it has run even if the write then fails.
    ensure_project_ignore_lines(state, window);
    auto written = write_changelists_file_read(root, root / ".tarnwick" / "changelists.json", lists);
    if (!written) return std::unexpected(errors::git_error(written.error()));
    return {};
}

void vcs_changelists_load(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    // The window is decoded before the call is moved into the task. The task refers to the
    // context's state, which must outlive it.
    ctx.runtime.spawn_blocking([call = std::move(call), &state = ctx.state, window]() mutable {
        state.bind_once();
        call.answer(load_changelists(state, window));
    });
}

void vcs_changelists_save(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    // Decoded by the ArgDecoder below, so a misshapen argument is turned down before the task
    // starts and the file stays untouched.
    auto lists = TRY_ARG(call, required<ChangelistState>("changelists"));
    ctx.runtime.spawn_blocking([call = std::move(call), &state = ctx.state, window, lists]() mutable {
        state.bind_once();
        call.answer(save_changelists(state, window, lists));
    });
}

}  // namespace tarnwick::vcs

namespace tarnwick::app {
// Gives the command's argument the same shape checks as the file; the argument's name is not used.
Result<vcs::ChangelistState> ArgDecoder<vcs::ChangelistState>::decode(const nlohmann::json& value,
                                                                      std::string_view) {
    return vcs::changelist_state_from_json(value);
}
}  // namespace tarnwick::app
