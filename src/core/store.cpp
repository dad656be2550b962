#include "core/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/folders.h"
#include "core/json_strict.h"

namespace tarnwick::app {
namespace {

AppError file_error(const fs::path& file, std::string_view cause) {
    return errors::io_error(file.string() + ": " + std::string(cause));
}

std::error_code last_error() { return {errno, std::generic_category()}; }

std::atomic<std::uint64_t> save_sequence{0};

// One mutex per target file for the life of the process; the set of store files is small.
std::mutex& save_lock_for(const fs::path& file) {
    static std::mutex map_lock;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(file, ec), ec);
    if (ec) key = fs::absolute(file, ec).lexically_normal();
    std::lock_guard guard(map_lock);
    auto& slot = locks[key.string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

std::expected<void, std::error_code> write_whole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (written == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Writes, flushes and closes the temporary file, then renames it over the target.
std::expected<void, std::error_code> replace_through(const fs::path& temp, const fs::path& file,
                                                     std::string_view text, unsigned mode) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return std::unexpected(last_error());
    auto done = write_whole(fd, text);
    if (done && ::fsync(fd) != 0) done = std::unexpected(last_error());
    if (::close(fd) != 0 && done) done = std::unexpected(last_error());
    if (done && ::rename(temp.c_str(), file.c_str()) != 0) done = std::unexpected(last_error());
    if (!done) ::unlink(temp.c_str());
    return done;
}

}  // namespace

std::expected<std::string, std::error_code> read_file_bytes(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            auto ec = last_error();
            ::close(fd);
            return std::unexpected(ec);
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return out;
}

Result<std::string> read_text_file(const fs::path& file) {
    auto bytes = read_file_bytes(file);
    if (!bytes) return std::unexpected(file_error(file, bytes.error().message()));
    return std::move(*bytes);
}

Result<nlohmann::json> parse_json(std::string_view text, const fs::path& file, JsonReadOptions options) {
    DuplicateKeyWatch watch([](const KeyPlace&, std::string_view) { return true; });
    nlohmann::json value;
    try {
        value = options.refuse_duplicate_keys ? parse_watching_keys<nlohmann::json>(text, watch)
                                              : nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
        return std::unexpected(file_error(file, json_error_text(e.what())));
    }
    if (watch.duplicate())
        return std::unexpected(file_error(file, "duplicate key `" + *watch.duplicate() + "`"));
    return value;
}

Result<nlohmann::json> read_json_file(const fs::path& file, JsonReadOptions options) {
    auto text = read_file_bytes(file);
    if (!text) return std::unexpected(file_error(file, text.error().message()));
    return parse_json(*text, file, options);
}

fs::path store_temp_path(const fs::path& file, std::uint32_t pid, std::uint64_t sequence) {
    return file.parent_path() /
           ("." + file.filename().string() + ".tmp-" + std::to_string(pid) + "-" + std::to_string(sequence));
}

Result<void> save_text_atomic(const fs::path& file, std::string_view text, unsigned mode) {
    std::lock_guard serialised(save_lock_for(file));
    if (file.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec) return std::unexpected(file_error(file.parent_path(), ec.message()));
    }
    const fs::path temp =
        store_temp_path(file, static_cast<std::uint32_t>(::getpid()), save_sequence.fetch_add(1));
    if (auto done = replace_through(temp, file, text, mode); !done)
        return std::unexpected(file_error(file, done.error().message()));
    return {};
}

Result<void> save_json_atomic(const fs::path& file, const nlohmann::ordered_json& value, unsigned mode) {
    return save_text_atomic(file, value.dump(2), mode);
}

Result<fs::path> store_file(const fs::path& folder, std::string_view id, std::string_view extension) {
    // An embedded NUL would cut the name short at the system call and name another file.
    if (!is_single_component(id) || id.find('\0') != std::string_view::npos)
        return std::unexpected(errors::io_error("'" + std::string(id) + "' cannot name a file in " +
                                                folder.string() + ": it is not a single path component"));
    return folder / (std::string(id) + std::string(extension));
}

namespace detail {

std::string json_type_name(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "an integer";
        case nlohmann::json::value_t::number_float:
            return "a floating point number";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::object:
            return "an object";
        default:
            return "an unexpected value";
    }
}

AppError field_error(const fs::path& file, std::string_view name, std::string_view problem) {
    return file_error(file, "field `" + std::string(name) + "`: " + std::string(problem));
}

}  // namespace detail

Result<JsonObjectReader> JsonObjectReader::of(const nlohmann::json& value, const fs::path& file) {
    if (!value.is_object())
        return std::unexpected(
            file_error(file, "invalid type: " + detail::json_type_name(value) + ", expected an object"));
    return JsonObjectReader(value, file);
}

}  // namespace tarnwick::app
