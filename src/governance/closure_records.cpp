/*
 * Turns a finished close into JSON and saves it under a name not yet taken in the closures folder.
 * The path and the writing are separate steps: closure_record_path only computes where the record
 * goes, and write_closure_record later encodes the record through to_json and saves it at the path
 * it is given.
 */
#include "governance/closure_records.h"

#include <algorithm>

#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"

namespace tarnwick::governance {

namespace {

using nlohmann::ordered_json;

ordered_json text_or_null(const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

}  // namespace

ordered_json to_json(const ClosureRecord& record) {
    ordered_json validations = ordered_json::array();
    for (const auto& v : record.validations)
        validations.push_back(
            {{"step", v.step}, {"code", v.code ? ordered_json(*v.code) : ordered_json(nullptr)}});
    return {{"threadId", record.thread_id},
            {"taskId", record.task_id},
            {"root", record.root},
            {"branch", record.branch},
            {"commit", text_or_null(record.commit)},
            {"proposal", record.proposal},
            {"engine", {{"path", record.engine_path}, {"version", text_or_null(record.engine_version)}}},
            {"validations", std::move(validations)},
            {"at", record.at},
            {"done", text_or_null(record.done)}};
}

Result<fs::path> closure_record_path(std::string_view thread_id, std::string_view task_id) {
    const fs::path closures = TRY(app::ui_state_dir()) / "closures";
    const fs::path first =
        TRY(app::store_file(TRY(app::store_file(closures, thread_id, "")), task_id, ".json"));
    std::error_code ec;
    // symlink_status looks at the entry itself, so even a link that points nowhere counts as taken
    // and the stamped name is used.
    if (!fs::exists(fs::symlink_status(first, ec))) return first;
    std::string stamp = app::current_utc_stamp();
    // Windows does not accept ':' in a file name, so a time such as 12:30:05 becomes 12-30-05.
    std::ranges::replace(stamp, ':', '-');
    return first.parent_path() / (std::string(task_id) + "." + stamp + ".json");
}

Result<void> write_closure_record(const fs::path& path, const ClosureRecord& record) {
    std::string text;
    // nlohmann throws when it serialises text that is not valid UTF-8, which a path or branch name
    // can hold. Catching it here keeps the promise that failures come back as a Result.
    try {
        text = TRY(app::stored_json_text(path, to_json(record)));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(
            errors::io_error(std::string("the closure record could not be encoded: ") + e.what()));
    }
    return app::save_text_atomic(path, text);
}

}  // namespace tarnwick::governance
