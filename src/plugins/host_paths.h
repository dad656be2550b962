// The files a plugin reaches through its host functions: paths opened beneath their root with
// openat2 (so neither "..", an absolute path nor a link, even one swapped in mid-call, leads out),
// small text reads, sorted listings and the private store's writes and removals under its cap.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/process.h"
#include "plugins/data_store.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kPluginTextFileMaxBytes = 16u << 20;
inline constexpr std::uint64_t kPluginImageMaxBytes = 8u << 20;

// An open file or folder beneath a root, and the path it has there (the root's canonical form
// joined with the names it was reached by, links resolved).
struct OpenedBeneath {
    platform::UniqueFd fd;
    fs::path path;
};

// "empty path", "project root unavailable: …", "<path>: no such file" or "<path>: access outside
// the project root is not allowed" (the same texts whatever the root). An absolute path counts when
// it lies in the root's canonical form.
Result<OpenedBeneath> open_under_root(const fs::path& root, std::string_view path);
// `path` (absolute) relative to `root`, `/`-separated, when it lies below it (links resolved on
// both sides); none otherwise.
std::optional<std::string> relative_to_root(const fs::path& root, const fs::path& path);

// A regular file of at most `max_bytes`: "<path>: not a file", "<path>: file is larger than 16 MiB"
// (with the limit in MiB), "<path>: not valid UTF-8 text", or the system's text.
Result<std::string> read_small_text_file(const OpenedBeneath& file,
                                         std::uint64_t max_bytes = kPluginTextFileMaxBytes);
// As above for bytes, "<path>: larger than N MiB" past the limit.
Result<std::string> read_small_file_bytes(const OpenedBeneath& file, std::uint64_t max_bytes,
                                          std::string_view shown_path);

// The names of an open folder, folders with "/" appended, sorted by their bytes.
Result<std::vector<std::string>> list_opened_folder(const OpenedBeneath& folder);
// "" or "." lists the root itself (`unavailable` names its failure); another path is opened beneath.
Result<std::vector<std::string>> list_under_root(const fs::path& root, std::string_view path,
                                                 std::string_view unavailable);

Result<std::vector<std::string>> store_list(PluginDataStore& store, std::string_view path);
Result<std::string> store_read_bytes(PluginDataStore& store, std::string_view path, std::uint64_t max_bytes);
// Plain names only; the cap is checked before anything is written ("the store is full (cap N MB):
// nothing was written"). A replacement goes to a temporary file renamed in place; an append that
// fails is cut back to the file's old length, so no half write stays.
Result<void> store_write(PluginDataStore& store, std::string_view path, std::string_view bytes, bool append);
// A file, or a folder with everything in it; "the root of the store cannot be removed".
Result<void> store_remove(PluginDataStore& store, std::string_view path);
std::uint64_t store_used_bytes(PluginDataStore& store);

}  // namespace tarnwick::plugins
