// The lease file: a JSON mirror of one lease the worker holds on a task of the coordination server,
// so the worker finds the leases it (or an earlier run) took and the phone can list them. One file
// per lease key (16 lowercase hex digits of a path's FNV-1a hash) in a leases folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::tasks {

struct SpecRef {
    std::string repository;
    std::string commit;
    std::string path;
};

struct LeaseFile {
    std::string lease_id;
    std::string task_id;
    std::string run_id;
    std::string owner_instance;
    std::string taken_at;
    std::string heartbeat;
    std::string delivery_key;
    std::string base;
    std::string worktree;
    std::string repo;  // empty when the file had none
    std::optional<std::string> expires_at;
    std::optional<std::string> spec_hash;
    std::optional<SpecRef> spec_ref;
};

// The file's text: pretty, two-space indentation, the three optional keys only when present.
std::string lease_file_text(const LeaseFile& lease);
// Unknown keys ignored; a key twice, a missing required key or a wrong type is the reader's message.
std::expected<LeaseFile, std::string> lease_file_from_text(std::string_view text);
// Null gives none; anything else is read as a SpecRef.
std::expected<std::optional<SpecRef>, std::string> optional_spec_ref_from_text(std::string_view text);

// The key of a path: FNV-1a (64 bits) of its canonical form's lower-cased text (the path as given
// when it cannot be made canonical), as 16 lowercase hex digits.
std::string lease_key(const std::filesystem::path& key_path);

// None when the file is missing; ioError when it cannot be read or is no valid lease ("the lease at
// <path> cannot be read, so it is not safe to claim: <cause>").
Result<std::optional<LeaseFile>> read_lease_file(const std::filesystem::path& folder,
                                                 const std::filesystem::path& key_path);
// Written straight into the file (the folder created when missing).
Result<void> write_lease_file(const std::filesystem::path& folder, const std::filesystem::path& key_path,
                              const LeaseFile& lease);
// Removes the file; a missing one is no error, another failure names the path.
Result<void> remove_lease_file(const std::filesystem::path& folder, const std::filesystem::path& key_path);
// Every readable lease of the folder's `.json` files whose repo is not empty, with its file.
std::vector<std::pair<std::filesystem::path, LeaseFile>> list_lease_files(
    const std::filesystem::path& folder);

}  // namespace tarnwick::tasks
