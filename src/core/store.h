// The layer every JSON store stands on: strict reading, whole-file saving, and file names from ids.
//
// Saving writes the new content to a temporary file beside the target, flushes it to disk and
// renames it over the target, so a reader sees the old file or the new one, never a mix.
//
// Why the temporary name carries a process-wide sequence number beside the process id: a name made
// from the process id alone is the same for every save of one file in one process. Two saves running
// at once would then share it: one finds it taken and fails, or (opened without O_EXCL) truncates
// the other's half-written file, which the other then renames into place or deletes. A sequence
// number makes every write's name its own. Saves of one target within the process are also
// serialised, so the last rename is the last save made; other processes differ by process id.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json_limits.h"

namespace tarnwick::app {

namespace fs = std::filesystem;

struct JsonReadOptions {
    // Refuse an object that names one member twice (nlohmann would keep the last silently).
    bool refuse_duplicate_keys = false;
};

// The whole file as text; a failure is ioError naming the file and the cause.
Result<std::string> read_text_file(const fs::path& file);
// The whole file as bytes, or the operating system's failure (so a caller can tell "absent" apart).
std::expected<std::string, std::error_code> read_file_bytes(const fs::path& file);
// A store's file, as read_file_bytes reads it. A file over the stored-file limit is refused, read no
// further than the limit, with stored_file_too_large(); its message names the limit.
std::expected<std::string, std::error_code> read_stored_file(const fs::path& file);
std::error_code stored_file_too_large();

// Parses JSON text read from `file` (named in the error) within the stored-file limits: a passed
// limit is jsonTooLarge or jsonTooDeep, a fault of the text ioError.
Result<nlohmann::json> parse_json(std::string_view text, const fs::path& file, JsonReadOptions options = {});
Result<nlohmann::json> read_json_file(const fs::path& file, JsonReadOptions options = {});

// Replaces `file` with `text`, creating its folder. `mode` is the new file's permission bits
// (before the umask); stores holding secrets pass 0600. Text over the stored-file limit is refused
// with jsonTooLarge before anything is touched.
Result<void> save_text_atomic(const fs::path& file, std::string_view text, unsigned mode = 0666);
// Pretty JSON, 2-space indent, members in the value's own order. A value over the stored-file
// limits (nesting or text size) is refused with jsonTooDeep or jsonTooLarge before anything is
// touched.
Result<void> save_json_atomic(const fs::path& file, const nlohmann::ordered_json& value,
                              unsigned mode = 0666);
// The pretty text a store writes for `value` (2-space indent), within the stored-file limits; the
// errors name `file`. Throws what nlohmann's dump throws (text that is not UTF-8).
Result<std::string> stored_json_text(const fs::path& file, const nlohmann::ordered_json& value);

// The temporary file one save uses: "." + name + ".tmp-" + pid + "-" + sequence, beside the file.
fs::path store_temp_path(const fs::path& file, std::uint32_t pid, std::uint64_t sequence);

// folder/<id><extension> when `id` (from outside) is one plain path component; else an error, so
// no id can name a file outside the folder.
Result<fs::path> store_file(const fs::path& folder, std::string_view id, std::string_view extension);

// ---- Reading members by their exact names, with their types checked --------------------------

namespace detail {
std::string json_type_name(const nlohmann::json& value);
AppError field_error(const fs::path& file, std::string_view name, std::string_view problem);

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// The value as T, or what is wrong with it.
template <class T>
std::expected<T, std::string> json_as(const nlohmann::json& value) {
    auto wrong = [&](std::string_view expected) {
        return std::unexpected("invalid type: " + json_type_name(value) + ", expected " +
                               std::string(expected));
    };
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return wrong("a string");
        return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return wrong("a boolean");
        return value.get<bool>();
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number()) return wrong("a number");
        return value.get<T>();
    } else if constexpr (std::is_integral_v<T>) {
        if (!value.is_number_integer()) return wrong("an integer");
        if (value.is_number_unsigned()) {
            auto v = value.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return std::unexpected("integer " + std::to_string(v) + " is out of range");
            return static_cast<T>(v);
        }
        auto v = value.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 &&
             static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return std::unexpected("integer " + std::to_string(v) + " is out of range");
        return static_cast<T>(v);
    } else if constexpr (is_vector<T>::value) {
        if (!value.is_array()) return wrong("an array");
        T out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto item = json_as<typename T::value_type>(value[i]);
            if (!item) return std::unexpected("item " + std::to_string(i) + ": " + item.error());
            out.push_back(std::move(*item));
        }
        return out;
    } else {
        static_assert(sizeof(T) == 0, "no JSON reading for this type");
    }
}
}  // namespace detail

// One JSON object of `file`, read member by member.
class JsonObjectReader {
public:
    // Fails unless `value` is an object. The reader refers to `value`, which must outlive it.
    static Result<JsonObjectReader> of(const nlohmann::json& value, const fs::path& file);

    bool has(std::string_view name) const { return object_->contains(name); }

    // The member `name`; missing or of the wrong type is an error.
    template <class T>
    Result<T> required(std::string_view name) const {
        auto it = object_->find(name);
        if (it == object_->end()) return std::unexpected(detail::field_error(file_, name, "missing"));
        return convert<T>(*it, name);
    }

    // The member `name`, or nothing when it is absent or null; another wrong type is an error.
    template <class T>
    Result<std::optional<T>> optional(std::string_view name) const {
        auto it = object_->find(name);
        if (it == object_->end() || it->is_null()) return std::optional<T>{};
        auto value = convert<T>(*it, name);
        if (!value) return std::unexpected(value.error());
        return std::optional<T>(std::move(*value));
    }

private:
    JsonObjectReader(const nlohmann::json& object, fs::path file)
        : object_(&object), file_(std::move(file)) {}

    template <class T>
    Result<T> convert(const nlohmann::json& value, std::string_view name) const {
        auto converted = detail::json_as<T>(value);
        if (!converted) return std::unexpected(detail::field_error(file_, name, converted.error()));
        return std::move(*converted);
    }

    const nlohmann::json* object_;
    fs::path file_;
};

}  // namespace tarnwick::app
