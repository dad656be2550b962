#include "runconfig/migration.h"
#include "core/expected.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <set>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/json_limits.h"
#include "core/json_strict.h"
#include "core/record_reader.h"
#include "core/store.h"
#include "core/try.h"
#include "runconfig/files.h"
#include "runconfig/record.h"

namespace tarnwick::runconfig {
namespace {

using json = nlohmann::json;
using Fault = std::unexpected<std::string>;

Expected<std::string, std::string> text_member(const json& v) {
    if (!v.is_string()) return Fault(app::invalid_type(v, "a string"));
    return v.get<std::string>();
}

constexpr std::array<std::string_view, 3> kSpecMembers{"command", "args", "env"};
constexpr std::array<std::string_view, 3> kRepoMembers{"repo", "build", "run"};

Expected<CommandSpec, std::string> read_spec(const json& value) {
    const app::RecordReader in(value, app::RecordWords::fault_alone);
    CommandSpec spec;
    bool has_command = false;
    auto done = in.each(
        {.record = "CommandSpec", .names = kSpecMembers, .array_form = true, .shortest_array = 1},
        [&](std::size_t index, const json& member, const app::RecordPlace&) -> Expected<void, std::string> {
            if (index == 0) {
                auto text = text_member(member);
                if (!text) return Fault(text.error());
                spec.command = std::move(*text);
                has_command = true;
            } else if (index == 1) {
                auto args = app::ArgDecoder<std::vector<std::string>>::decode(member, {});
                if (!args) return Fault(args.error());
                spec.args = std::move(*args);
            } else {
                auto env =
                    app::ArgDecoder<std::optional<std::map<std::string, std::string, std::less<>>>>::decode(
                        member, {});
                if (!env) return Fault(env.error());
                if (*env) spec.env.emplace((*env)->begin(), (*env)->end());
            }
            return {};
        },
        [](const std::string&, const json&) {});
    if (!done) return Fault(done.error());
    if (!has_command) return Fault(std::string("missing field `command`"));
    return spec;
}

Expected<RepoCommands, std::string> read_repo(const json& value) {
    const app::RecordReader in(value, app::RecordWords::fault_alone);
    RepoCommands record;
    bool has_repo = false;
    auto done = in.each(
        {.record = "RepoCommands", .names = kRepoMembers, .array_form = true, .shortest_array = 1},
        [&](std::size_t index, const json& member, const app::RecordPlace&) -> Expected<void, std::string> {
            if (index == 0) {
                auto text = text_member(member);
                if (!text) return Fault(text.error());
                record.repo = std::move(*text);
                has_repo = true;
                return {};
            }
            auto& slot = index == 1 ? record.build : record.run;
            if (member.is_null()) {
                slot.reset();
                return {};
            }
            auto spec = read_spec(member);
            if (!spec) return Fault(spec.error());
            slot = std::move(*spec);
            return {};
        },
        [](const std::string&, const json&) {});
    if (!done) return Fault(done.error());
    if (!has_repo) return Fault(std::string("missing field `repo`"));
    return record;
}

bool same_repo(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// An advisory lock on the root folder while it lives: other listings, here or in another process
// of ours, wait for it.
class RootLock {
public:
    static Result<RootLock> take(const fs::path& root) {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(errors::io_error(
                root.string() + ": " + std::error_code(errno, std::generic_category()).message()));
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return std::unexpected(errors::io_error(
                root.string() + ": " + std::error_code(error, std::generic_category()).message()));
        }
        return RootLock(fd);
    }
    RootLock(RootLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;
    RootLock& operator=(RootLock&&) = delete;
    ~RootLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    explicit RootLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

struct Kept {
    std::string_view label;
    CommandSpec spec;
};

}  // namespace

Result<fs::path> commands_json_path() { return TRY(app::ui_state_dir()) / "commands.json"; }

Result<std::vector<RepoCommands>> read_commands_file(const fs::path& path) {
    auto bytes = app::read_stored_file(path);
    if (!bytes) {
        if (bytes.error() == std::errc::no_such_file_or_directory) return std::vector<RepoCommands>{};
        return std::unexpected(errors::io_error(bytes.error().message()));
    }
    auto refuse = [&](std::string reason) {
        return std::unexpected(errors::commands_unreadable(path.string(), std::move(reason)));
    };
    // A member named twice is refused, but in an `env` map (the member, or the third item of a
    // command given as an array), where the later value counts.
    auto unique = [](const app::KeyPlace& place, std::string_view) {
        const auto& at = place.path;
        if (!at.empty() && at.back() == "env") return false;
        return !(at.size() >= 2 && at.back() == "[]" &&
                 (at[at.size() - 2] == "build" || at[at.size() - 2] == "run"));
    };
    auto value = app::parse_refusing_duplicates<json>(*bytes, unique, app::kStoredFileLimits, path.string());
    if (!value) return refuse(value.error());
    if (!value->is_array()) return refuse(app::invalid_type(*value, "a sequence"));
    std::vector<RepoCommands> records;
    for (const auto& item : *value) {
        auto record = read_repo(item);
        if (!record) return refuse(record.error());
        records.push_back(std::move(*record));
    }
    return records;
}

Result<std::optional<CommandSpec>> stored_command_for(const fs::path& path, std::string_view repo,
                                                      StoredCommandKind kind) {
    auto records = TRY(read_commands_file(path));
    for (auto& record : records)
        if (same_repo(record.repo, repo))
            return kind == StoredCommandKind::build ? std::move(record.build) : std::move(record.run);
    return std::optional<CommandSpec>{};
}

Result<bool> migrate_commands_json(const fs::path& root, std::string_view repo, const fs::path& path) {
    if (TRY(read_commands_migrated(root))) return false;
    std::vector<Kept> kept;
    for (auto [kind, label] : {std::pair{StoredCommandKind::build, std::string_view("Build")},
                               std::pair{StoredCommandKind::run, std::string_view("Run")}}) {
        auto found = stored_command_for(path, repo, kind);
        if (!found) {
            app::log_error("run configurations: commands.json is not migrated for " + root.string() + ": " +
                           found.error().message());
            return false;
        }
        if (*found) kept.push_back({label, std::move(**found)});
    }
    if (kept.empty()) return false;

    // Two listings of one root at once must not both append: the second finds the mark set.
    auto lock = TRY(RootLock::take(root));
    if (TRY(read_commands_migrated(root))) return false;
    auto stored = TRY(load_stored_configs(root));
    std::set<std::string> names, ids;
    for (const auto& c : stored) {
        names.insert(c.name);
        ids.insert(c.id);
    }
    std::vector<RunConfig> configs;
    for (auto& [label, spec] : kept) {
        std::string name(label);
        if (names.contains(name)) name += " (commands.json)";
        std::string id = "user:" + slugify_id(name);
        if (ids.contains(id)) id += "-migrated";
        names.insert(name);
        ids.insert(id);
        RunConfig c;
        c.id = std::move(id);
        c.name = std::move(name);
        c.kind = "program";
        c.command = std::move(spec.command);
        c.args = std::move(spec.args);
        if (spec.env) c.env = std::move(*spec.env);
        c.root = root.string();
        c.options.local = true;
        configs.push_back(std::move(c));
    }
    TRY_VOID(append_migrated_configs(root, configs));
    return true;
}

}  // namespace tarnwick::runconfig
