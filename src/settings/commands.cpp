/*
 * Fans a settings change out to weakly held listeners, takes single sections out of effective
 * settings, and reads one small text file under the home folder. The section readers report no
 * failure: a part that is absent or does not fit leaves default values standing. The home read
 * keeps a strict order: the path as written is checked first, then links are resolved, then the
 * resolved place is checked, and only then is the file examined and read. So a link is judged by
 * where it leads. The mutex guards the listener list alone and is not held while listeners run.
 */
#include "settings/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>

#include "core/shared_ops.h"
#include "core/utf8.h"

namespace tarnwick::editor::settings {

// ---- Listeners ----

namespace {

class FunctionListener final : public SettingsListener {
public:
    explicit FunctionListener(SettingsChanged changed) : changed_(std::move(changed)) {}
    void settings_changed(SettingsScope scope, std::string_view key,
                          const std::optional<fs::path>& root) override {
        // Calling an empty std::function throws, so a listener made from one does nothing instead.
        if (changed_) changed_(scope, key, root);
    }

private:
    SettingsChanged changed_;
};

}  // namespace

// The caller must store the result: subscribe keeps only a weak pointer, so a dropped result is a
// listener that never hears anything.
std::shared_ptr<SettingsListener> settings_listener(SettingsChanged changed) {
    return std::make_shared<FunctionListener>(std::move(changed));
}

void SettingsListeners::subscribe(ListenerRole role, const std::shared_ptr<SettingsListener>& listener) {
    std::lock_guard lock(mutex_);
    // Expired entries are erased here and merely skipped in notify. A listener subscribed twice
    // keeps two entries and is called twice.
    std::erase_if(entries_, [](const Entry& entry) { return entry.listener.expired(); });
    entries_.push_back({role, listener});
}

void SettingsListeners::notify(SettingsScope scope, std::string_view key,
                               const std::optional<fs::path>& root) {
    // Strong pointers keep the listeners alive through the calls, even if an owner lets go
    // meanwhile. Calling from this copy also lets a listener subscribe from inside its callback
    // without locking the mutex twice; the newcomer hears the next change.
    std::vector<std::pair<ListenerRole, std::shared_ptr<SettingsListener>>> alive;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (auto listener = entry.listener.lock()) alive.emplace_back(entry.role, std::move(listener));
        }
    }
    // Stability keeps subscription order within a role: file_defaults, local_history A,
    // local_history B becomes A, B, file_defaults.
    std::ranges::stable_sort(alive, {}, [](const auto& entry) { return entry.first; });
    for (const auto& [role, listener] : alive) listener->settings_changed(scope, key, root);
}

// ---- Readers ----

namespace {

// The pointer leads into `object`, so it holds only while that value lives unchanged. A non-object
// gives null just as a missing key does.
const Json* member(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::uint64_t> non_negative_integer(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    return std::nullopt;
}

}  // namespace

LocalHistoryLimits local_history_limits(const Json& settings) {
    LocalHistoryLimits limits;
    const Json* files = member(settings, "files");
    if (!files) return limits;
    // A day count above 4294967295 is ignored, not clamped, and the default stays; 0 is accepted.
    if (auto days = non_negative_integer(member(*files, "localHistoryDays"));
        days && *days <= std::numeric_limits<std::uint32_t>::max())
        limits.days = static_cast<std::uint32_t>(*days);
    if (auto mebibytes = non_negative_integer(member(*files, "localHistoryMaxMb"))) {
        constexpr std::uint64_t kMiB = 1u << 20;
        constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
        // Dividing first avoids the overflow: 17592186044415 MiB still fits in 64 bits, one more
        // saturates.
        limits.max_bytes = *mebibytes > kMost / kMiB ? kMost : *mebibytes * kMiB;
    }
    return limits;
}

SpellingSettings spelling_words(const SettingsView& view) {
    const Json* spelling = member(view.settings, "spelling");
    if (!spelling) return {};
    auto read = deserialize_spelling_settings(*spelling);
    return read ? std::move(*read) : SpellingSettings{};
}

FileTypeTable file_type_table(const SettingsView& view, const fs::path& root) {
    FileSettings files = default_file_settings();
    if (const Json* section = member(view.settings, "files")) {
        if (auto read = deserialize_file_settings(*section)) files = std::move(*read);
    }
    FileTypeTable table;
    for (const auto& [key, language] : files.file_type_overrides) {
        std::string id = app::trimmed(language);
        if (id.empty()) continue;
        const fs::path place(key);
        // With root /work/app, the key "src/a.inc" becomes /work/app/src/a.inc. Keys that give the
        // same text share one entry, and the last one visited wins.
        table.overrides[path_text(place.is_absolute() ? place : root / place)] = std::move(id);
    }
    table.file_types = std::move(files.file_types);
    return table;
}

// ---- Home-folder read ----

namespace {

// Places under home that hold keys or credentials.
constexpr std::array<std::string_view, 5> kPrivateFolders{".ssh", ".gnupg", ".aws", ".docker", ".kube"};
constexpr std::array<std::string_view, 3> kPrivateNames{".git-credentials", ".netrc", ".pgpass"};

AppError outside(std::string_view path, const fs::path& home) {
    return errors::path_outside_root(std::string(path), path_text(home));
}

// The components of `path` after those of `base`, when `base` leads it.
std::optional<fs::path> below(const fs::path& path, const fs::path& base) {
    // Compares whole components, so /home/ann does not lead /home/annex/x. Equal paths give an
    // empty rest, not nullopt.
    auto [base_end, path_at] = std::ranges::mismatch(base, path);
    if (base_end != base.end()) return std::nullopt;
    fs::path rest;
    for (; path_at != path.end(); ++path_at) rest /= *path_at;
    return rest;
}

bool private_place(const fs::path& relative) {
    std::vector<std::string> parts;
    for (const auto& part : relative) parts.push_back(part.string());
    // Home itself has no parts, and front() and back() below need at least one.
    if (parts.empty()) return false;
    if (std::ranges::find(kPrivateFolders, parts.front()) != kPrivateFolders.end()) return true;
    if (parts.size() >= 2 && parts[0] == ".config" && parts[1] == "gh") return true;
    return std::ranges::find(kPrivateNames, parts.back()) != kPrivateNames.end();
}

}  // namespace

Result<std::optional<std::string>> read_home_file(const fs::path& home, std::string_view path) {
    fs::path part;
    if (path.starts_with("~/")) {
        part = fs::path(std::string(path.substr(2)));
    } else {
        std::string slashed(path);
        std::ranges::replace(slashed, '\\', '/');
        auto rest = fs::path(slashed).is_absolute() ? below(fs::path(slashed), home) : std::nullopt;
        if (!rest) return std::unexpected(outside(path, home));
        part = *rest;
    }
    fs::path joined = home;
    for (const auto& component : part) {
        if (component == ".") continue;
        // In "~//etc/x" the rest starts at the root, and appending that would replace home
        // altogether. A ".." is refused, not folded.
        if (component == ".." || component.has_root_directory() || component.has_root_name())
            return std::unexpected(outside(path_text(part), home));
        if (!component.empty()) joined /= component;
    }
    if (part.is_absolute()) return std::unexpected(outside(path_text(part), home));

    std::error_code ec;
    const fs::path real = fs::canonical(joined, ec);
    if (ec) return std::optional<std::string>{};  // nothing there, or a dangling link
    const fs::path real_home = fs::weakly_canonical(home, ec);
    // Home may itself be a link, so both sides are compared in resolved form; if home cannot be
    // resolved, the given path serves.
    auto inside = below(real, ec ? home : real_home);
    if (!inside) return std::unexpected(outside(path, home));
    if (private_place(*inside)) return std::unexpected(errors::not_allowed(std::string(path)));

    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) {
        // The file can vanish between the resolution and this call, which counts as nothing there.
        if (errno == ENOENT) return std::optional<std::string>{};
        return std::unexpected(app_error_from_io(std::error_code(errno, std::generic_category())));
    }
    if (!S_ISREG(st.st_mode)) return std::optional<std::string>{};
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Exactly 2097152 bytes pass; 2097153 are refused before anything is opened.
    if (size > kHomeReadLimit)
        return std::unexpected(errors::file_too_large(std::string(path), size, kHomeReadLimit));
    std::ifstream in(real, std::ios::binary);
    if (!in) return std::unexpected(app_error_from_io(std::error_code(errno, std::generic_category())));
    std::string text;
    // Read no further than the limit, should the file grow meanwhile.
    text.resize(kHomeReadLimit + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short file sets the eof and fail bits, which is normal here, so only bad() counts as an
    // error and gcount() gives the length.
    if (in.bad()) return std::unexpected(app_error_from_io(std::make_error_code(std::errc::io_error)));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kHomeReadLimit)
        return std::unexpected(errors::file_too_large(std::string(path), text.size(), kHomeReadLimit));
    if (!app::is_valid_utf8(text)) return std::unexpected(errors::file_not_text(std::string(path)));
    return std::optional<std::string>(std::move(text));
}

}  // namespace tarnwick::editor::settings
