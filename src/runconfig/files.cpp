#include "runconfig/files.h"

#include <algorithm>
#include <set>
#include <system_error>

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

// The text a store failure carries, without the "io error: <file>: " the store puts before it.
std::string cause_of(const AppError& error, const fs::path& file) {
    std::string text = error.message();
    const std::string prefixes[] = {"io error: " + file.string() + ": ",
                                    "io error: " + file.parent_path().string() + ": ", "io error: "};
    for (const auto& prefix : prefixes)
        if (text.starts_with(prefix)) return text.substr(prefix.size());
    return text;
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

Result<void> write_if(const fs::path& file, const std::optional<std::string>& text) {
    if (!text) return {};
    return write_run_file(file, *text);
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
    StoredConfigs stored;
    stored.configs = section_configs(shared, kConfigurations, false, root);
    stored.templates = section_configs(shared, kTemplates, false, root);
    auto local = TRY(read_run_values(local_file(root)));
    const auto shared_ids = ids_of(stored.configs);
    for (auto& c : section_configs(local, kConfigurations, true, root))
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

Result<std::optional<std::string>> render_section(const fs::path& file, std::string_view key,
                                                  const std::vector<RunConfig>& configs,
                                                  const std::optional<std::vector<std::string>>& suppressed) {
    auto current = TRY(read_run_file(file));
    if (!current && configs.empty() && (!suppressed || suppressed->empty()))
        return std::optional<std::string>{};
    formats::TomlDocument document = current ? current->document : *formats::TomlDocument::parse("");
    std::vector<nlohmann::ordered_json> tables;
    tables.reserve(configs.size());
    for (const auto& c : configs) tables.push_back(write_config_table(c));
    auto edited = document.set_tables(key, tables);
    if (edited && suppressed) {
        edited = suppressed->empty() ? document.remove(kSuppressed)
                                     : document.set_value(kSuppressed, nlohmann::ordered_json(*suppressed));
    }
    if (!edited) return std::unexpected(write_failed(file, edited.error().message()));
    if (current && document.text() == current->text) return std::optional<std::string>{};
    return std::optional<std::string>(document.text());
}

Result<void> write_run_file(const fs::path& file, std::string_view text) {
    // A rename would replace a file the user made read-only; it stays as it is.
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (!ec && fs::is_regular_file(status) &&
        (status.permissions() &
         (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) == fs::perms::none)
        return std::unexpected(write_failed(file, "the file is read-only"));
    // Below the root as it is read: a link among the repository's folders cannot lead the write out.
    auto saved = app::save_rooted_text_atomic(file.parent_path().parent_path(), file, text);
    if (!saved) return std::unexpected(write_failed(file, cause_of(saved.error(), file)));
    return {};
}

Result<void> save_configs(const fs::path& root, const std::vector<RunConfig>& configs,
                          const std::vector<std::string>& removed_detected_ids) {
    auto suppressed = TRY(read_suppressed_ids(root));
    suppressed.insert(suppressed.end(), removed_detected_ids.begin(), removed_detected_ids.end());
    std::sort(suppressed.begin(), suppressed.end());
    suppressed.erase(std::unique(suppressed.begin(), suppressed.end()), suppressed.end());
    const auto saved_ids = ids_of(configs);
    std::erase_if(suppressed, [&](const std::string& id) { return saved_ids.contains(id); });

    std::vector<RunConfig> shared, personal;
    for (const auto& c : configs) (c.options.local ? personal : shared).push_back(c);
    const fs::path shared_path = shared_file(root), local_path = local_file(root);
    auto shared_text = TRY(render_section(shared_path, kConfigurations, shared, std::nullopt));
    auto local_text = TRY(render_section(local_path, kConfigurations, personal, suppressed));

    // Which configurations change file: each must stay on disk in one file at least, whichever
    // write fails.
    auto shared_values = TRY(read_run_values(shared_path));
    auto local_values = TRY(read_run_values(local_path));
    const auto was_shared = ids_of(section_configs(shared_values, kConfigurations, false, root));
    const auto was_local = ids_of(section_configs(local_values, kConfigurations, true, root));
    std::vector<RunConfig> to_local;
    for (const auto& c : personal)
        if (was_shared.contains(c.id)) to_local.push_back(c);
    const bool to_shared = std::any_of(shared.begin(), shared.end(),
                                       [&](const RunConfig& c) { return was_local.contains(c.id); });
    if (to_local.empty()) {
        TRY_VOID(write_if(shared_path, shared_text));
        return write_if(local_path, local_text);
    }
    if (to_shared) {
        // Both ways at once: the shared file keeps those leaving it until the personal one has them.
        auto interim = shared;
        interim.insert(interim.end(), to_local.begin(), to_local.end());
        TRY_VOID(
            write_if(shared_path, TRY(render_section(shared_path, kConfigurations, interim, std::nullopt))));
    }
    TRY_VOID(write_if(local_path, local_text));
    return write_if(shared_path, TRY(render_section(shared_path, kConfigurations, shared, std::nullopt)));
}

Result<void> save_templates(const fs::path& root, const std::vector<RunConfig>& templates) {
    const fs::path file = shared_file(root);
    return write_if(file, TRY(render_section(file, kTemplates, templates, std::nullopt)));
}

Result<void> append_migrated_configs(const fs::path& root, const std::vector<RunConfig>& configs) {
    const fs::path file = local_file(root);
    auto current = TRY(read_run_file(file));
    formats::TomlDocument document = current ? current->document : *formats::TomlDocument::parse("");
    for (const auto& c : configs) {
        auto appended = document.append_table(kConfigurations, write_config_table(c));
        if (!appended) return std::unexpected(write_failed(file, appended.error().message()));
    }
    if (auto marked = document.set_value(kMigrated, true); !marked)
        return std::unexpected(write_failed(file, marked.error().message()));
    return write_run_file(file, document.text());
}

}  // namespace tarnwick::runconfig
