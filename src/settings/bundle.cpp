#include "settings/bundle.h"
#include "core/expected.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/atomic_write.h"
#include "core/hand_edited.h"
#include "core/json_limits.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"

namespace tarnwick::editor::settings {

namespace {

// A check that failed, its reason worded as a key's fault.
AppError refused(std::string reason) { return errors::settings_value_invalid(std::move(reason)); }
AppError invalid_reason(std::string_view key, std::string text) {
    return refused(errors::settings_key_invalid(std::string(key), std::move(text)).message());
}

std::string os_message(int error) { return std::error_code(error, std::generic_category()).message(); }

// A new bundle file starts owner-only and an old one is narrowed first: the atomic writer carries
// these bits over to the file that replaces it. Answers whether the file was made here.
Expected<bool, std::string> owner_only(const fs::path& target) {
    bool created = true;
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) return std::unexpected(os_message(errno));
    const bool narrowed = ::fchmod(fd, 0600) == 0;
    const int error = errno;
    ::close(fd);
    if (!narrowed) return std::unexpected(os_message(error));
    return created;
}

}  // namespace

Result<CheckedBundle> check_bundle(std::string_view bytes) {
    auto parsed = app::parse_json_bounded<Json>(bytes, app::kStoredFileLimits, "the settings file");
    if (!parsed) return std::unexpected(refused("not a settings file: " + parsed.error().text));
    const Json& bundle = *parsed;
    if (!bundle.is_object()) return std::unexpected(refused("not a settings file"));
    if (auto format = bundle.find("format");
        format == bundle.end() || !format->is_string() || *format != kBundleFormat)
        return std::unexpected(refused("not a tarnwick settings file"));
    // Members come in ascending key order.
    for (const auto& [name, member] : bundle.items()) {
        if (name != "format" && name != "version" && name != "settings" && name != "storage")
            return std::unexpected(invalid_reason(name, "not a field of a settings file"));
    }
    auto version = bundle.find("version");
    if (version == bundle.end() || !(version->is_number_unsigned() ||
                                     (version->is_number_integer() && version->get<std::int64_t>() >= 0)))
        return std::unexpected(invalid_reason("version", "not a version number"));
    if (version->get<std::uint64_t>() > kBundleVersion)
        return std::unexpected(invalid_reason("version", "the file comes from a later version"));
    auto settings = bundle.find("settings");
    if (settings == bundle.end() || !settings->is_string())
        return std::unexpected(invalid_reason("settings", "not the text of a settings layer"));
    CheckedBundle checked;
    if (auto storage = bundle.find("storage"); storage != bundle.end()) {
        auto read = read_value<TextMap<std::string>>(*storage);
        if (!read)
            return std::unexpected(
                invalid_reason("storage", "not a map of text to text: " + read.error().message()));
        checked.storage = std::move(*read);
    }
    checked.settings = settings->get<std::string>();
    auto document = formats::TomlDocument::parse(checked.settings);
    if (!document) return std::unexpected(invalid_reason("settings", document.error().message()));
    Json values = toml_to_json(*document);
    if (auto unknown = first_unknown_key(values))
        return std::unexpected(invalid_reason(*unknown, "not a key of the settings"));
    Json merged = default_settings_json();
    if (auto fits = merge_checked(merged, values); !fits) {
        auto key = first_invalid_key(values);
        return std::unexpected(invalid_reason(key ? *key : "settings", fits.error().message()));
    }
    Json program = values;
    checked.program_keys = withhold_program_keys(program);
    return checked;
}

std::string bundle_text(std::string_view settings, const TextMap<std::string>& storage) {
    Json bundle = Json::object();  // members in ascending key order, as in the file's table
    bundle["format"] = kBundleFormat;
    bundle["settings"] = settings;
    bundle["storage"] = Json::object();
    for (const auto& [key, value] : storage) bundle["storage"][key] = value;
    bundle["version"] = kBundleVersion;
    return bundle.dump(2);
}

Result<void> export_bundle(const SettingsFiles& files, const fs::path& target,
                           const TextMap<std::string>& storage) {
    const std::string layer = path_text(files.global_path());
    std::string settings;
    const LayerRead read = read_layer(files.global_path());
    if (const auto* failed = std::get_if<LayerFailed>(&read))
        return std::unexpected(errors::settings_layer_unreadable(layer, failed->error));
    if (const auto* loaded = std::get_if<LayerLoaded>(&read)) {
        Json merged = default_settings_json();
        if (auto fits = merge_checked(merged, loaded->values); !fits)
            return std::unexpected(errors::settings_layer_unreadable(layer, fits.error().message()));
        settings = loaded->document.text();
    }
    const std::string target_text = path_text(target);
    auto created = owner_only(target);
    if (!created) return std::unexpected(errors::settings_write_failed(target_text, created.error()));
    if (auto written = app::write_file_atomic(target, bundle_text(settings, storage), false); !written) {
        std::error_code ignored;
        if (*created) fs::remove(target, ignored);
        return std::unexpected(errors::settings_write_failed(target_text, written.error().message));
    }
    return {};
}

Result<CheckedBundle> read_bundle(const fs::path& source) {
    const std::string source_text = path_text(source);
    auto bytes = app::read_stored_file(source);
    if (!bytes)
        return std::unexpected(errors::settings_layer_unreadable(source_text, bytes.error().message()));
    if (!app::is_valid_utf8(*bytes))
        return std::unexpected(errors::settings_layer_unreadable(source_text, "the file is not valid UTF-8"));
    auto checked = check_bundle(*bytes);
    if (!checked)
        return std::unexpected(errors::settings_bundle_invalid(source_text, checked.error().message()));
    return std::move(*checked);
}

Result<void> write_global_layer_text(const SettingsFiles& files, std::string_view text) {
    const fs::path& target = files.global_path();
    const std::string target_text = path_text(target);
    // An import replaces the layer whole, whatever it holds; through the one writer of the layers,
    // so it neither runs beside another layer write nor lands over a file that changed under it.
    const app::HandEditFaults faults{
        .unreadable =
            [&](std::string cause) {
                return errors::settings_layer_unreadable(target_text, std::move(cause));
            },
        .unwritable =
            [&](std::string cause) { return errors::settings_write_failed(target_text, std::move(cause)); }};
    TRY(app::edit_hand_edited(
        {.path = target, .max_bytes = formats::kTomlMaxBytes, .allow_in_place = true},
        SettingsFiles::write_lock(),
        [&](const std::optional<std::string>&) -> Result<std::optional<std::string>> {
            return std::optional<std::string>(std::string(text));
        },
        faults));
    return {};
}

}  // namespace tarnwick::editor::settings
