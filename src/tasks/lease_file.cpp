#include "tasks/lease_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/json_strict.h"

namespace tarnwick::tasks {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 13> kLeaseKeys = {
    "leaseId", "taskId",   "runId", "ownerInstance", "takenAt",  "heartbeat", "deliveryKey",
    "base",    "worktree", "repo",  "expiresAt",     "specHash", "specRef"};

std::expected<SpecRef, std::string> spec_ref_from_json(const json& value) {
    if (!value.is_object()) return std::unexpected(app::stored_invalid_type(value, "struct SpecRef"));
    SpecRef ref;
    for (auto [key, out] : {std::pair<const char*, std::string*>{"repository", &ref.repository},
                            {"commit", &ref.commit},
                            {"path", &ref.path}}) {
        auto it = value.find(key);
        if (it == value.end()) return std::unexpected("missing field `" + std::string(key) + "`");
        if (!it->is_string())
            return std::unexpected("field `" + std::string(key) +
                                   "`: " + app::stored_invalid_type(*it, "a string"));
        *out = it->get<std::string>();
    }
    return ref;
}

// Every key may be given once, at any depth.
std::expected<json, std::string> parse_once(std::string_view text) {
    return app::parse_refusing_duplicates<json>(
        text, [](const app::KeyPlace&, std::string_view) { return true; }, app::kStoredFileLimits,
        "the lease");
}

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
    return out.dump(2, ' ', false, json::error_handler_t::replace);
}

std::expected<LeaseFile, std::string> lease_file_from_text(std::string_view text) {
    auto parsed = parse_once(text);
    if (!parsed) return std::unexpected(parsed.error());
    const json& value = *parsed;
    if (!value.is_object()) return std::unexpected(app::stored_invalid_type(value, "struct LeaseFile"));
    LeaseFile lease;
    std::array<std::string*, 10> texts = {
        &lease.lease_id,  &lease.task_id,      &lease.run_id, &lease.owner_instance, &lease.taken_at,
        &lease.heartbeat, &lease.delivery_key, &lease.base,   &lease.worktree,       &lease.repo};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string key(kLeaseKeys[i]);
        auto it = value.find(key);
        if (it == value.end()) {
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
        if (it == value.end() || it->is_null()) continue;
        if (!it->is_string())
            return std::unexpected("field `" + std::string(key) +
                                   "`: " + app::stored_invalid_type(*it, "a string"));
        *out = it->get<std::string>();
    }
    if (auto it = value.find("specRef"); it != value.end() && !it->is_null()) {
        auto ref = spec_ref_from_json(*it);
        if (!ref) return std::unexpected("field `specRef`: " + ref.error());
        lease.spec_ref = std::move(*ref);
    }
    return lease;
}

std::expected<std::optional<SpecRef>, std::string> optional_spec_ref_from_text(std::string_view text) {
    auto parsed = parse_once(text);
    if (!parsed) return std::unexpected(parsed.error());
    if (parsed->is_null()) return std::optional<SpecRef>{};
    auto ref = spec_ref_from_json(*parsed);
    if (!ref) return std::unexpected(ref.error());
    return std::optional<SpecRef>(std::move(*ref));
}

std::string lease_key(const std::filesystem::path& key_path) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(key_path, ec);
    std::string text = ec ? key_path.string() : canonical.string();
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

Result<std::optional<LeaseFile>> read_lease_file(const std::filesystem::path& folder,
                                                 const std::filesystem::path& key_path) {
    const auto file = folder / (lease_key(key_path) + ".json");
    std::error_code ec;
    auto text = read_file_text(file, ec);
    if (!text) {
        if (ec == std::errc::no_such_file_or_directory) return std::optional<LeaseFile>{};
        return std::unexpected(errors::io_error(ec.message()));
    }
    auto lease = lease_file_from_text(*text);
    if (!lease)
        return std::unexpected(
            errors::io_error("the lease at " + file.string() +
                             " cannot be read, so it is not safe to claim: " + lease.error()));
    return std::optional<LeaseFile>(std::move(*lease));
}

Result<void> write_lease_file(const std::filesystem::path& folder, const std::filesystem::path& key_path,
                              const LeaseFile& lease) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(errors::io_error(ec.message()));
    std::ofstream out(folder / (lease_key(key_path) + ".json"), std::ios::binary | std::ios::trunc);
    const std::string text = lease_file_text(lease);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out) out.close();
    if (!out) return std::unexpected(errors::io_error(std::strerror(errno)));
    return {};
}

Result<void> remove_lease_file(const std::filesystem::path& folder, const std::filesystem::path& key_path) {
    const auto file = folder / (lease_key(key_path) + ".json");
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return std::unexpected(
            errors::io_error("the lease at " + file.string() + " could not be removed: " + ec.message()));
    return {};
}

std::vector<std::pair<std::filesystem::path, LeaseFile>> list_lease_files(
    const std::filesystem::path& folder) {
    std::vector<std::pair<std::filesystem::path, LeaseFile>> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".json") continue;
        std::error_code read_ec;
        auto text = read_file_text(it->path(), read_ec);
        if (!text) continue;
        auto lease = lease_file_from_text(*text);
        if (!lease || lease->repo.empty()) continue;
        out.emplace_back(it->path(), std::move(*lease));
    }
    return out;
}

}  // namespace tarnwick::tasks
