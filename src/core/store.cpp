#include "core/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/folders.h"
#include "core/json_strict.h"
#include "core/try.h"

namespace tarnwick::app {
namespace {

AppError file_error(const fs::path& file, std::string_view cause) {
    return errors::io_error(file.string() + ": " + std::string(cause));
}

std::error_code last_error() { return {errno, std::generic_category()}; }

std::atomic<std::uint64_t> save_sequence{0};

// How a refused save names what it was given.
std::string new_content_of(const fs::path& file) { return "the new content of " + file.string(); }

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

// Reads at most `wanted` bytes.
std::expected<std::string, std::error_code> read_bytes(const fs::path& file, std::size_t wanted) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    std::string out;
    char buffer[65536];
    while (out.size() < wanted) {
        ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, wanted - out.size()));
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

}  // namespace

std::error_code stored_file_too_large() {
    class Category final : public std::error_category {
    public:
        const char* name() const noexcept override { return "tarnwick.store"; }
        std::string message(int) const override {
            return "the file is larger than " + std::to_string(kStoredFileLimits.max_bytes) +
                   " bytes, the most this application reads for a stored file";
        }
    };
    static const Category category;
    return {1, category};
}

std::expected<std::string, std::error_code> read_file_bytes(const fs::path& file) {
    return read_bytes(file, std::numeric_limits<std::size_t>::max());
}

std::expected<std::string, std::error_code> read_stored_file(const fs::path& file) {
    auto bytes = read_bytes(file, kStoredFileLimits.max_bytes + 1);
    if (bytes && bytes->size() > kStoredFileLimits.max_bytes) return std::unexpected(stored_file_too_large());
    return bytes;
}

Result<std::string> read_text_file(const fs::path& file) {
    auto bytes = read_file_bytes(file);
    if (!bytes) return std::unexpected(file_error(file, bytes.error().message()));
    return std::move(*bytes);
}

Result<nlohmann::json> parse_json(std::string_view text, const fs::path& file, JsonReadOptions options) {
    DuplicateKeyWatch watch([](const KeyPlace&, std::string_view) { return true; });
    auto value = options.refuse_duplicate_keys
                     ? parse_watching_keys<nlohmann::json>(text, watch, kStoredFileLimits, file.string())
                     : parse_json_bounded<nlohmann::json>(text, kStoredFileLimits, file.string());
    if (!value && value.error().limit) return std::unexpected(std::move(*value.error().limit));
    if (!value) return std::unexpected(file_error(file, value.error().text));
    if (watch.duplicate())
        return std::unexpected(file_error(file, "duplicate key `" + *watch.duplicate() + "`"));
    return std::move(*value);
}

Result<nlohmann::json> read_json_file(const fs::path& file, JsonReadOptions options) {
    auto text = read_stored_file(file);
    if (!text && text.error() == stored_file_too_large())
        return std::unexpected(errors::json_too_large(file.string(), kStoredFileLimits.max_bytes));
    if (!text) return std::unexpected(file_error(file, text.error().message()));
    return parse_json(*text, file, options);
}

fs::path store_temp_path(const fs::path& file, std::uint32_t pid, std::uint64_t sequence) {
    return file.parent_path() /
           ("." + file.filename().string() + ".tmp-" + std::to_string(pid) + "-" + std::to_string(sequence));
}

Result<void> save_text_atomic(const fs::path& file, std::string_view text, unsigned mode) {
    if (text.size() > kStoredFileLimits.max_bytes)
        return std::unexpected(errors::json_too_large(new_content_of(file), kStoredFileLimits.max_bytes));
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

Result<std::string> stored_json_text(const fs::path& file, const nlohmann::ordered_json& value) {
    return dump_json_bounded(value, 2, kStoredFileLimits, new_content_of(file));
}

Result<void> save_json_atomic(const fs::path& file, const nlohmann::ordered_json& value, unsigned mode) {
    auto text = TRY(stored_json_text(file, value));
    return save_text_atomic(file, text, mode);
}

Result<fs::path> store_file(const fs::path& folder, std::string_view id, std::string_view extension) {
    // An embedded NUL would cut the name short at the system call and name another file.
    if (!is_single_component(id) || id.find('\0') != std::string_view::npos)
        return std::unexpected(errors::io_error("'" + std::string(id) + "' cannot name a file in " +
                                                folder.string() + ": it is not a single path component"));
    return folder / (std::string(id) + std::string(extension));
}

Result<RecordReader> stored_record(const nlohmann::json& value, const fs::path& file) {
    if (!value.is_object())
        return std::unexpected(file_error(file, stored_invalid_type(value, "an object")));
    return RecordReader(value, RecordWords::stored_file, file.string());
}

}  // namespace tarnwick::app
