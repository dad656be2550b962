/*
 * Turns a lease record into JSON text and back, and keeps each lease in a file named after the
 * digest of its path. Reading goes in layers: the text is parsed with duplicate keys refused, an
 * array record is brought to object form, and the fields are then checked one by one. The inner
 * readers report plain strings, their public wrappers turn these into an unreadable-record error,
 * and read_lease_file turns that into an io error naming the file. Nothing is cached between
 * calls, so the files in the folder are the only state.
 */
#include "tasks/lease_file.h"
#include "core/expected.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>

#include "core/json_strict.h"
#include "core/store.h"

namespace tarnwick::tasks {

namespace {

using nlohmann::json;

// The order carries meaning twice: as_object names the members of an array record by it, and
// lease_file_from_text_text pairs the first ten with its own table of fields by index. The first
// nine are required, and the four from `repo` on may be missing. Moving a key or putting one in
// the middle would read older array records into the wrong fields.
constexpr std::array<std::string_view, 13> kLeaseKeys = {
    "leaseId", "taskId",   "runId", "ownerInstance", "takenAt",  "heartbeat", "deliveryKey",
    "base",    "worktree", "repo",  "expiresAt",     "specHash", "specRef"};

// A record written as an array gives its members in their order; an object by name.
json as_object(const json& value, std::span<const std::string_view> keys, std::size_t required,
               std::string_view record, std::string& error) {
    // An object goes through whole, unknown keys included; the callers look up only the names they
    // know.
    if (value.is_object()) return value;
    if (!value.is_array()) {
        // Failure is told by a non-empty `error`, not by the null returned with it, so callers
        // must test the string before they look up a member.
        error = app::stored_invalid_type(value, "struct " + std::string(record));
        return nullptr;
    }
    // A lease is read with required 9 and 13 keys, so arrays of 9 to 13 members pass, while 8 or
    // 14 are refused.
    if (value.size() < required || value.size() > keys.size()) {
        error = "invalid length " + std::to_string(value.size()) + ", expected struct " +
                std::string(record) + " with " + std::to_string(keys.size()) + " elements";
        return nullptr;
    }
    json object = json::object();
    // Trailing members an array leaves out stay absent from the object. A lease array of 9 ends at
    // `worktree`, so `repo` and the three optional keys are then treated just as if an object had
    // lacked them.
    for (std::size_t i = 0; i < value.size(); ++i) object[std::string(keys[i])] = value[i];
    return object;
}

constexpr std::array<std::string_view, 3> kSpecRefKeys = {"repository", "commit", "path"};

Expected<SpecRef, std::string> spec_ref_from_json(const json& given) {
    std::string error;
    // The required count equals the number of keys, so an array must hold exactly three members,
    // unlike the lease, whose tail may be cut short.
    const json value = as_object(given, kSpecRefKeys, kSpecRefKeys.size(), "SpecRef", error);
    if (!error.empty()) return std::unexpected(error);
    SpecRef ref;
    for (auto [key, out] : {std::pair<const char*, std::string*>{"repository", &ref.repository},
                            {"commit", &ref.commit},
                            {"path", &ref.path}}) {
        auto it = value.find(key);
        // An array that passed the length check has all three keys, so this can only fail for a
        // record written as an object.
        if (it == value.end()) return std::unexpected("missing field `" + std::string(key) + "`");
        if (!it->is_string())
            return std::unexpected("field `" + std::string(key) +
                                   "`: " + app::stored_invalid_type(*it, "a string"));
        *out = it->get<std::string>();
    }
    return ref;
}

// Every key may be given once, at any depth.
Expected<json, std::string> parse_once(std::string_view text) {
    return app::parse_refusing_duplicates<json>(
        text, [](const app::KeyPlace&, std::string_view) { return true; }, app::kStoredFileLimits,
        "the lease");
}

// When the file cannot be opened, `ec` is filled from errno, which lets read_lease_file tell a
// missing lease from one that cannot be opened.
std::optional<std::string> read_file_text(const std::filesystem::path& file, std::error_code& ec) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        ec = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

}  // namespace

std::string lease_file_text(const LeaseFile& lease) {
    // ordered_json keeps the order of insertion, so the keys are written in the order of
    // kLeaseKeys rather than sorted by name. `repo` is written even when empty, and reads back as
    // the same empty string.
    nlohmann::ordered_json out = {{"leaseId", lease.lease_id},
                                  {"taskId", lease.task_id},
                                  {"runId", lease.run_id},
                                  {"ownerInstance", lease.owner_instance},
                                  {"takenAt", lease.taken_at},
                                  {"heartbeat", lease.heartbeat},
                                  {"deliveryKey", lease.delivery_key},
                                  {"base", lease.base},
                                  {"worktree", lease.worktree},
                                  {"repo", lease.repo}};
    if (lease.expires_at) out["expiresAt"] = *lease.expires_at;
    if (lease.spec_hash) out["specHash"] = *lease.spec_hash;
    if (lease.spec_ref)
        out["specRef"] = {{"repository", lease.spec_ref->repository},
                          {"commit", lease.spec_ref->commit},
                          {"path", lease.spec_ref->path}};
    // With `replace`, bytes that are not valid UTF-8, as a Linux path may hold, become the
    // replacement character; the default handler would throw instead. Such a path does not read
    // back byte for byte.
    return out.dump(2, ' ', false, json::error_handler_t::replace);
}

// Gives the cause as a bare string, so that the public wrapper alone decides which error kind
// carries it.
static Expected<LeaseFile, std::string> lease_file_from_text_text(std::string_view text) {
    auto parsed = parse_once(text);
    if (!parsed) return std::unexpected(parsed.error());
    std::string error;
    const json value = as_object(*parsed, kLeaseKeys, 9, "LeaseFile", error);
    if (!error.empty()) return std::unexpected(error);
    LeaseFile lease;
    // Must stay in step with the first ten of kLeaseKeys: index 8 is `worktree` in both, index 9
    // is `repo`.
    std::array<std::string*, 10> texts = {
        &lease.lease_id,  &lease.task_id,      &lease.run_id, &lease.owner_instance, &lease.taken_at,
        &lease.heartbeat, &lease.delivery_key, &lease.base,   &lease.worktree,       &lease.repo};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string key(kLeaseKeys[i]);
        auto it = value.find(key);
        if (it == value.end()) {
            // `repo` alone among the ten may be missing and then stays empty, which makes
            // read_lease_folder leave the lease out. A `repo` that is null is still refused as a
            // wrong type.
            if (key == "repo") continue;
            return std::unexpected("missing field `" + key + "`");
        }
        if (!it->is_string())
            return std::unexpected("field `" + key + "`: " + app::stored_invalid_type(*it, "a string"));
        *texts[i] = it->get<std::string>();
    }
    for (auto [key, out] :
         {std::pair<const char*, std::optional<std::string>*>{"expiresAt", &lease.expires_at},
          {"specHash", &lease.spec_hash}}) {
        auto it = value.find(key);
        // Null counts as absent for the optional keys, whereas in the ten texts above it is a type
        // error.
        if (it == value.end() || it->is_null()) continue;
        if (!it->is_string())
            return std::unexpected("field `" + std::string(key) +
                                   "`: " + app::stored_invalid_type(*it, "a string"));
        *out = it->get<std::string>();
    }
    if (auto it = value.find("specRef"); it != value.end() && !it->is_null()) {
        auto ref = spec_ref_from_json(*it);
        // The field name is put before the inner cause, giving for example "field `specRef`:
        // missing field `commit`".
        if (!ref) return std::unexpected("field `specRef`: " + ref.error());
        lease.spec_ref = std::move(*ref);
    }
    return lease;
}

Result<LeaseFile> lease_file_from_text(std::string_view text) {
    auto read = lease_file_from_text_text(text);
    if (!read) return std::unexpected(errors::task_record_unreadable(std::move(read).error()));
    return std::move(*read);
}

static Expected<std::optional<SpecRef>, std::string> optional_spec_ref_from_text_text(std::string_view text) {
    auto parsed = parse_once(text);
    if (!parsed) return std::unexpected(parsed.error());
    // Only a literal null means no reference; an empty text is left to the parser, and an empty
    // object fails on its missing fields.
    if (parsed->is_null()) return std::optional<SpecRef>{};
    auto ref = spec_ref_from_json(*parsed);
    if (!ref) return std::unexpected(ref.error());
    return std::optional<SpecRef>(std::move(*ref));
}

Result<std::optional<SpecRef>> optional_spec_ref_from_text(std::string_view text) {
    auto read = optional_spec_ref_from_text_text(text);
    if (!read) return std::unexpected(errors::task_record_unreadable(std::move(read).error()));
    return std::move(*read);
}

std::string text_digest(std::string_view bytes) {
    // The starting value is also the result for empty input, which gives "cbf29ce484222325"; the
    // single byte "a" gives "af63dc4c8601ec8c". Lease files are found by these digits, so a change
    // to either constant would orphan the files already written.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed,
        // flipping the upper bits too and giving another digest.
        hash ^= static_cast<unsigned char>(c);
        // The product wraps modulo 2^64, which is defined for unsigned types and is part of the
        // hash.
        hash *= 0x100000001b3ull;
    }
    // Sixteen digits and the closing NUL. The zero padding in the format keeps the length fixed
    // when the hash starts with zeros.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

std::string lease_key(const std::filesystem::path& key_path) {
    std::error_code ec;
    // Resolves symbolic links and dot segments, so two spellings of one existing directory share a
    // key. It fails for a path that does not exist, and then the bytes as given are hashed, so the
    // spelling counts.
    auto canonical = std::filesystem::canonical(key_path, ec);
    return text_digest(ec ? key_path.native() : canonical.native());
}

std::string folded_lease_key(std::string_view path_text) {
    // Works on the text alone and asks the file system nothing: "C:\Work" and "c:\work" give the
    // same key. Bytes outside A to Z, including those of accented letters, stay as they are.
    std::string folded(path_text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text_digest(folded);
}

std::filesystem::path lease_file_path(const std::filesystem::path& folder,
                                      const std::filesystem::path& key_path) {
    return folder / (lease_key(key_path) + ".json");
}

Result<std::optional<LeaseFile>> read_lease_file(const std::filesystem::path& folder,
                                                 const std::filesystem::path& key_path) {
    const auto file = lease_file_path(folder, key_path);
    std::error_code ec;
    auto text = read_file_text(file, ec);
    if (!text) {
        // A missing file is success with no lease, meaning nobody has claimed the path; any other
        // failure must stay an error, or a held worktree would look free.
        if (ec == std::errc::no_such_file_or_directory) return std::optional<LeaseFile>{};
        return std::unexpected(errors::io_error(ec.message()));
    }
    auto lease = lease_file_from_text(*text);
    if (!lease)
        return std::unexpected(
            errors::io_error("the lease at " + file.string() +
                             " cannot be read, so it is not safe to claim: " + lease.error().message()));
    return std::optional<LeaseFile>(std::move(*lease));
}

Result<void> write_lease_file(const std::filesystem::path& folder, const std::filesystem::path& key_path,
                              const LeaseFile& lease) {
    // Through a temporary file and a rename: a reader, or a crash, never meets half a lease, which
    // would read as unreadable and block the worktree for good.
    auto written = app::save_text_atomic(lease_file_path(folder, key_path), lease_file_text(lease));
    if (!written) return std::unexpected(errors::io_error(written.error().message()));
    return {};
}

Result<void> remove_lease_file(const std::filesystem::path& folder, const std::filesystem::path& key_path) {
    const auto file = lease_file_path(folder, key_path);
    std::error_code ec;
    std::filesystem::remove(file, ec);
    // filesystem::remove reports an absent file by returning false with no error set, so removing
    // the same lease twice succeeds both times.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return std::unexpected(
            errors::io_error("the lease at " + file.string() + " could not be removed: " + ec.message()));
    return {};
}

Result<std::vector<ListedLease>> read_lease_folder(
    const std::filesystem::path& folder,
    std::vector<std::pair<std::filesystem::path, std::string>>* unreadable) {
    std::vector<ListedLease> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // The folder may not exist before the first lease is written, so its absence is an empty list
    // and not a failure.
    if (ec == std::errc::no_such_file_or_directory) return out;
    if (ec) return std::unexpected(errors::io_error(ec.message()));
    for (; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(errors::io_error(ec.message()));
        if (it->path().extension() != ".json") continue;
        // Kept apart from the folder's `ec`, so a file that cannot be read, for instance one
        // removed since it was listed, is skipped and the listing goes on.
        std::error_code read_ec;
        auto text = read_file_text(it->path(), read_ec);
        if (!text) {
            if (unreadable) unreadable->emplace_back(it->path(), read_ec.message());
            continue;
        }
        auto lease = lease_file_from_text(*text);
        if (!lease) {
            if (unreadable) unreadable->emplace_back(it->path(), lease.error().message());
            continue;
        }
        // Such a lease was read without trouble, so it is not added to `unreadable` either.
        if (lease->repo.empty()) continue;
        out.emplace_back(it->path(), std::move(*lease));
    }
    // Directory iteration has no set order, so sorting makes the result repeatable. Only the paths
    // are compared, which is enough because each file appears once and LeaseFile has no ordering.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (unreadable) std::sort(unreadable->begin(), unreadable->end());
    return out;
}

std::vector<ListedLease> list_lease_files(const std::filesystem::path& folder) {
    // A caller here cannot tell a folder that failed to list from an empty one; use
    // read_lease_folder where that difference matters.
    return read_lease_folder(folder).value_or(std::vector<ListedLease>{});
}

}  // namespace tarnwick::tasks
