/*
 * Stores one JSON record per project and keeps `project-roots.json` as a secondary index of each
 * project's root, open flag and last opening. Loading and listing parse strictly; a record that
 * does not parse is set aside and rebuilt from what its text still gives, the index and the thread
 * records. Saving writes the record first and the index second, so the index may lag behind. One
 * mutex guards the index's read-change-write and is not recursive, so code running under it must
 * not load or save a state. Loading also moves developments embedded in a record to their own
 * folder.
 */
#include "projects/state_store.h"
#include "core/expected.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <mutex>

#include "core/broken_record.h"
#include "core/folders.h"
#include "core/path_text.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "projects/development_records.h"
#include "projects/log.h"
#include "projects/project_file.h"

namespace tarnwick::projects {
namespace {

// The members this code reads into typed fields. The same list is given to extras() to fill
// `state.extra`, which machine_state_text writes last, so a new member of the record belongs here
// as well as in the reader and the writer.
constexpr std::array<std::string_view, 14> state_keys = {
    "id",           "root", "threadIds",    "folders",   "developmentIds",    "developments", "order", "view",
    "activeThread", "open", "lastOpenedAt", "bootstrap", "hiddenFromRecents", "delegateOff"};
constexpr std::array<std::string_view, 3> folder_keys = {"id", "name", "threadIds"};

constexpr std::array<app::KnownMembers::List, 1> state_lists{{{"folders", folder_keys}}};
constexpr app::KnownMembers state_known{state_keys, state_lists};

using Failure = std::unexpected<std::string>;

// Accepts a folder in two forms: an object, or an array in the fixed order id, name, threadIds,
// such as ["f1", "Docs", ["t1"]]. The array must have exactly 3 elements, while the object may
// leave out `threadIds` and gets an empty list. `index` counts from 0 and is used only to word the
// fault.
Expected<Folder, std::string> folder_from_json(const ordered_json& value, std::size_t index) {
    auto where = [&](const std::string& problem) {
        return Failure("field `folders`: item " + std::to_string(index) + ": " + problem);
    };
    Folder folder;
    if (value.is_array()) {
        if (value.size() != 3)
            return where("invalid length " + std::to_string(value.size()) +
                         ", expected struct Folder with 3 elements");
        if (!value[0].is_string()) return where(app::stored_invalid_type(value[0], "a string"));
        if (!value[1].is_string()) return where(app::stored_invalid_type(value[1], "a string"));
        auto ids = app::stored_value<std::vector<std::string>>(nlohmann::json(value[2]));
        if (!ids) return where(ids.error());
        folder.id = value[0].get<std::string>();
        folder.name = value[1].get<std::string>();
        folder.thread_ids = std::move(*ids);
        return folder;
    }
    if (!value.is_object()) return where(app::stored_invalid_type(value, "struct Folder"));
    const auto members = detail::members_of(value);
    auto id = members.required<std::string>("id");
    if (!id) return where(id.error());
    auto name = members.required<std::string>("name");
    if (!name) return where(name.error());
    auto ids = members.or_default<std::vector<std::string>>("threadIds");
    if (!ids) return where(ids.error());
    folder.id = std::move(*id);
    folder.name = std::move(*name);
    folder.thread_ids = std::move(*ids);
    return folder;
}

// Checks `id` and `createdAt` but keeps each record as raw JSON, so members unknown here survive
// until the record is moved to the catalog. move_embedded_developments relies on the `id` check
// when it reads the id as text.
Expected<std::vector<ordered_json>, std::string> developments_from_json(const ordered_json& value) {
    if (!value.is_array())
        return Failure("field `developments`: " + app::stored_invalid_type(value, "a sequence"));
    std::vector<ordered_json> out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto& record = value[i];
        auto where = [&](const std::string& problem) {
            return Failure("field `developments`: item " + std::to_string(i) + ": " + problem);
        };
        if (!record.is_object()) return where(app::stored_invalid_type(record, "struct Development"));
        const auto members = detail::members_of(record);
        if (auto id = members.required<std::string>("id"); !id) return where(id.error());
        if (auto created = members.or_default<std::string>("createdAt"); !created)
            return where(created.error());
        out.push_back(record);
    }
    return out;
}

// Tells three cases apart: no value gives an empty optional, a known text gives its enum value,
// and an unknown text is a fault that makes the whole record unreadable. `variants` serves only
// the message and has to be kept in step with `from_text` by hand.
template <class Enum>
Expected<std::optional<Enum>, std::string> enum_member(const app::OrderedRecordReader& members,
                                                       std::string_view key,
                                                       std::optional<Enum> (*from_text)(std::string_view),
                                                       std::string_view variants) {
    auto text = members.optional<std::string>(key);
    if (!text) return Failure(text.error());
    if (!*text) return std::optional<Enum>{};
    auto value = from_text(**text);
    if (!value)
        return Failure("field `" + std::string(key) + "`: unknown variant `" + **text +
                       "`, expected one of " + std::string(variants));
    return value;
}

AppError unreadable_text_error() { return errors::io_error("stream did not contain valid UTF-8"); }

}  // namespace

std::string_view to_text(ProjectView view) { return view == ProjectView::flat ? "flat" : "folders"; }

// `tasks_added` leaves the switch and takes the return below it, so the function has an answer on
// each path without a default case.
std::string_view to_text(BootstrapStage stage) {
    switch (stage) {
        case BootstrapStage::pending:
            return "pending";
        case BootstrapStage::launched:
            return "launched";
        case BootstrapStage::tasks_added:
            break;
    }
    return "tasksAdded";
}

// Matches the exact text, letter case included. It must accept what to_text writes, or a saved
// state would be unreadable on the next load; the same holds for the bootstrap stage below.
std::optional<ProjectView> project_view_from_text(std::string_view text) {
    if (text == "flat") return ProjectView::flat;
    if (text == "folders") return ProjectView::folders;
    return std::nullopt;
}

std::optional<BootstrapStage> bootstrap_stage_from_text(std::string_view text) {
    if (text == "pending") return BootstrapStage::pending;
    if (text == "launched") return BootstrapStage::launched;
    if (text == "tasksAdded") return BootstrapStage::tasks_added;
    return std::nullopt;
}

namespace {

// The record's own reader words its faults as text.
Expected<MachineState, std::string> machine_state_from_text(std::string_view text) {
    // The first fault ends the reading: each TRY returns its text at once, so no half-filled state
    // gets out. Only `id` and `root` are required; the other members have a default or stay empty.
    auto parsed = detail::parse_record_object(text, state_known, "struct MachineState");
    if (!parsed) return Failure(parsed.error().message());
    const ordered_json& value = *parsed;
    const auto members = detail::members_of(value);
    MachineState state;
    state.id = TRY(members.required<std::string>("id"));
    state.root = TRY(members.required<std::string>("root"));
    state.thread_ids = TRY(members.or_default<std::vector<std::string>>("threadIds"));
    // No `folders` member means no folders, but a single bad item fails the whole record, which
    // the callers then set aside and rebuild.
    if (auto folders = value.find("folders"); folders != value.end()) {
        if (!folders->is_array())
            return Failure(members.fault("folders", members.wrong_type(*folders, "a sequence")));
        for (std::size_t i = 0; i < folders->size(); ++i) {
            auto folder = folder_from_json((*folders)[i], i);
            if (!folder) return Failure(folder.error());
            state.folders.push_back(std::move(*folder));
        }
    }
    state.development_ids = TRY(members.or_default<std::vector<std::string>>("developmentIds"));
    if (auto developments = value.find("developments"); developments != value.end())
        state.developments = TRY(developments_from_json(*developments));
    state.order = TRY(members.or_default<std::vector<std::string>>("order"));
    state.view = TRY(enum_member<ProjectView>(members, "view", project_view_from_text, "`flat`, `folders`"));
    state.active_thread = TRY(members.optional<std::string>("activeThread"));
    state.open = TRY(members.or_default<bool>("open"));
    state.last_opened_at = TRY(members.optional<std::string>("lastOpenedAt"));
    state.bootstrap = TRY(enum_member<BootstrapStage>(members, "bootstrap", bootstrap_stage_from_text,
                                                      "`pending`, `launched`, `tasksAdded`"));
    state.hidden_from_recents = TRY(members.or_default<bool>("hiddenFromRecents"));
    state.delegate_off = TRY(members.or_default<bool>("delegateOff"));
    state.extra = detail::extras(members, state_keys);
    return state;
}

}  // namespace

// Turns the fault text into record_unreadable. load_project_state and list_project_states react to
// a failure here by setting the file aside, so stricter parsing means more records rebuilt.
Result<MachineState> parse_machine_state(std::string_view text) {
    auto state = machine_state_from_text(text);
    if (!state) return std::unexpected(errors::record_unreadable(std::move(state).error()));
    return std::move(*state);
}

// The plain lists and `open` are written even when empty or false, whereas optional members, the
// two later flags and embedded developments appear only when they hold something. The reader fills
// the gaps with the same defaults, so a state comes back equal in those members.
Result<std::string> machine_state_text(const MachineState& state) {
    ordered_json out = ordered_json::object();
    out["id"] = state.id;
    out["root"] = state.root;
    out["threadIds"] = state.thread_ids;
    out["folders"] = ordered_json::array();
    for (const auto& folder : state.folders)
        out["folders"].push_back(
            {{"id", folder.id}, {"name", folder.name}, {"threadIds", folder.thread_ids}});
    out["developmentIds"] = state.development_ids;
    if (!state.developments.empty()) out["developments"] = state.developments;
    out["order"] = state.order;
    if (state.view) out["view"] = to_text(*state.view);
    if (state.active_thread) out["activeThread"] = *state.active_thread;
    out["open"] = state.open;
    if (state.last_opened_at) out["lastOpenedAt"] = *state.last_opened_at;
    if (state.bootstrap) out["bootstrap"] = to_text(*state.bootstrap);
    if (state.hidden_from_recents) out["hiddenFromRecents"] = true;
    if (state.delegate_off) out["delegateOff"] = true;
    // Written last: a key in `extra` that is also a typed member would replace the value set
    // above.
    for (const auto& [key, value] : state.extra) out[key] = value;
    try {
        // dump throws when a text is not valid UTF-8. The exception becomes an error here, before
        // save_project_state has touched the file.
        return out.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(
            errors::io_error(std::string("could not serialise the project state: ") + e.what()));
    }
}

namespace {

// What a record cut short still says at its top level: the texts, flags and whole lists of texts it
// gave before the cut. Nothing of it is trusted beyond what the recovery below checks.
class CutRecordReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // Filled as far as the parser gets. For `{"id":"p1","open":true,"threadIds":["t1","t2` this
    // gives texts id=p1 and flags open=true, while `threadIds` is absent from `lists` because its
    // bracket never closed.
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> flags;
    std::map<std::string, std::vector<std::string>> lists;

    bool null() override { return value_done(); }
    bool boolean(bool value) override {
        // Depth 1 is directly inside the record's own object, the only level whose keys are
        // remembered in `key_`. Without the test, a value nested deeper would be filed under the
        // enclosing top-level member.
        if (depth_ == 1) flags[key_] = value;
        return value_done();
    }
    bool number_integer(number_integer_t) override { return value_done(); }
    bool number_unsigned(number_unsigned_t) override { return value_done(); }
    bool number_float(number_float_t, const string_t&) override { return value_done(); }
    bool string(string_t& value) override {
        if (depth_ == 1) texts[key_] = value;
        // Only texts are collected. A number or null in the list is passed over and the list still
        // counts.
        if (depth_ == 2 && in_list_) list_.push_back(value);
        return value_done();
    }
    bool binary(binary_t&) override { return value_done(); }
    bool start_object(std::size_t) override { return open(false); }
    bool key(string_t& name) override {
        if (depth_ == 1) key_ = name;
        return true;
    }
    bool end_object() override { return close(); }
    // Only an array that begins directly under the record's object can be a list of texts; one
    // nested deeper is ruled out by open().
    bool start_array(std::size_t) override { return open(depth_ == 1); }
    bool end_array() override {
        // Stored on the closing bracket, so a list cut in the middle leaves no entry and cannot
        // pass for a complete one. It must run before close(), which resets `in_list_`.
        if (depth_ == 2 && in_list_) lists[key_] = std::move(list_);
        return close();
    }
    // Stops the parser without an exception; what was collected before the cut stays in the maps.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool value_done() { return true; }
    bool open(bool list) {
        ++depth_;
        // Depth 2 is the start of a top-level member's array or object, so the collected list
        // begins anew here. Going deeper clears the mark for the rest of that member, and
        // end_array then stores nothing for it.
        if (depth_ == 2) {
            in_list_ = list;
            list_.clear();
        } else if (depth_ > 2) {
            in_list_ = false;  // a list of lists is no list of texts
        }
        return true;
    }
    bool close() {
        if (depth_ == 2) in_list_ = false;
        --depth_;
        return true;
    }
    int depth_ = 0;
    bool in_list_ = false;
    std::string key_;
    std::vector<std::string> list_;
};

// What each state last said of its folder, whether it was open and when it was opened, kept beside
// the states in "project-roots.json": a record cut short before those members is made again from it.
// It follows the states (each save notes what changed); the states are what is true.
struct Indexed {
    std::string root;
    bool open = false;
    std::optional<std::string> last_opened_at;
    bool operator==(const Indexed&) const = default;
};
using Index = std::map<std::string, Indexed, std::less<>>;

// Held around a read-change-write of the index, so that two saves cannot each write back a copy
// lacking the other's change. It is not recursive: saving a state while holding it would lock it a
// second time.
std::mutex& index_changes() {
    static std::mutex mutex;
    return mutex;
}

Result<fs::path> index_path() { return TRY(app::ui_state_dir()) / "project-roots.json"; }

// One malformed entry rejects the whole index, which read_index then rebuilds from the states. The
// exception is `lastOpenedAt`: when it is not text, it is merely left out. A missing `open` reads
// as false.
std::optional<Index> index_from_text(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object() || !value.contains("projects") || !value["projects"].is_object())
        return std::nullopt;
    Index index;
    for (const auto& [id, entry] : value["projects"].items()) {
        if (!entry.is_object() || !entry.contains("root") || !entry["root"].is_string()) return std::nullopt;
        Indexed indexed{.root = entry["root"].get<std::string>()};
        if (auto open = entry.find("open"); open != entry.end()) {
            if (!open->is_boolean()) return std::nullopt;
            indexed.open = open->get<bool>();
        }
        if (auto opened = entry.find("lastOpenedAt"); opened != entry.end() && opened->is_string())
            indexed.last_opened_at = opened->get<std::string>();
        index.emplace(id, std::move(indexed));
    }
    return index;
}

Result<void> write_index(const fs::path& file, const Index& index) {
    ordered_json projects = ordered_json::object();
    for (const auto& [id, entry] : index) {
        ordered_json item{{"root", entry.root}, {"open", entry.open}};
        if (entry.last_opened_at) item["lastOpenedAt"] = *entry.last_opened_at;
        projects[id] = std::move(item);
    }
    return app::save_json_atomic(file, ordered_json{{"projects", std::move(projects)}});
}

Indexed indexed_of(const MachineState& state) { return {state.root, state.open, state.last_opened_at}; }

// The readable states of the projects folder as they are, nothing set aside or made again.
Index index_of_stored_states() {
    // Parses the files directly and does not call load_project_state. That function may save, and
    // a save takes the index mutex which the caller of read_index already holds.
    Index index;
    auto folder = projects_folder();
    if (!folder) return index;
    std::error_code ec;
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".json") continue;
        auto bytes = app::read_stored_file(it->path());
        if (!bytes) continue;
        // The key is the id inside the record, not the file name. Records that cannot be read or
        // parsed are left out.
        if (auto state = parse_machine_state(*bytes)) index[state->id] = indexed_of(*state);
    }
    return index;
}

// The index as stored; one that cannot be read is set aside and made again from the states.
Index read_index(const fs::path& file) {
    auto bytes = app::read_stored_file(file);
    if (!bytes) {
        // A missing index is ordinary, as on a first run, and goes unlogged; other read errors are
        // logged. Either way the content comes from the states.
        if (bytes.error() != std::errc::no_such_file_or_directory)
            log_error("[projects] " + file.string() + " could not be read: " + bytes.error().message());
        return index_of_stored_states();
    }
    if (auto index = index_from_text(*bytes)) return std::move(*index);
    log_error("[projects] " +
              app::set_aside_notice(file, "not an index of projects", app::set_aside_broken(file)));
    return index_of_stored_states();
}

// Notes each state's folder and open flag where the index says otherwise; nothing is written when
// it agrees. A failure is logged: the states stay what is true.
void note_in_index(const std::vector<const MachineState*>& states) {
    auto file = index_path();
    if (!file) return;
    std::lock_guard lock(index_changes());
    auto index = read_index(*file);
    // Looked at after read_index, which may have set a broken file aside. An index rebuilt from
    // the states already agrees with them, so without this test the loop would find no difference
    // and the missing file would never be written.
    bool changed = !states.empty() && !fs::exists(*file);
    for (const auto* state : states) {
        // An id new to the index gets a default entry here, with an empty root and closed, which
        // the next lines replace with the state's values.
        auto& entry = index[state->id];
        if (entry == indexed_of(*state)) continue;
        entry = indexed_of(*state);
        changed = true;
    }
    if (!changed) return;
    if (auto written = write_index(*file, index); !written)
        log_error("[projects] the index of project folders could not be written: " +
                  written.error().message());
}

// Called once the state file is gone, so an index that has to be rebuilt here no longer contains
// the project either.
void drop_from_index(std::string_view id) {
    auto file = index_path();
    if (!file || !fs::exists(*file)) return;
    std::lock_guard lock(index_changes());
    auto index = read_index(*file);
    auto found = index.find(id);
    if (found == index.end()) return;
    index.erase(found);
    if (auto written = write_index(*file, index); !written)
        log_error("[projects] the index of project folders could not be written: " +
                  written.error().message());
}

// Only looks: a missing or broken index gives no answer, and nothing is set aside or rebuilt.
// During a recovery, a rebuild from the states could not supply the record that has just been
// moved away.
std::optional<Indexed> indexed_project(std::string_view id) {
    auto file = index_path();
    if (!file) return std::nullopt;
    auto bytes = app::read_stored_file(*file);
    if (!bytes) return std::nullopt;
    auto index = index_from_text(*bytes);
    if (!index) return std::nullopt;
    auto found = index->find(id);
    if (found == index->end()) return std::nullopt;
    return found->second;
}

// The ids of every thread record of the threads folder.
std::vector<std::string> stored_thread_ids() {
    std::vector<std::string> ids;
    auto folder = app::threads_dir();
    if (!folder) return ids;
    std::error_code ec;
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json") ids.push_back(it->path().stem().string());
    // Directory order is unspecified; sorting makes a recovery try the threads, and append their
    // ids, in the same order each time.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A folder is the project's root when its project file names the project.
bool is_root_of(const fs::path& root, std::string_view id) {
    // A missing or unreadable project file counts as no, so a folder is never accepted on a stored
    // path alone.
    auto declared = read_project_file(root);
    return declared && declared->id == id;
}

// The root a thread record places a worktree under (<root>/.worktrees/...) whose project file names
// the project: how a project's folder is found when its record no longer says it.
std::optional<fs::path> root_from_thread_records(std::string_view id) {
    auto folder = app::threads_dir();
    if (!folder) return std::nullopt;
    for (const auto& thread : stored_thread_ids()) {
        auto bytes = app::read_stored_file(*folder / (thread + ".json"));
        if (!bytes) continue;
        auto value = nlohmann::json::parse(*bytes, nullptr, false);
        if (!value.is_object() || !value.contains("roots") || !value["roots"].is_array()) continue;
        for (const auto& each : value["roots"]) {
            if (!each.is_object() || !each.contains("worktree") || !each["worktree"].is_string()) continue;
            fs::path candidate;
            // Builds the path up part by part until `.worktrees`: for
            // `/work/app/.worktrees/t1/app` the candidate is `/work/app`. If that folder does not
            // declare the project, the search goes on with the next worktree; a path without
            // `.worktrees` yields no candidate.
            for (const auto& part : fs::path(app::path_from_text(each["worktree"].get<std::string>()))) {
                if (part == ".worktrees") {
                    if (is_root_of(candidate, id)) return candidate;
                    break;
                }
                candidate /= part;
            }
        }
    }
    return std::nullopt;
}

// What a record cut short still says, and what the index of project folders says of it.
struct CutRecord {
    CutRecordReader said;
    std::optional<Indexed> indexed;
};

// The parser's own verdict is ignored, as a damaged text is expected and the reader keeps what
// came before the fault. A complete text that failed only because of a wrong type goes through the
// same way and gives all its top-level texts and flags.
CutRecord read_cut_record(std::string_view id, const std::string& text) {
    CutRecord cut;
    (void)nlohmann::json::sax_parse(text, &cut.said, nlohmann::json::input_format_t::json, false);
    cut.indexed = indexed_project(id);
    return cut;
}

// The project's folder: the one the cut text names, else the index's, else a thread record's; each
// only when its project file names the project.
std::optional<fs::path> root_of_cut_record(std::string_view id, const CutRecord& cut) {
    // The record's own word comes first, then the index, then the thread records, which cost the
    // most reading. A project moved since the record was written fails the check at its old folder
    // and falls through to the next source.
    if (auto given = cut.said.texts.find("root");
        given != cut.said.texts.end() && !given->second.empty() && is_root_of(fs::path(given->second), id))
        return fs::path(given->second);
    if (cut.indexed && !cut.indexed->root.empty() && is_root_of(fs::path(cut.indexed->root), id))
        return fs::path(cut.indexed->root);
    return root_from_thread_records(id);
}

// A record set aside as unreadable made again at its folder from what the cut text still says, the
// index and what the thread records tell, so the project stays listed with its threads, and open
// when it was. The set-aside file keeps the rest.
std::optional<MachineState> remake_project_state(std::string_view id, const CutRecord& cut,
                                                 const fs::path& root, const fs::path& path) {
    const auto& said = cut.said;
    MachineState state{.id = std::string(id), .root = root.string()};
    // What the index says counts only for the folder it names.
    const bool index_holds = cut.indexed && fs::path(cut.indexed->root) == root;
    // The cut text wins over the index. With `{"id":"p1","root":"/work/app","thr` no flag was
    // reached, so `open` comes from the index, provided its root is /work/app too; otherwise the
    // project comes back closed.
    if (auto open = said.flags.find("open"); open != said.flags.end())
        state.open = open->second;
    else if (index_holds)
        state.open = cut.indexed->open;
    if (auto hidden = said.flags.find("hiddenFromRecents"); hidden != said.flags.end())
        state.hidden_from_recents = hidden->second;
    if (auto opened = said.texts.find("lastOpenedAt"); opened != said.texts.end())
        state.last_opened_at = opened->second;
    else if (index_holds)
        state.last_opened_at = cut.indexed->last_opened_at;
    if (auto developments = said.lists.find("developmentIds"); developments != said.lists.end())
        state.development_ids = developments->second;
    // Ids the record listed keep their order, and threads found on disk are appended without
    // duplicates: listed t1, t2 and found t2, t3 give t1, t2, t3. Folders, order, view and the
    // active thread are not recovered and start at their defaults.
    if (auto listed = said.lists.find("threadIds"); listed != said.lists.end())
        state.thread_ids = listed->second;
    for (auto& found : thread_ids_under_root(root, stored_thread_ids()))
        if (std::find(state.thread_ids.begin(), state.thread_ids.end(), found) == state.thread_ids.end())
            state.thread_ids.push_back(std::move(found));
    // Without a saved record the recovery counts as failed and the caller gets no state; the old
    // content is still in the set-aside file.
    if (auto saved = save_project_state(state); !saved) {
        log_error("[projects] " + path.filename().string() +
                  " could not be made again: " + saved.error().message());
        return std::nullopt;
    }
    log_error("[projects] " + path.filename().string() + " was made again with " +
              std::to_string(state.thread_ids.size()) + " thread(s)" + (state.open ? ", open," : "") +
              " from what it still said, the index of project folders and the thread records");
    return state;
}

// An unreadable record set aside, and what could be made again of it. When nothing names the
// project's folder any more, the notice says which project is lost.
std::optional<MachineState> set_aside_and_recover(std::string_view id, const fs::path& path,
                                                  const std::string& text, const std::string& fault) {
    // Comes before anything is rebuilt, since the new record is saved under the project's id and
    // could replace the damaged file. The recovery works from `text`, which the caller read
    // beforehand.
    auto aside = app::set_aside_broken(path);
    const std::string notice = "[projects] " + app::set_aside_notice(path, fault, aside);
    // A record that could not be moved aside stays where it is, and is not written over.
    if (!aside) {
        log_error(notice);
        return std::nullopt;
    }
    const auto cut = read_cut_record(id, text);
    const auto root = root_of_cut_record(id, cut);
    if (!root) {
        log_error(notice + "; the project '" + std::string(id) +
                  "' is lost: nothing names its folder any more, and what the record still says stays "
                  "in the set-aside file");
        return std::nullopt;
    }
    log_error(notice);
    return remake_project_state(id, cut, *root, path);
}

}  // namespace

Result<fs::path> projects_folder() {
    auto data = TRY(app::ui_state_dir());
    return data / "projects";
}

Result<fs::path> project_state_path(std::string_view id) {
    auto folder = TRY(projects_folder());
    return app::store_file(folder, id, ".json");
}

Result<std::optional<MachineState>> load_project_state(std::string_view id) {
    auto path = TRY(project_state_path(id));
    auto bytes = app::read_stored_file(path);
    if (!bytes) {
        // No record is a normal answer, given as an empty optional. The caller gets the same
        // answer when a damaged record could not be recovered.
        if (bytes.error() == std::errc::no_such_file_or_directory) return std::optional<MachineState>{};
        return std::unexpected(app_error_from_io(bytes.error()));
    }
    // Returned as an error with the file left where it is; only text that is valid UTF-8 but does
    // not parse is set aside.
    if (!app::is_valid_utf8(*bytes)) return std::unexpected(unreadable_text_error());
    auto state = parse_machine_state(*bytes);
    // Kept for whoever mends it; the project comes back with its threads from the thread records.
    if (!state) return set_aside_and_recover(id, path, *bytes, state.error().message());
    if (auto developments = app::developments_dir(); developments) {
        // Saved only when something moved, so an ordinary load writes nothing. If that save fails,
        // the file still embeds the developments; the next load finds them in the catalog and just
        // lists their ids again.
        if (move_embedded_developments(*state, *developments)) {
            if (auto saved = save_project_state(*state); !saved)
                log_error("[projects] the moved developments could not be recorded: " +
                          saved.error().message());
        }
    }
    return std::optional<MachineState>(std::move(*state));
}

Result<void> save_project_state(const MachineState& state) {
    auto path = TRY(project_state_path(state.id));
    // The text is made in full before the file is touched, so a state that cannot be serialised
    // leaves the stored record as it was.
    auto text = TRY(machine_state_text(state));
    TRY_VOID(app::save_text_atomic(path, text));
    // After the state: a kill between the two leaves the index behind, and the next save or listing
    // brings it up to date.
    note_in_index({&state});
    return {};
}

Result<void> remove_project_state(std::string_view id) {
    auto path = TRY(project_state_path(id));
    std::error_code ec;
    // Removing a file that does not exist sets no error, so a repeated removal succeeds and still
    // clears the index entry.
    fs::remove(path, ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
    drop_from_index(id);
    return {};
}

Result<std::vector<MachineState>> list_project_states() {
    auto folder = TRY(projects_folder());
    std::vector<MachineState> states;
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) {
        // The folder does not exist until something has been stored in it, so its absence means no
        // projects.
        if (ec == std::errc::no_such_file_or_directory) return states;
        return std::unexpected(app_error_from_io(ec));
    }
    // Listed before any is read: a record set aside and made again changes the folder.
    std::vector<fs::path> paths;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() == ".json") paths.push_back(it->path());
    }
    for (const auto& path : paths) {
        auto bytes = app::read_stored_file(path);
        // One file that cannot be read, or is not UTF-8, is skipped silently so that it does not
        // fail the listing of the others.
        if (!bytes || !app::is_valid_utf8(*bytes)) continue;
        auto state = parse_machine_state(*bytes);
        if (!state) {
            // The id is taken from the file name, as the damaged text may no longer give one.
            if (auto made =
                    set_aside_and_recover(path.stem().string(), path, *bytes, state.error().message()))
                states.push_back(std::move(*made));
            continue;
        }
        states.push_back(std::move(*state));
    }
    // The index catches up with states written by a run killed between a state and its index.
    std::vector<const MachineState*> noted;
    // The pointers are taken only now that `states` is complete; a later push_back could move its
    // elements and leave them dangling.
    for (const auto& state : states) noted.push_back(&state);
    note_in_index(noted);
    return states;
}

std::vector<std::string> thread_ids_under_root(const fs::path& root,
                                               const std::vector<std::string>& known_thread_ids) {
    std::vector<std::string> found;
    auto folder = app::threads_dir();
    if (!folder) return found;
    // The comparison is by path text, without following links. For root `/work/app` the worktree
    // `/work/app/.worktrees/t1/app` is `t1/app` relative to this folder and counts, whereas one
    // under `/work/app2` begins with `..` and does not.
    const fs::path slots = app::normalize_path(root) / ".worktrees";
    for (const auto& id : known_thread_ids) {
        auto file = app::store_file(*folder, id, ".json");
        if (!file) continue;
        auto bytes = app::read_stored_file(*file);
        if (!bytes) continue;
        auto value = nlohmann::json::parse(*bytes, nullptr, false);
        if (!value.is_object() || !value.contains("roots") || !value["roots"].is_array()) continue;
        for (const auto& each : value["roots"]) {
            if (!each.is_object() || !each.contains("worktree") || !each["worktree"].is_string()) continue;
            const auto relative =
                fs::path(app::path_from_text(each["worktree"].get<std::string>())).lexically_relative(slots);
            // An empty result means no relative path exists, for instance on another drive. The
            // break lists a thread once, however many of its worktrees lie under the root.
            if (!relative.empty() && *relative.begin() != "..") {
                found.push_back(id);
                break;
            }
        }
    }
    return found;
}

bool move_embedded_developments(MachineState& state, const fs::path& developments_folder) {
    if (state.developments.empty()) return false;
    bool changed = false;
    std::vector<ordered_json> kept;
    // The list is emptied first and only the records that could not be moved are put back at the
    // end, so a successful move leaves `developments` empty and out of the saved file.
    for (auto& record : std::exchange(state.developments, {})) {
        const std::string id = record["id"].get<std::string>();
        // A record the catalog can already read wins: the embedded copy is dropped and only its id
        // is listed. This also lets a move that was interrupted before the state was saved be
        // repeated.
        if (!read_development(developments_folder, id)) {
            // One that is there but cannot be read is kept aside, not written over.
            if (auto file = app::store_file(developments_folder, id, ".json")) {
                std::error_code ec;
                // symlink_status does not follow links, so a link at that place is not treated as
                // a broken record to set aside.
                if (fs::is_regular_file(fs::symlink_status(*file, ec)))
                    log_error("[developments] " + app::set_aside_notice(*file, "not a development record",
                                                                        app::set_aside_broken(*file)));
            }
            auto created = record.find("createdAt");
            // A missing or empty creation time is filled with the moment of the move, and a given
            // one is kept.
            if (created == record.end() || (created->is_string() && created->get<std::string>().empty()))
                record["createdAt"] = app::current_utc_stamp();
            if (auto written = write_development(developments_folder, id, record); !written) {
                log_error("[developments] '" + id +
                          "' could not be moved to the catalog and stays in the project: " +
                          written.error().message());
                // Stays embedded for the next load to try again. The `continue` skips the lines
                // below, so its id is not added for this record and `changed` is not set by it.
                kept.push_back(std::move(record));
                continue;
            }
        }
        // The id may already be listed, from an earlier move for instance; it is added once only.
        if (std::find(state.development_ids.begin(), state.development_ids.end(), id) ==
            state.development_ids.end())
            state.development_ids.push_back(id);
        // Set even when the id was listed already, because the embedded copy is gone from the
        // state and the record on disk needs saving.
        changed = true;
    }
    state.developments = std::move(kept);
    return changed;
}

}  // namespace tarnwick::projects
