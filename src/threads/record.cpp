/*
 * Turns a thread's JSON text into a ThreadRecord and back, and saves it. Reading first takes the
 * named members one by one, stopping at the first fault, then loops over all members to settle the
 * state and keep the names it does not know. Faults travel as plain text until parse_thread_record
 * or role_from_json wraps them in an error. Writing builds one JSON value from which both the
 * compact text and the file text are made, so these differ only in layout and in how they treat
 * bad UTF-8.
 */
#include "threads/record.h"
#include "core/expected.h"

#include "core/json_strict.h"
#include "core/path_text.h"
#include "core/record_reader.h"
#include "core/store.h"
#include "core/try.h"

namespace tarnwick::threads {
namespace {

using nlohmann::ordered_json;
using ReadError = std::string;

// A name listed here is not kept among the unknown members. It must therefore also be read and
// written below, or its value is lost on the next save, which is what happens to specLevel.
constexpr std::array<std::string_view, 14> thread_keys{
    "id",   "name",   "description", "roots",     "agentProfileId", "sessionId", "developmentId",
    "role", "branch", "state",       "startedAt", "createdAt",      "specLevel", "deleting"};
constexpr std::array<std::string_view, 3> root_keys{"repo", "worktree", "role"};
constexpr std::array<app::KnownMembers::List, 1> thread_lists{{{"roots", root_keys}}};
constexpr app::KnownMembers thread_members{thread_keys, thread_lists};

// Accepts "governed" or {"governed": null}. The size test comes before begin() is used, so an
// empty object is refused as a wrong type.
Expected<Role, ReadError> read_role(const nlohmann::json& value) {
    std::optional<Role> role;
    if (value.is_string())
        role = role_from_name(value.get_ref<const std::string&>());
    else if (value.is_object() && value.size() == 1 && value.begin()->is_null())
        role = role_from_name(value.begin().key());
    else
        return std::unexpected(app::invalid_type(value, "enum Role"));
    if (!role) {
        // Anything but the two accepted shapes has already returned, so a value that is not text
        // has exactly one member here. {"x": null} reports the unknown variant `x`.
        const std::string given = value.is_string() ? value.get<std::string>() : value.begin().key();
        return std::unexpected("unknown variant `" + given + "`, expected `governance` or `governed`");
    }
    return *role;
}

// Members are read in the order repo, worktree, role, so a root with several faults reports the
// earliest of these.
Expected<Root, ReadError> read_root(const ordered_json& value) {
    if (!value.is_object()) return std::unexpected(app::invalid_type(value, "struct Root"));
    Root root;
    const app::OrderedRecordReader in(value, app::RecordWords::fault_then_field);
    // Stored as path text, so a folder name that is not UTF-8 comes back as its bytes; a plain text
    // (every older record) is its own bytes.
    root.repo = app::path_from_text(TRY(in.required<std::string>("repo")));
    root.worktree = app::path_from_text(TRY(in.required<std::string>("worktree")));
    // The role may also come as the one-member object {"governed": null}; it is written back as text.
    if (auto member = value.find("role"); member != value.end() && member->is_object()) {
        root.role = TRY(read_role(nlohmann::json(*member)));
        return root;
    }
    // A role that is missing or neither text nor object ends up here too, so the reader words that
    // fault as it does for repo and worktree.
    auto role = TRY(in.required<std::string>("role"));
    auto known = role_from_name(role);
    if (!known) return std::unexpected("unknown variant `" + role + "`, expected `governance` or `governed`");
    root.role = *known;
    return root;
}

// A known state: its name, or an object whose single member is named so and holds null.
std::optional<ThreadState> state_of(const ordered_json& value) {
    if (value.is_string()) return thread_state_from_name(value.get_ref<const std::string&>());
    if (value.is_object() && value.size() == 1 && value.begin()->is_null())
        return thread_state_from_name(value.begin().key());
    return std::nullopt;
}

}  // namespace

// Other members of the object are ignored and so are not written back. A flag that is present must
// be a boolean: null is a fault, not false.
std::optional<DeletionMark> deletion_mark_from_json(const ordered_json& value, std::string& fault) {
    if (!value.is_object()) {
        fault = "deleting: " + app::invalid_type(value, "struct DeletionMark");
        return std::nullopt;
    }
    DeletionMark mark;
    // Each key is paired with a pointer to its flag, so the loop writes straight into mark and a
    // missing key leaves the default.
    for (auto [key, flag] : {std::pair{"confirmDirty", &mark.confirm_dirty},
                             std::pair{"confirmUnmerged", &mark.confirm_unmerged}}) {
        auto member = value.find(key);
        if (member == value.end()) continue;
        if (!member->is_boolean()) {
            fault = std::string("deleting.") + key + ": " + app::invalid_type(*member, "a boolean");
            return std::nullopt;
        }
        *flag = member->get<bool>();
    }
    return mark;
}

ordered_json deletion_mark_to_json(const DeletionMark& mark) {
    return {{"confirmDirty", mark.confirm_dirty}, {"confirmUnmerged", mark.confirm_unmerged}};
}

std::string_view to_text(ThreadState state) {
    switch (state) {
        case ThreadState::not_started:
            return "not_started";
        case ThreadState::progress:
            return "progress";
        case ThreadState::stopped:
            return "stopped";
        case ThreadState::done:
            return "done";
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new state is not handled.
    return "";
}

// Compares against to_text, so both directions share one spelling. A new state must be added to
// this list as well, or its own text would be read back as unknown.
std::optional<ThreadState> thread_state_from_name(std::string_view name) {
    for (auto state :
         {ThreadState::not_started, ThreadState::progress, ThreadState::stopped, ThreadState::done})
        if (to_text(state) == name) return state;
    return std::nullopt;
}

std::string_view role_name(Role role) { return role == Role::governance ? "governance" : "governed"; }

std::optional<Role> role_from_name(std::string_view name) {
    if (name == "governance") return Role::governance;
    if (name == "governed") return Role::governed;
    return std::nullopt;
}

// The reference points into the record and is valid no longer than the member it refers to. A
// branch that is present but empty is returned as it is, not replaced by the id.
const std::string& thread_branch(const ThreadRecord& record) {
    return record.branch ? *record.branch : record.id;
}

void set_thread_state(ThreadRecord& record, std::optional<ThreadState> state) {
    // Without this, clearing the state would let the kept unknown one be written again by
    // thread_record_to_json.
    record.unknown.erase("state");
    record.state = state;
}

namespace {

Expected<ThreadRecord, ReadError> read_thread_record(std::string_view text) {
    auto value = TRY(app::parse_record_text(text, thread_members));
    if (!value.is_object()) return std::unexpected(app::invalid_type(value, "struct RawThread"));

    ThreadRecord record;
    const app::OrderedRecordReader in(value, app::RecordWords::fault_then_field);
    record.id = TRY(in.required<std::string>("id"));
    record.name = TRY(in.required<std::string>("name"));
    // A record without a description gets empty text, and saving it then adds the member.
    record.description = TRY(in.optional<std::string>("description")).value_or("");
    // The member is required, but an empty array passes and gives a thread without roots.
    const ordered_json* roots = in.find("roots");
    if (roots == nullptr) return std::unexpected(in.missing("roots"));
    if (!roots->is_array())
        return std::unexpected(in.fault("roots", app::invalid_type(*roots, "a sequence")));
    for (const auto& root : *roots) record.roots.push_back(TRY(read_root(root)));
    record.agent_profile_id = TRY(in.required<std::string>("agentProfileId"));
    record.session_id = TRY(in.optional<std::string>("sessionId"));
    record.development_id = TRY(in.optional<std::string>("developmentId"));
    record.role = TRY(in.optional<std::string>("role"));
    record.branch = TRY(in.optional<std::string>("branch"));
    record.started_at = TRY(in.optional<std::string>("startedAt"));
    record.created_at = TRY(in.required<std::string>("createdAt"));
    // null counts as no mark and is gone after the next save. A malformed mark makes the whole
    // record unreadable, so a deletion under way is not silently forgotten.
    if (const ordered_json* mark = in.find("deleting"); mark != nullptr && !mark->is_null()) {
        std::string fault;
        record.deleting = deletion_mark_from_json(*mark, fault);
        if (!record.deleting) return std::unexpected(std::move(fault));
    }

    // For "state": "paused", record.state stays empty and unknown["state"] holds "paused", which
    // is written back later. A null state takes the same path and is kept as null.
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        if (key == "state") {
            // A state this version does not know is kept as it was, not refused.
            record.state = state_of(it.value());
            if (!record.state) record.unknown["state"] = it.value();
        } else if (!thread_members.knows(key)) {
            record.unknown[key] = it.value();
        }
    }
    return record;
}

}  // namespace

Result<ThreadRecord> parse_thread_record(std::string_view text) {
    auto read = read_thread_record(text);
    if (!read) return std::unexpected(errors::record_unreadable(std::move(read).error()));
    return std::move(*read);
}

ordered_json thread_record_to_json(const ThreadRecord& record) {
    // ordered_json keeps insertion order, so the order of the assignments below is the order of
    // members in the file.
    ordered_json out = ordered_json::object();
    out["id"] = record.id;
    out["name"] = record.name;
    out["description"] = record.description;
    ordered_json roots = ordered_json::array();
    for (const auto& root : record.roots) {
        ordered_json item = ordered_json::object();
        item["repo"] = app::path_to_text(root.repo);
        item["worktree"] = app::path_to_text(root.worktree);
        // Written as text even when it was read from the object form.
        item["role"] = role_name(root.role);
        roots.push_back(std::move(item));
    }
    out["roots"] = std::move(roots);
    out["agentProfileId"] = record.agent_profile_id;
    if (record.session_id) out["sessionId"] = *record.session_id;
    if (record.development_id) out["developmentId"] = *record.development_id;
    if (record.role) out["role"] = *record.role;
    if (record.branch) out["branch"] = *record.branch;
    if (record.state) out["state"] = to_text(*record.state);
    if (record.started_at) out["startedAt"] = *record.started_at;
    out["createdAt"] = record.created_at;
    if (record.deleting) out["deleting"] = deletion_mark_to_json(*record.deleting);
    // A kept "state" gets through here only while record.state is empty, and then lands after the
    // known members, not in its usual place.
    for (const auto& [key, value] : record.unknown) {
        // Never a second copy of a member written above.
        if (out.contains(key) || key == "specLevel") continue;
        out[key] = value;
    }
    return out;
}

std::string thread_record_to_json_text(const ThreadRecord& record) {
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default one would
    // throw, so a bad name still gives a text to show.
    return thread_record_to_json(record).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

Result<std::string> render_thread_record_file(const ThreadRecord& record) {
    try {
        // dump uses its strict handler here and throws on invalid UTF-8, so replacement characters
        // do not overwrite the stored bytes.
        return thread_record_to_json(record).dump(2);
    } catch (const ordered_json::exception& e) {
        return std::unexpected(
            errors::io_error("could not serialise record '" + record.id + "': " + std::string(e.what())));
    }
}

Result<void> write_thread_record(const fs::path& threads_folder, std::string_view id,
                                 const ThreadRecord& record) {
    auto file = TRY(app::store_file(threads_folder, id, ".json"));
    // The text is complete before saving starts, so a record that cannot be serialised leaves the
    // file's old contents in place.
    auto text = TRY(render_thread_record_file(record));
    return app::save_text_atomic(file, text);
}

Result<Role> role_from_json(const nlohmann::json& value) {
    // The same reader serves the roots of a record, so arguments and files accept the same forms;
    // only the kind of error differs.
    auto read = read_role(value);
    if (!read) return std::unexpected(errors::argument_invalid(std::move(read).error()));
    return *read;
}

}  // namespace tarnwick::threads
