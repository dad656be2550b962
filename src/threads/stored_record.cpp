/*
 * Reads, deletes and updates single record files by id. A rename or an added root starts from the
 * registry's copy, whose work state may differ from the file's; carry_thread_work_state compares
 * the two and writes the file again only when they differ.
 */
#include "threads/stored_record.h"

#include "core/error_log.h"
#include "core/store.h"
#include "threads/record_folder.h"

namespace tarnwick::threads {
namespace {

const ordered_json* kept_state(const ThreadRecord& record) {
    auto it = record.unknown.find("state");
    // The pointer leads into `record.unknown` and holds only while that record lives unchanged.
    return it == record.unknown.end() ? nullptr : &it->second;
}

bool same_work_state(const ThreadRecord& stored, const ThreadRecord& updated) {
    const ordered_json* a = kept_state(stored);
    const ordered_json* b = kept_state(updated);
    const bool same_kept = (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && *a == *b);
    // One-sided for startedAt: stored set and updated empty is a difference, but updated set and
    // stored empty is not, nor are two different stamps.
    return stored.state == updated.state && same_kept && (updated.started_at || !stored.started_at);
}

}  // namespace

std::optional<ThreadRecord> read_thread_record(const fs::path& threads_folder, std::string_view id) {
    auto file = app::store_file(threads_folder, id, ".json");
    if (!file) return std::nullopt;
    auto text = detail::read_utf8_file(*file);
    if (!text) return std::nullopt;
    auto record = parse_thread_record(*text);
    if (!record) return std::nullopt;
    return std::move(*record);
}

Result<void> remove_record_file(const fs::path& threads_folder, std::string_view id) {
    auto file = app::store_file(threads_folder, id, ".json");
    if (!file) return std::unexpected(file.error());
    std::error_code ec;
    fs::remove(*file, ec);
    // The error_code overload reports failures without throwing, and a file already gone lets a
    // repeated deletion succeed.
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(app_error_from_io(ec));
    return {};
}

ThreadRecord carry_thread_work_state(const fs::path& threads_folder,
                                     const std::optional<ThreadRecord>& stored, ThreadRecord updated) {
    if (!stored || same_work_state(*stored, updated)) return updated;
    set_thread_state(updated, stored->state);
    if (const ordered_json* kept = kept_state(*stored)) updated.unknown["state"] = *kept;
    // Only a gap is filled; a stamp that `updated` already has stays.
    if (!updated.started_at) updated.started_at = stored->started_at;
    if (auto written = write_thread_record(threads_folder, updated.id, updated); !written)
        app::log_error("[state] '" + updated.id +
                       "' kept the name it was given and lost its work state: " + written.error().message());
    return updated;
}

}  // namespace tarnwick::threads
