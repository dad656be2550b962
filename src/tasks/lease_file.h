// The lease file: one lease a worker holds on a task run's worktree (the local work source) or
// repository (the coordination server's), so every instance sharing the data folder finds the leases
// taken and who holds them. One file per lease key (16 lowercase hex digits of a path's FNV-1a hash)
// in the worker folder `<data folder>/work`.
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
Result<LeaseFile> lease_file_from_text(std::string_view text);
// Null gives none; anything else is read as a SpecRef.
Result<std::optional<SpecRef>> optional_spec_ref_from_text(std::string_view text);

// FNV-1a (64 bits) of the bytes, as 16 lowercase hex digits: the digest of a document's text.
std::string text_digest(std::string_view bytes);
// The key of a path: text_digest of its canonical form's bytes (the path as given when it cannot be
// made canonical). The case is kept: on Linux /w/A and /w/a are two worktrees.
std::string lease_key(const std::filesystem::path& key_path);
// The key a Windows path text has there, where case does not tell files apart: its ASCII letters
// lower-cased before the digest.
std::string folded_lease_key(std::string_view path_text);
// <folder>/<lease_key>.json
std::filesystem::path lease_file_path(const std::filesystem::path& folder,
                                      const std::filesystem::path& key_path);

// None when the file is missing; ioError when it cannot be read or is no valid lease ("the lease at
// <path> cannot be read, so it is not safe to claim: <cause>").
Result<std::optional<LeaseFile>> read_lease_file(const std::filesystem::path& folder,
                                                 const std::filesystem::path& key_path);
// Written whole through a temporary file renamed over the lease (the folder created when missing).
Result<void> write_lease_file(const std::filesystem::path& folder, const std::filesystem::path& key_path,
                              const LeaseFile& lease);
// Removes the file; a missing one is no error, another failure names the path.
Result<void> remove_lease_file(const std::filesystem::path& folder, const std::filesystem::path& key_path);
using ListedLease = std::pair<std::filesystem::path, LeaseFile>;
// Every readable lease of the folder's `.json` files whose repo is not empty, with its file, sorted
// by path; files that do not read are skipped (and named, with the reader's words, in `unreadable`
// when given). A missing folder has none; ioError when the folder cannot be listed.
Result<std::vector<ListedLease>> read_lease_folder(
    const std::filesystem::path& folder,
    std::vector<std::pair<std::filesystem::path, std::string>>* unreadable = nullptr);
// The same with a folder that cannot be listed read as empty.
std::vector<ListedLease> list_lease_files(const std::filesystem::path& folder);

}  // namespace tarnwick::tasks
