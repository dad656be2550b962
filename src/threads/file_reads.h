// Reading a thread's files without opening them as documents: one folder's entries (the composer's
// "@" list), a byte range (the task document reader) and an image as a data URL (attachment
// previews). Every path is confined to the thread's roots before anything is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/error.h"
#include "threads/source.h"

namespace tarnwick::threads {

inline constexpr std::uint64_t kRangeCap = 1'048'576;
inline constexpr std::uint64_t kPreviewLimit = 67'108'864;
// A folder listing stops here, so a huge folder cannot make one answer unbounded; a `node_modules`
// of 50,000 entries is still listed whole.
inline constexpr std::size_t kListLimit = 100'000;

struct FileEntry {
    std::string path;  // relative to the root, "/" between names
    std::string name;
    bool is_dir = false;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified_ms;
    bool symlink = false;
};
nlohmann::ordered_json to_json(const FileEntry& entry);

struct FileRange {
    std::uint64_t offset = 0;
    std::string data;  // base64
    std::uint64_t total = 0;
};
nlohmann::ordered_json to_json(const FileRange& range);

// RFC 4648 with padding, on one line.
using app::base64_encode;

// The file `path` (relative: plain names and ".") under `root`, which must be one of the thread's
// roots or lie inside one; the result stays inside the root once links are resolved.
Result<std::filesystem::path> confine_to_thread(const ThreadRecord& thread, std::string_view root,
                                                std::string_view path);

// One folder under a root of a registered thread (of `thread_id` when given), folders first, then
// by name; at most kListLimit entries. Without `thread_id`, a root no thread has is listed when it
// lies in one of `own_folders` (the open projects' own folders, read before any thread works there).
Result<std::vector<FileEntry>> list_thread_folder(const ThreadSource& threads,
                                                  const std::optional<std::string>& thread_id,
                                                  std::string_view root, std::string_view path,
                                                  const std::vector<std::filesystem::path>& own_folders);

// At most kRangeCap bytes from `offset` (lowered to the size).
Result<FileRange> read_thread_range(const ThreadSource& threads, std::string_view thread_id,
                                    std::string_view root, std::string_view path, std::uint64_t offset,
                                    std::uint32_t len);

// "data:{mime};base64,…" of an image file of at most kPreviewLimit bytes.
Result<std::string> read_thread_data_url(const ThreadSource& threads, std::string_view thread_id,
                                         std::string_view root, std::string_view path);

}  // namespace tarnwick::threads
