/*
 * Reads and writes development records, one JSON file per id in a folder. Text goes through a
 * strict reader into a Development, and development_to_value builds the JSON back for both the
 * stored file and the answers to commands. Top-level keys the reader does not know travel along in
 * the record's unknown map, so rewriting a file keeps them. Reading faults are plain texts inside
 * and become record_unreadable errors at parse_development_record.
 */
#include "threads/developments.h"
#include "core/expected.h"

#include "core/json_limits.h"
#include "core/json_strict.h"
#include "core/path_text.h"
#include "core/record_reader.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "threads/record_folder.h"

namespace tarnwick::threads {
namespace {

using nlohmann::ordered_json;
using ReadError = std::string;

// A new field must be named here as well as in the reader and the writer. Otherwise its value also
// lands in unknown, and once the field is cleared the next write brings the old value back.
constexpr std::array<std::string_view, 10> development_keys{
    "id", "name", "description", "setId", "artifact", "pieces", "roots", "threads", "createdAt", "deleting"};
constexpr std::array<std::string_view, 4> development_root_keys{"repo", "worktree", "role", "branch"};
constexpr std::array<std::string_view, 3> development_thread_keys{"id", "role", "instructions"};
constexpr std::array<app::KnownMembers::List, 2> development_lists{
    {{"roots", development_root_keys}, {"threads", development_thread_keys}}};
constexpr app::KnownMembers development_members{development_keys, development_lists};

Expected<std::string, ReadError> text_at(const ordered_json& value) {
    if (!value.is_string()) return std::unexpected(app::invalid_type(value, "a string"));
    return value.get<std::string>();
}

// The root role: its name, or an object whose only key names it and holds null.
Expected<Role, ReadError> read_root_role(const ordered_json& value) {
    // "governance" and {"governance": null} both pass to role_from_json; {"governance": 1} or an
    // object with two keys is refused here.
    if (!value.is_string() && !(value.is_object() && value.size() == 1 && value.begin()->is_null()))
        return std::unexpected(app::invalid_type(value, "governance | governed"));
    auto role = role_from_json(nlohmann::json(value));
    if (!role) return std::unexpected(role.error().message());
    return *role;
}

// Accepts an object or an array of the four values; the array's order is that of
// development_root_keys, so changing one means changing the other.
Expected<DevelopmentRoot, ReadError> read_development_root(const ordered_json& value) {
    DevelopmentRoot root;
    if (value.is_array()) {
        // Its four values in key order.
        if (value.size() != 4)
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct DevelopmentRoot with 4 elements");
        root.repo = app::path_from_text(TRY(text_at(value[0])));
        root.worktree = app::path_from_text(TRY(text_at(value[1])));
        root.role = TRY(read_root_role(value[2]));
        root.branch = TRY(text_at(value[3]));
        return root;
    }
    if (!value.is_object()) return std::unexpected(app::invalid_type(value, "struct DevelopmentRoot"));
    const app::OrderedRecordReader in(value, app::RecordWords::fault_then_field);
    // The role is read ahead of the other fields, so a root lacking both role and repo is reported
    // as missing the role.
    auto role = value.find("role");
    if (role == value.end()) return std::unexpected(std::string("missing field `role`"));
    root.role = TRY(read_root_role(*role));
    // Path text, as thread records keep it: a plain text (every older record) is its own bytes.
    root.repo = app::path_from_text(TRY(in.required<std::string>("repo")));
    root.worktree = app::path_from_text(TRY(in.required<std::string>("worktree")));
    root.branch = TRY(in.required<std::string>("branch"));
    return root;
}

Expected<DevelopmentThread, ReadError> read_thread(const ordered_json& value) {
    DevelopmentThread thread;
    if (value.is_array()) {
        // Two or three values in key order; the instructions may be null.
        if (value.size() < 2 || value.size() > 3)
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct DevelopmentThread with 3 elements");
        thread.id = TRY(text_at(value[0]));
        thread.role = TRY(text_at(value[1]));
        if (value.size() == 3 && !value[2].is_null()) thread.instructions = TRY(text_at(value[2]));
        return thread;
    }
    if (!value.is_object()) return std::unexpected(app::invalid_type(value, "struct DevelopmentThread"));
    const app::OrderedRecordReader in(value, app::RecordWords::fault_then_field);
    thread.id = TRY(in.required<std::string>("id"));
    thread.role = TRY(in.required<std::string>("role"));
    thread.instructions = TRY(in.optional<std::string>("instructions"));
    return thread;
}

// Keeps two cases apart: an absent or null list gives an empty optional, while [] gives a list
// with no items. The writer follows this, leaving the first out and writing the second as []. The
// first item that cannot be read refuses the whole list.
template <class Item>
Expected<std::optional<std::vector<Item>>, ReadError> optional_list(
    const ordered_json& object, std::string_view name,
    Expected<Item, ReadError> (*read)(const ordered_json&)) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::optional<std::vector<Item>>();
    if (!it->is_array())
        return std::unexpected(app::invalid_type(*it, "a sequence") + " at field `" + std::string(name) +
                               "`");
    std::vector<Item> items;
    for (const auto& value : *it) items.push_back(TRY(read(value)));
    return std::optional<std::vector<Item>>(std::move(items));
}

// The fields are read one after another and the first fault is returned, so their order here
// decides which of several faults is reported.
Expected<Development, ReadError> read_development_record(std::string_view text) {
    auto value = TRY(app::parse_record_text(text, development_members));
    if (!value.is_object()) return std::unexpected(app::invalid_type(value, "struct Development"));
    Development development;
    const app::OrderedRecordReader in(value, app::RecordWords::fault_then_field);
    development.id = TRY(in.required<std::string>("id"));
    development.name = TRY(in.required<std::string>("name"));
    // These two may be left out, but a null is no text.
    for (const char* key : {"description", "createdAt"})
        if (auto it = value.find(key); it != value.end() && it->is_null())
            return std::unexpected(app::invalid_type(*it, "a string") + " at field `" + key + "`");
    // Null was refused by the loop above, so the empty text stands only for a key that is absent.
    development.description = TRY(in.optional<std::string>("description")).value_or("");
    development.set_id = TRY(in.optional<std::string>("setId"));
    development.artifact = TRY(in.optional<std::string>("artifact"));
    development.pieces = TRY(in.optional<std::vector<std::string>>("pieces"));
    development.roots = TRY(optional_list<DevelopmentRoot>(value, "roots", read_development_root));
    development.threads = TRY(optional_list<DevelopmentThread>(value, "threads", read_thread));
    development.created_at = TRY(in.optional<std::string>("createdAt")).value_or("");
    // A null counts as no mark. A mark that cannot be read refuses the whole record, so a
    // development whose deletion had begun is not taken for a whole one.
    if (auto mark = value.find("deleting"); mark != value.end() && !mark->is_null()) {
        std::string fault;
        development.deleting = deletion_mark_from_json(*mark, fault);
        if (!development.deleting) return std::unexpected(std::move(fault));
    }
    // Gathers top-level keys only. They are kept as raw JSON, and development_to_value adds them
    // after the known fields.
    for (auto it = value.begin(); it != value.end(); ++it)
        if (!development_members.knows(it.key())) development.unknown[it.key()] = it.value();
    return development;
}

}  // namespace

Result<Development> parse_development_record(std::string_view text) {
    auto read = read_development_record(text);
    if (!read) return std::unexpected(errors::record_unreadable(std::move(read).error()));
    return std::move(*read);
}

// A record that cannot be read becomes an entry in problems and leaves the others listed; the call
// fails only when the scan itself does.
Result<DevelopmentListing> list_developments(const fs::path& folder) {
    auto scan = TRY(detail::scan_record_folder<Development>(folder, parse_development_record));
    DevelopmentListing listing;
    listing.developments = std::move(scan.records);
    detail::sort_by_creation(listing.developments);
    for (auto& problem : scan.problems)
        listing.problems.push_back(
            {std::move(problem.stem), std::move(problem.path), std::move(problem.reason)});
    return listing;
}

// An id that gives no file path, a file that cannot be read and a record that does not parse all
// answer nullopt. A caller that needs the reason must parse the text itself or look at the
// listing's problems.
std::optional<Development> read_development(const fs::path& folder, std::string_view id) {
    auto file = app::store_file(folder, id, ".json");
    if (!file) return std::nullopt;
    auto text = detail::read_utf8_file(*file);
    if (!text) return std::nullopt;
    auto development = parse_development_record(*text);
    if (!development) return std::nullopt;
    return std::move(*development);
}

// Keys come out in the order they are set here, because ordered_json keeps insertion order.
// Optional fields that are unset are left out rather than written as null; description and
// createdAt are written even when empty, and read back as the same empty text.
ordered_json development_to_value(const Development& development) {
    ordered_json out;
    out["id"] = development.id;
    out["name"] = development.name;
    out["description"] = development.description;
    if (development.set_id) out["setId"] = *development.set_id;
    if (development.artifact) out["artifact"] = *development.artifact;
    if (development.pieces) out["pieces"] = *development.pieces;
    if (development.roots) {
        auto roots = ordered_json::array();
        for (const auto& root : *development.roots)
            roots.push_back({{"repo", app::path_to_text(root.repo)},
                             {"worktree", app::path_to_text(root.worktree)},
                             {"role", role_name(root.role)},
                             {"branch", root.branch}});
        out["roots"] = std::move(roots);
    }
    if (development.threads) {
        auto threads = ordered_json::array();
        for (const auto& thread : *development.threads) {
            // The braces of key and value pairs make an object; instructions are added only when
            // set, so an absent value does not turn into an empty text on the next read.
            ordered_json item = {{"id", thread.id}, {"role", thread.role}};
            if (thread.instructions) item["instructions"] = *thread.instructions;
            threads.push_back(std::move(item));
        }
        out["threads"] = std::move(threads);
    }
    out["createdAt"] = development.created_at;
    if (development.deleting) out["deleting"] = deletion_mark_to_json(*development.deleting);
    // std::map keeps them in byte order; a kept key never repeats a known one (the reader sorts
    // those out), but a record built in memory might, and the known value wins.
    for (const auto& [key, value] : development.unknown)
        if (!out.contains(key)) out[key] = value;
    return out;
}

// The strict form, used for the stored file: text that is not valid UTF-8 makes the dump throw,
// which becomes an io_error naming the record, and a record beyond the limits is an error too.
Result<std::string> development_to_pretty_json(const Development& development) {
    try {
        return TRY(app::dump_json_bounded(development_to_value(development), 2, app::kStoredFileLimits,
                                          "development '" + development.id + "'"));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(
            errors::io_error("could not serialise record '" + development.id + "': " + e.what()));
    }
}

// The lenient form: one line, with invalid UTF-8 bytes replaced instead of failing. The
// replacement loses the original bytes, so write_development uses the strict form.
std::string development_to_json(const Development& development) {
    return development_to_value(development).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The text is complete before the file is touched, so a record that cannot be serialised leaves
// the stored one as it was.
Result<void> write_development(const fs::path& folder, const Development& development) {
    auto file = TRY(app::store_file(folder, development.id, ".json"));
    auto text = TRY(development_to_pretty_json(development));
    return app::save_text_atomic(file, text);
}

// The first root with the governance role wins when there are several. The answer is the path
// itself, not the path text used in the JSON.
std::optional<std::string> development_governance_root(const Development& development) {
    if (!development.roots) return std::nullopt;
    for (const auto& root : *development.roots)
        if (root.role == Role::governance) return root.repo;
    return std::nullopt;
}

// A name of spaces alone falls back to the id. Trimming serves only that test: the name " API " is
// returned with its spaces.
std::string development_label(const Development& development) {
    if (app::trimmed(development.name).empty()) return development.id;
    return development.name;
}

}  // namespace tarnwick::threads
