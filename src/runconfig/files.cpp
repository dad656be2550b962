#include "runconfig/files.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "core/hand_edited.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "runconfig/table.h"

namespace tarnwick::runconfig {
namespace {

using json = nlohmann::json;

constexpr std::string_view kConfigurations = "configurations";
constexpr std::string_view kTemplates = "templates";
constexpr std::string_view kSuppressed = "suppressed-ids";
constexpr std::string_view kMigrated = "migrated-commands";

AppError unreadable(const fs::path& file, std::string message, std::optional<std::uint32_t> line = {}) {
    return errors::run_configs_unreadable(file.string(), line, std::move(message));
}

AppError write_failed(const fs::path& file, std::string message) {
    return errors::run_configs_write_failed(file.string(), std::move(message));
}

// The file's text, checked to be UTF-8; nothing when it does not exist. The file is
// <root>/.tarnwick/<name>, supplied by the repository: read below its root, within the stored-file limit.
Result<std::optional<std::string>> read_run_text(const fs::path& file) {
    auto bytes =
        app::read_rooted_file(file.parent_path().parent_path(), file, app::kStoredFileLimits.max_bytes);
    if (!bytes) return std::unexpected(unreadable(file, app::file_fault_cause(bytes.error(), file)));
    if (*bytes && !app::is_valid_utf8(**bytes))
        return std::unexpected(unreadable(file, "stream did not contain valid UTF-8"));
    return std::move(*bytes);
}

// The reader's fault (errors::toml_unreadable) at its line of the text.
AppError toml_fault(const fs::path& file, std::string_view text, const AppError& fault) {
    const auto offset = std::min<std::size_t>(fault.data().value("offset", std::size_t{0}), text.size());
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
    return unreadable(file, fault.message(), static_cast<std::uint32_t>(line));
}

// A file only read: its values alone, nothing when it does not exist.
Result<std::optional<json>> read_run_values(const fs::path& file) {
    auto text = TRY(read_run_text(file));
    if (!text) return std::optional<json>{};
    auto values = formats::TomlDocument::read_values(*text);
    if (!values) return std::unexpected(toml_fault(file, *text, values.error()));
    return std::optional<json>(std::move(*values));
}

// The section's configurations, its tables taken out of the values.
std::vector<RunConfig> section_configs(std::optional<json>& values, std::string_view key, bool local,
                                       const fs::path& root) {
    if (!values || !values->contains(key)) return {};
    return read_config_tables(std::move((*values)[std::string(key)]), local, root.string());
}

std::vector<std::string> suppressed_of(const std::optional<json>& values) {
    std::vector<std::string> ids;
    if (!values || !values->contains(kSuppressed)) return ids;
    const json& value = values->at(std::string(kSuppressed));
    if (!value.is_array()) return ids;
    for (const auto& item : value)
        if (item.is_string()) ids.push_back(item.get<std::string>());
    return ids;
}

std::set<std::string> ids_of(const std::vector<RunConfig>& configs) {
    std::set<std::string> ids;
    for (const auto& c : configs) ids.insert(c.id);
    return ids;
}

// Every write of the run files in this process, one at a time, from the read to the replace.
std::mutex& run_files_lock() {
    static std::mutex lock;
    return lock;
}

// The ids of each file's section as the page was last shown them (a listing) or saved them. A
// configuration the file holds beyond the list being saved and beyond these was added from outside
// after the page read its list: a save keeps it. One the page was shown and saved without, the user
// removed, and it goes.
using ShownKey = std::pair<std::string, std::string>;  // the file, the section
std::mutex& shown_lock() {
    static std::mutex lock;
    return lock;
}
std::map<ShownKey, std::set<std::string>>& shown() {
    static std::map<ShownKey, std::set<std::string>> ids;
    return ids;
}
// A process that lists many roots starts over past this many sections.
constexpr std::size_t kShownSections = 512;

void note_shown(const fs::path& file, std::string_view key, std::set<std::string> ids) {
    std::lock_guard lock(shown_lock());
    ShownKey at{file.lexically_normal().string(), std::string(key)};
    if (shown().size() >= kShownSections && !shown().contains(at)) shown().clear();
    shown()[std::move(at)] = std::move(ids);
}
std::optional<std::set<std::string>> shown_ids(const fs::path& file, std::string_view key) {
    std::lock_guard lock(shown_lock());
    auto found = shown().find({file.lexically_normal().string(), std::string(key)});
    if (found == shown().end()) return std::nullopt;
    return found->second;
}

// The ids of a section's tables in a file's values, as the reader takes them.
std::set<std::string> section_ids(const std::optional<json>& values, std::string_view key, bool local,
                                  const fs::path& root) {
    std::optional<json> copy = values;
    return ids_of(section_configs(copy, key, local, root));
}

// The tables of the section the file holds now that neither the list nor the page knew of: added
// from outside after the list was read. None when the page was never shown the section.
std::vector<nlohmann::ordered_json> added_from_outside(const fs::path& file, std::string_view key,
                                                       const std::optional<json>& values,
                                                       const std::vector<RunConfig>& configs) {
    std::vector<nlohmann::ordered_json> kept;
    const auto known = shown_ids(file, key);
    if (!known || !values || !values->contains(key)) return kept;
    const json& section = values->at(std::string(key));
    if (!section.is_array()) return kept;
    const auto saved = ids_of(configs);
    for (const auto& table : section) {
        if (!table.is_object() || !table.contains("id") || !table.at("id").is_string()) continue;
        const auto id = table.at("id").get<std::string>();
        if (!saved.contains(id) && !known->contains(id)) kept.push_back(nlohmann::ordered_json(table));
    }
    return kept;
}

// What render_section makes of the file's text `now` (none: absent).
Result<std::optional<std::string>> render_over(const fs::path& file, const std::optional<std::string>& now,
                                               std::string_view key, const std::vector<RunConfig>& configs,
                                               const std::optional<std::vector<std::string>>& suppressed,
                                               bool keep_added) {
    std::optional<RunFile> current;
    std::optional<json> values;
    if (now) {
        auto document = formats::TomlDocument::read(*now);
        if (!document) return std::unexpected(toml_fault(file, *now, document.error()));
        auto read = formats::TomlDocument::read_values(*now);
        if (!read) return std::unexpected(toml_fault(file, *now, read.error()));
        current = RunFile{std::move(*document), *now};
        values = std::move(*read);
    }
    std::vector<nlohmann::ordered_json> tables;
    tables.reserve(configs.size());
    for (const auto& c : configs) tables.push_back(write_config_table(c));
    if (keep_added)
        for (auto& table : added_from_outside(file, key, values, configs)) tables.push_back(std::move(table));
    if (!current && tables.empty() && (!suppressed || suppressed->empty()))
        return std::optional<std::string>{};
    formats::TomlDocument document = current ? current->document : *formats::TomlDocument::parse("");
    auto edited = document.set_tables(key, tables);
    if (edited && suppressed) {
        edited = suppressed->empty() ? document.remove(kSuppressed)
                                     : document.set_value(kSuppressed, nlohmann::ordered_json(*suppressed));
    }
    if (!edited) return std::unexpected(write_failed(file, edited.error().message()));
    if (current && document.text() == current->text) return std::optional<std::string>{};
    return std::optional<std::string>(document.text());
}

app::HandEditFaults run_file_faults(const fs::path& file) {
    return {.unreadable = [file](std::string cause) { return unreadable(file, std::move(cause)); },
            .unwritable = [file](std::string cause) { return write_failed(file, std::move(cause)); }};
}

// Fails when the file is one the user made read-only: a rename would replace it.
Result<void> writable(const fs::path& file) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (!ec && fs::is_regular_file(status) &&
        (status.permissions() &
         (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) == fs::perms::none)
        return std::unexpected(write_failed(file, "the file is read-only"));
    return {};
}

// The one writer of a run file: `change` made over its text as it is now, written only over it.
Result<bool> edit_run_file(const fs::path& file, const app::HandEdit& change) {
    TRY_VOID(writable(file));
    const app::HandEdit checked =
        [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
        if (now && !app::is_valid_utf8(*now))
            return std::unexpected(unreadable(file, "stream did not contain valid UTF-8"));
        return change(now);
    };
    // Below the root as it is read: a link among the repository's folders cannot lead the write out.
    return app::edit_hand_edited({.path = file,
                                  .root = file.parent_path().parent_path(),
                                  .max_bytes = app::kStoredFileLimits.max_bytes},
                                 run_files_lock(), checked, run_file_faults(file));
}

// `old` with the removed detected ids added, sorted, each once, less every saved id (saving a
// configuration with a suppressed id brings that id back).
std::vector<std::string> suppressed_after(std::vector<std::string> old,
                                          const std::vector<std::string>& removed,
                                          const std::set<std::string>& saved) {
    old.insert(old.end(), removed.begin(), removed.end());
    std::sort(old.begin(), old.end());
    old.erase(std::unique(old.begin(), old.end()), old.end());
    std::erase_if(old, [&](const std::string& id) { return saved.contains(id); });
    return old;
}

struct SuppressedUpdate {
    const std::vector<std::string>& removed;
    const std::set<std::string>& saved;
};

// The section of one file set to the configurations (with the suppressed ids, made from those the file
// holds now, when `suppressed` is given), written when it changes. `shown`: the list is what the page
// holds of the section from now on.
Result<void> save_section(const fs::path& file, std::string_view key, const std::vector<RunConfig>& configs,
                          const std::optional<SuppressedUpdate>& update, bool shown) {
    const auto change = [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
        std::optional<std::vector<std::string>> suppressed;
        if (update) {
            std::optional<json> values;
            if (now) {
                auto read = formats::TomlDocument::read_values(*now);
                if (!read) return std::unexpected(toml_fault(file, *now, read.error()));
                values = std::move(*read);
            }
            suppressed = suppressed_after(suppressed_of(values), update->removed, update->saved);
        }
        return render_over(file, now, key, configs, suppressed, true);
    };
    TRY(edit_run_file(file, change));
    if (shown) note_shown(file, key, ids_of(configs));
    return {};
}

}  // namespace

fs::path shared_file(const fs::path& root) { return root / ".tarnwick" / "run.toml"; }
fs::path local_file(const fs::path& root) { return root / ".tarnwick" / "run.local.toml"; }

Result<std::optional<RunFile>> read_run_file(const fs::path& file) {
    auto text = TRY(read_run_text(file));
    if (!text) return std::optional<RunFile>{};
    auto document = formats::TomlDocument::read(*text);
    if (!document) return std::unexpected(toml_fault(file, *text, document.error()));
    return std::optional<RunFile>(RunFile{std::move(*document), std::move(*text)});
}

Result<StoredConfigs> load_stored_and_templates(const fs::path& root) {
    auto shared = TRY(read_run_values(shared_file(root)));
    auto local_values = TRY(read_run_values(local_file(root)));
    // The page is shown these: a save of its list removes only what it was shown.
    note_shown(shared_file(root), kConfigurations, section_ids(shared, kConfigurations, false, root));
    note_shown(shared_file(root), kTemplates, section_ids(shared, kTemplates, false, root));
    note_shown(local_file(root), kConfigurations, section_ids(local_values, kConfigurations, true, root));
    StoredConfigs stored;
    stored.configs = section_configs(shared, kConfigurations, false, root);
    stored.templates = section_configs(shared, kTemplates, false, root);
    const auto shared_ids = ids_of(stored.configs);
    for (auto& c : section_configs(local_values, kConfigurations, true, root))
        if (!shared_ids.contains(c.id)) stored.configs.push_back(std::move(c));
    return stored;
}

Result<std::vector<RunConfig>> load_stored_configs(const fs::path& root) {
    return TRY(load_stored_and_templates(root)).configs;
}

Result<std::vector<RunConfig>> load_templates(const fs::path& root) {
    auto shared = TRY(read_run_values(shared_file(root)));
    return section_configs(shared, kTemplates, false, root);
}

Result<std::vector<std::string>> read_suppressed_ids(const fs::path& root) {
    auto local = TRY(read_run_values(local_file(root)));
    return suppressed_of(local);
}

Result<bool> read_commands_migrated(const fs::path& root) {
    auto local = TRY(read_run_values(local_file(root)));
    if (!local || !local->contains(kMigrated)) return false;
    const json& value = local->at(std::string(kMigrated));
    return value.is_boolean() && value.get<bool>();
}

std::vector<RunConfig> merge_with_detected(std::vector<RunConfig> detected, std::vector<RunConfig> stored,
                                           const std::vector<std::string>& suppressed) {
    const std::set<std::string> hidden(suppressed.begin(), suppressed.end());
    const auto stored_ids = ids_of(stored);
    std::erase_if(detected,
                  [&](const RunConfig& c) { return hidden.contains(c.id) || stored_ids.contains(c.id); });
    // The stored list is the long one: the detected ones go in front of it.
    stored.insert(stored.begin(), std::make_move_iterator(detected.begin()),
                  std::make_move_iterator(detected.end()));
    return stored;
}

Result<void> save_configs(const fs::path& root, const std::vector<RunConfig>& configs,
                          const std::vector<std::string>& removed_detected_ids) {
    const fs::path shared_path = shared_file(root), local_path = local_file(root);
    std::vector<RunConfig> shared, personal;
    for (const auto& c : configs) (c.options.local ? personal : shared).push_back(c);
    const auto saved_ids = ids_of(configs);
    const SuppressedUpdate update{removed_detected_ids, saved_ids};

    // Both files read and rendered before anything is written: one that cannot be fails the save whole.
    auto shared_text = TRY(read_run_text(shared_path));
    auto local_text = TRY(read_run_text(local_path));
    TRY(render_over(shared_path, shared_text, kConfigurations, shared, std::nullopt, true));
    std::optional<json> shared_values, local_values;
    if (shared_text) shared_values = TRY(read_run_values(shared_path));
    if (local_text) local_values = TRY(read_run_values(local_path));
    TRY(render_over(local_path, local_text, kConfigurations, personal,
                    suppressed_after(suppressed_of(local_values), removed_detected_ids, saved_ids), true));

    // Which configurations change file: each must stay on disk in one file at least, whichever
    // write fails.
    const auto was_shared = section_ids(shared_values, kConfigurations, false, root);
    const auto was_local = section_ids(local_values, kConfigurations, true, root);
    std::vector<RunConfig> to_local;
    for (const auto& c : personal)
        if (was_shared.contains(c.id)) to_local.push_back(c);
    const bool to_shared = std::any_of(shared.begin(), shared.end(),
                                       [&](const RunConfig& c) { return was_local.contains(c.id); });
    if (to_local.empty()) {
        TRY_VOID(save_section(shared_path, kConfigurations, shared, std::nullopt, true));
        return save_section(local_path, kConfigurations, personal, update, true);
    }
    if (to_shared) {
        // Both ways at once: the shared file keeps those leaving it until the personal one has them.
        auto interim = shared;
        interim.insert(interim.end(), to_local.begin(), to_local.end());
        TRY_VOID(save_section(shared_path, kConfigurations, interim, std::nullopt, false));
    }
    TRY_VOID(save_section(local_path, kConfigurations, personal, update, true));
    return save_section(shared_path, kConfigurations, shared, std::nullopt, true);
}

Result<void> save_templates(const fs::path& root, const std::vector<RunConfig>& templates) {
    return save_section(shared_file(root), kTemplates, templates, std::nullopt, true);
}

Result<void> append_migrated_configs(const fs::path& root, const std::vector<RunConfig>& configs) {
    const fs::path file = local_file(root);
    const auto change = [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
        formats::TomlDocument document = *formats::TomlDocument::parse("");
        if (now) {
            auto read = formats::TomlDocument::read(*now);
            if (!read) return std::unexpected(toml_fault(file, *now, read.error()));
            document = std::move(*read);
        }
        for (const auto& c : configs) {
            auto appended = document.append_table(kConfigurations, write_config_table(c));
            if (!appended) return std::unexpected(write_failed(file, appended.error().message()));
        }
        if (auto marked = document.set_value(kMigrated, true); !marked)
            return std::unexpected(write_failed(file, marked.error().message()));
        return std::optional<std::string>(document.text());
    };
    TRY(edit_run_file(file, change));
    return {};
}

}  // namespace tarnwick::runconfig
