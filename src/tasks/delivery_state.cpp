#include "tasks/delivery_state.h"
#include "core/expected.h"

#include <cerrno>

#include "core/error_log.h"
#include "core/json_strict.h"
#include "core/store.h"

namespace tarnwick::tasks {

namespace {

using nlohmann::json;

std::string wrong(const json& value, std::string_view key, std::string_view expected) {
    return "field `" + std::string(key) + "`: invalid type: " + app::stored_type_name(value) + ", expected " +
           std::string(expected);
}

Expected<StoredThread, std::string> thread_from_json(const json& value, const std::string& id) {
    if (!value.is_object()) return std::unexpected(wrong(value, "threads." + id, "struct StoredThread"));
    StoredThread thread;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() == "listening") {
            if (!it->is_boolean()) return std::unexpected(wrong(*it, "listening", "a boolean"));
            thread.listening = it->get<bool>();
        } else if (it.key() == "watermark") {
            // Negative numbers and fractions are refused: only a whole number that fits in 64 bits.
            if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0))
                return std::unexpected(wrong(*it, "watermark", "u64"));
            thread.watermark = it->get<std::uint64_t>();
        } else if (it.key() == "ownTasks") {
            if (!it->is_array()) return std::unexpected(wrong(*it, "ownTasks", "a sequence"));
            for (const auto& id : *it) {
                if (!id.is_number_unsigned()) return std::unexpected(wrong(id, "ownTasks", "u64"));
                thread.own.insert(id.get<std::uint64_t>());
            }
        } else {
            thread.other[it.key()] = it.value();
        }
    }
    return thread;
}

bool known_once(const app::KeyPlace& place, std::string_view key) {
    if (place.path.empty()) return key == "enabled" || key == "threads";
    if (place.path.size() == 2 && place.path[0] == "threads" && place.path[1] != "[]")
        return key == "listening" || key == "watermark" || key == "ownTasks";
    return false;
}

}  // namespace

static Expected<Stored, std::string> stored_from_json_text_text(std::string_view text) {
    auto parsed =
        app::parse_refusing_duplicates<json>(text, known_once, app::kStoredFileLimits, "the record");
    if (!parsed) return std::unexpected(parsed.error());
    const json& value = *parsed;
    if (!value.is_object()) return std::unexpected(app::stored_invalid_type(value, "struct Stored"));
    Stored stored;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() == "enabled") {
            if (!it->is_boolean()) return std::unexpected(wrong(*it, "enabled", "a boolean"));
            stored.enabled = it->get<bool>();
        } else if (it.key() == "threads") {
            if (!it->is_object()) return std::unexpected(wrong(*it, "threads", "a map"));
            for (auto thread = it->begin(); thread != it->end(); ++thread) {
                auto read = thread_from_json(thread.value(), thread.key());
                if (!read) return std::unexpected(read.error());
                stored.threads[thread.key()] = std::move(*read);
            }
        } else {
            stored.other[it.key()] = it.value();
        }
    }
    return stored;
}

Result<Stored> stored_from_json_text(std::string_view text) {
    auto read = stored_from_json_text_text(text);
    if (!read) return std::unexpected(errors::task_record_unreadable(std::move(read).error()));
    return std::move(*read);
}

Stored load_delivery_state_at_start(const std::filesystem::path& file) {
    auto bytes = app::read_stored_file(file);
    if (!bytes && bytes.error() == std::errc::no_such_file_or_directory) return {};
    Result<Stored> read = bytes ? stored_from_json_text(*bytes)
                                : std::unexpected(errors::task_record_unreadable(bytes.error().message()));
    if (!read) {
        app::log_error("[delivery] " + file.string() +
                       " no se puede leer; se arranca sin ninguna escucha: " + read.error().message());
        return {};
    }
    return std::move(*read);
}

}  // namespace tarnwick::tasks
