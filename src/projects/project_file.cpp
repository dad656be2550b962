/*
 * Reads, writes and creates the project file, and turns folder paths into the text stored in it
 * and back. Reading goes from bytes below the root through a UTF-8 check and the record parser
 * into Declared; writing serialises a Declared first and then saves the text. Keys the parser does
 * not know travel in the extra maps, so a read followed by a write keeps them. The path
 * comparisons work on normalised paths, and map_externals_for_update uses them to match given
 * folders to the declared ones.
 */
#include "projects/project_file.h"
#include "core/expected.h"

#include <array>
#include <cstdio>

#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "core/uuid.h"

namespace tarnwick::projects {
namespace {

using nlohmann::ordered_json;
using Failure = std::unexpected<std::string>;

// Serves both the refusal of repeated keys and the split between fields and extras. A key read as
// a field but left out here would also land in extra, and declared_text, which writes extra last,
// would put the old value back over a changed field.
constexpr std::array<std::string_view, 8> declared_keys = {
    "id", "name", "description", "externals", "agentProfileId", "sourceRepository", "trunk", "autoPropose"};
constexpr std::array<std::string_view, 1> external_keys = {"path"};
constexpr std::array<app::KnownMembers::List, 1> declared_lists{{{"externals", external_keys}}};
constexpr app::KnownMembers declared_known{declared_keys, declared_lists};

// In UTF-8 the backslash byte is never part of a longer character, so swapping byte by byte leaves
// other characters whole.
std::string slashed(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

// Unlike std::isalpha, this does not depend on the locale and accepts negative char values.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string joined_with_slashes(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        // Testing the output for emptiness places the separator correctly because components()
        // yields no empty parts: "..", "lib" gives "../lib".
        if (!out.empty()) out += '/';
        out += part;
    }
    return slashed(out);
}

// The root name and root directory are left out, so callers compare root_path() themselves. A
// trailing separator yields an empty last part; dropping it makes /a/b/ and /a/b both two
// components.
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> out;
    for (const auto& part : path.relative_path())
        if (!part.empty()) out.push_back(part.string());
    return out;
}

}  // namespace

fs::path project_file_path(const fs::path& root) { return root / ".tarnwick" / "project.json"; }

namespace {

// The record's own reader words its faults as text.
Expected<Declared, std::string> declared_from_text(std::string_view text) {
    auto parsed = detail::parse_record_object(text, declared_known, "struct Declared");
    if (!parsed) return Failure(parsed.error().message());
    const ordered_json& value = *parsed;
    const auto members = detail::members_of(value);
    Declared declared;
    declared.id = TRY(members.required<std::string>("id"));
    declared.name = TRY(members.required<std::string>("name"));
    declared.description = TRY(members.or_default<std::string>("description"));
    // An absent list stays empty, but a null that is present is not an array and fails.
    if (auto externals = value.find("externals"); externals != value.end()) {
        if (!externals->is_array())
            return Failure(members.fault("externals", members.wrong_type(*externals, "a sequence")));
        for (std::size_t i = 0; i < externals->size(); ++i) {
            const auto& entry = (*externals)[i];
            // Items count from zero: for [{"path":"a"}, 3] the fault begins "field `externals`:
            // item 1: ".
            auto where = "field `externals`: item " + std::to_string(i) + ": ";
            if (!entry.is_object())
                return Failure(where + app::stored_invalid_type(entry, "struct DeclaredExternal"));
            const auto entry_members = detail::members_of(entry);
            auto path = entry_members.required<std::string>("path");
            if (!path) return Failure(where + path.error());
            declared.externals.push_back({std::move(*path), detail::extras(entry_members, external_keys)});
        }
    }
    declared.agent_profile_id = TRY(members.optional<std::string>("agentProfileId"));
    declared.source_repository = TRY(members.optional<std::string>("sourceRepository"));
    declared.trunk = TRY(members.optional<std::string>("trunk"));
    declared.auto_propose = TRY(members.optional<bool>("autoPropose"));
    declared.extra = detail::extras(members, declared_keys);
    return declared;
}

}  // namespace

// The fault becomes recordUnreadable once, here: declared_from_text has already taken the bare
// message out of the parser's own error.
Result<Declared> parse_declared(std::string_view text) {
    auto declared = declared_from_text(text);
    if (!declared) return std::unexpected(errors::record_unreadable(std::move(declared).error()));
    return std::move(*declared);
}

Result<std::string> declared_text(const Declared& declared) {
    ordered_json out = ordered_json::object();
    out["id"] = declared.id;
    out["name"] = declared.name;
    out["description"] = declared.description;
    out["externals"] = ordered_json::array();
    for (const auto& external : declared.externals) {
        ordered_json entry = ordered_json::object();
        entry["path"] = external.path;
        for (const auto& [key, value] : external.extra) entry[key] = value;
        out["externals"].push_back(std::move(entry));
    }
    // An unset optional leaves its key out instead of writing null.
    if (declared.agent_profile_id) out["agentProfileId"] = *declared.agent_profile_id;
    if (declared.source_repository) out["sourceRepository"] = *declared.source_repository;
    if (declared.trunk) out["trunk"] = *declared.trunk;
    if (declared.auto_propose) out["autoPropose"] = *declared.auto_propose;
    // ordered_json appends new keys, so the unknown ones follow the fixed ones, whatever their
    // place was in the text that was read.
    for (const auto& [key, value] : declared.extra) out[key] = value;
    // dump throws when a string is not valid UTF-8; the exception is turned into an error value
    // here.
    try {
        return out.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(errors::io_error(std::string("could not serialise the project: ") + e.what()));
    }
}

// The folder is tested first so that a missing root is not reported as a folder without a project.
// The error_code form of the test answers false on a failed lookup instead of throwing.
Result<Declared> read_project_file(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return std::unexpected(errors::root_missing_thread_root(display_text(root)));
    const fs::path file = project_file_path(root);
    // The repository supplies the file: read below its root, as a regular file within the limit.
    auto bytes = app::read_rooted_file(root, file, app::kStoredFileLimits.max_bytes);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (!*bytes) return std::unexpected(errors::not_a_project(display_text(root)));
    if (!app::is_valid_utf8(**bytes))
        return std::unexpected(errors::io_error("stream did not contain valid UTF-8"));
    auto declared = parse_declared(**bytes);
    if (!declared) {
        // Only the reader's message is kept; the error is built anew so that it names the file.
        return std::unexpected(errors::project_unreadable(display_text(file), declared.error().message()));
    }
    return std::move(*declared);
}

Result<void> write_project_file(const fs::path& root, const Declared& declared) {
    const fs::path file = project_file_path(root);
    // Serialising comes first, so a record that cannot be written returns before the save is
    // attempted.
    auto text = TRY(declared_text(declared));
    // Below the root as it is read: a .tarnwick that links out of the repository is refused.
    return app::save_rooted_text_atomic(root, file, text);
}

bool project_file_exists(const fs::path& root) {
    std::error_code ec;
    return fs::is_regular_file(project_file_path(root), ec);
}

std::string new_project_id() { return app::random_uuid_v4(); }

Result<Declared> create_project_file(const fs::path& root, std::string name, std::string description,
                                     std::optional<std::string> source_repository) {
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return std::unexpected(errors::root_missing_thread_root(display_text(root)));
    // write_project_file makes no such check itself, so an existing project has to be caught here.
    if (project_file_exists(root)) return std::unexpected(errors::project_exists(display_text(root)));
    Declared declared;
    declared.id = new_project_id();
    declared.name = std::move(name);
    declared.description = std::move(description);
    declared.source_repository = std::move(source_repository);
    TRY_VOID(write_project_file(root, declared));
    return declared;
}

// Decided on the text because fs::path::is_absolute follows the running system: on Linux it calls
// C:/work relative. The length test keeps the index reads in range, and C:work, without a
// separator, does not count as absolute.
bool is_absolute_path_text(std::string_view text) {
    if (text.starts_with('/') || text.starts_with("\\\\")) return true;
    return text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' &&
           (text[2] == '/' || text[2] == '\\');
}

// With root /work/app, the text ..\lib gives /work/app/../lib. The result is not normalised;
// same_folder does that before it compares.
fs::path resolve_declared_path(const fs::path& root, std::string_view text) {
    // Files written on Windows may separate with backslashes; both separators name the same folder.
    fs::path declared(slashed(std::string(text)));
    if (is_absolute_path_text(text)) return declared;
    return root / declared;
}

// Drops the shared leading components, then climbs once for each one left in the base. From
// /work/app to /work/lib/x one component is shared, so the way is "..", "lib", "x" and the text
// "../lib/x". Paths with different roots, such as two drives, have no relative way and give the
// whole target; so do equal paths, whose way is empty.
std::string relative_path_text(const fs::path& base, const fs::path& target) {
    const fs::path from = app::normalize_path(base);
    const fs::path to = app::normalize_path(target);
    if (from.root_path() == to.root_path()) {
        auto from_parts = components(from);
        auto to_parts = components(to);
        std::size_t common = 0;
        while (common < from_parts.size() && common < to_parts.size() &&
               from_parts[common] == to_parts[common])
            ++common;
        std::vector<std::string> way(from_parts.size() - common, "..");
        way.insert(way.end(), to_parts.begin() + static_cast<std::ptrdiff_t>(common), to_parts.end());
        if (!way.empty()) return joined_with_slashes(way);
    }
    return slashed(to.string());
}

// Compares whole components, not a text prefix: below /work/app, /work/app/src/x gives "src/x",
// while /work/apple/x gives none.
std::optional<std::string> relative_path_under(const fs::path& root, const fs::path& path) {
    const fs::path base = app::normalize_path(root);
    const fs::path inner = app::normalize_path(path);
    if (base.root_path() != inner.root_path()) return std::nullopt;
    auto base_parts = components(base);
    auto inner_parts = components(inner);
    // Must precede std::equal, which reads as many components from the inner path as the base has.
    // It also turns away the root itself.
    if (inner_parts.size() <= base_parts.size()) return std::nullopt;
    if (!std::equal(base_parts.begin(), base_parts.end(), inner_parts.begin())) return std::nullopt;
    return joined_with_slashes(
        {inner_parts.begin() + static_cast<std::ptrdiff_t>(base_parts.size()), inner_parts.end()});
}

bool same_folder(const fs::path& a, const fs::path& b) {
    const fs::path na = app::normalize_path(a);
    const fs::path nb = app::normalize_path(b);
    return na.native() == nb.native() || na == nb;
}

std::string display_text(const fs::path& path) { return app::to_valid_utf8(path.string()); }

// The result follows the order of `folders`, and a current entry that none of them names is
// dropped. A match is copied with its spelling and extra keys, so "../lib" is not rewritten when
// its full path is given; a new folder gets relative text and no extras.
std::vector<DeclaredExternal> map_externals_for_update(const fs::path& root,
                                                       const std::vector<DeclaredExternal>& current,
                                                       const std::vector<std::string>& folders) {
    std::vector<DeclaredExternal> out;
    for (const auto& folder : folders) {
        const fs::path given = app::normalize_path(fs::path(folder));
        const DeclaredExternal* match = nullptr;
        for (const auto& entry : current) {
            if (same_folder(resolve_declared_path(root, entry.path), given)) {
                match = &entry;
                break;
            }
        }
        if (match)
            out.push_back(*match);
        else
            out.push_back({relative_path_text(root, given), {}});
    }
    return out;
}

}  // namespace tarnwick::projects
