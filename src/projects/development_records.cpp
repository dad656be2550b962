/*
 * Loads and saves one JSON record per id; reading turns a failed step into none, while writing
 * passes the error back to the caller.
 */
#include "projects/development_records.h"

#include "core/store.h"
#include "core/try.h"

namespace tarnwick::projects {

std::optional<nlohmann::ordered_json> read_development(const fs::path& folder, std::string_view id) {
    auto file = app::store_file(folder, id, ".json");
    if (!file) return std::nullopt;
    auto bytes = app::read_stored_file(*file);
    if (!bytes) return std::nullopt;
    auto parsed =
        app::parse_json_bounded<nlohmann::ordered_json>(*bytes, app::kStoredFileLimits, file->string());
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto& record = *parsed;
    // Only the presence of a text id is checked; it is not compared with the id asked for.
    auto record_id = record.find("id");
    if (record_id == record.end() || !record_id->is_string()) return std::nullopt;
    // A reference into parsed, so without the move the return would copy the whole object.
    return std::move(record);
}

Result<void> write_development(const fs::path& folder, std::string_view id,
                               const nlohmann::ordered_json& record) {
    auto file = app::store_file(folder, id, ".json");
    if (!file) return std::unexpected(file.error());
    std::string text;
    // By default nlohmann throws when it dumps text that is not valid UTF-8; the catch returns an
    // io error before the save is reached.
    try {
        text = TRY(app::stored_json_text(*file, record));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(
            errors::io_error(std::string("could not serialise the development: ") + e.what()));
    }
    return app::save_text_atomic(*file, text);
}

}  // namespace tarnwick::projects
