/*
 * Turns layered settings files into one checked JSON view and writes single keys back.
 * load_settings_view first migrates old JSON layers, then starts from the defaults and has
 * load_layer lay the global file and then the project file over one accumulated value.
 * merge_checked tries each merge on a copy, so a layer that does not fit leaves the accumulation
 * as it was. set_layer_value runs the other way: it checks the key, then hands edit_hand_edited a
 * callback that edits the parsed document and checks the result. Process-wide state is the read
 * cache under its mutex, the read counter and the write lock.
 */
#include "settings/layers.h"
#include "core/expected.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <tuple>

#include "core/atomic_write.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/hand_edited.h"
#include "core/json_limits.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "settings/generated/root.h"

namespace tarnwick::editor::settings {

namespace {

constexpr std::string_view kNullInside = "null is not allowed inside a settings value";

AppError invalid(std::string_view key, std::string text) {
    return errors::settings_key_invalid(std::string(key), std::move(text));
}

void log_settings(const std::string& line) { app::log_error("[settings] " + line); }

// ---- The read cache ----

struct FileStamp {
    // Device and inode tell a file swapped in by a rename from one edited in place; the
    // nanoseconds tell apart two saves of equal size within one second.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// The kept read is const and handed out by copy, so a caller such as load_layer can move values
// out of its own copy without emptying the cache.
struct CachedRead {
    FileStamp stamp;
    std::shared_ptr<const LayerRead> read;
};

std::mutex& cache_lock() {
    static std::mutex lock;
    return lock;
}
// Touched only with cache_lock() held, both for the lookup and for the store in read_layer.
std::map<fs::path, CachedRead>& cache() {
    static std::map<fs::path, CachedRead> entries;
    return entries;
}
// A machine has few layer files; a process that reads many roots starts over past this many.
constexpr std::size_t kCachedLayers = 64;
constexpr std::int64_t kSettledSeconds = 2;

// Atomic because reads run outside the cache lock; relaxed order is enough, as no other data
// depends on the count.
std::atomic<std::uint64_t> file_reads{0};

// A layer's file: a project layer's below its root (the repository supplies it), the global one as
// the user keeps it.
Result<std::optional<std::string>> read_layer_file(const fs::path& path, const std::optional<fs::path>& root,
                                                   std::uint64_t limit) {
    return root ? app::read_rooted_file(*root, path, limit) : app::read_plain_file(path, limit);
}

// Tells three outcomes apart: an error from the read is a failed layer, an empty optional is a
// missing one (the file may vanish after the caller's stat), and bytes go on to the UTF-8 check
// and the parser.
LayerRead read_uncached(const fs::path& path, const std::optional<fs::path>& root) {
    file_reads.fetch_add(1, std::memory_order_relaxed);
    auto bytes = read_layer_file(path, root, formats::kTomlMaxBytes);
    if (!bytes) return LayerFailed{app::file_fault_cause(bytes.error(), path)};
    if (!*bytes) return LayerMissing{};
    const std::string& text = **bytes;
    if (!app::is_valid_utf8(text)) return LayerFailed{"the file is not valid UTF-8"};
    auto document = formats::TomlDocument::parse(text);
    if (!document) return LayerFailed{document.error().message()};
    // An empty file still loads as an empty document; it just is not noted as hand-edited content.
    if (!text.empty()) app::note_hand_edited_content(path, true);
    // Taken before the document is moved into the result, since the move would leave nothing to
    // read the values from.
    Json values = toml_to_json(*document);
    return LayerLoaded{std::move(*document), std::move(values)};
}

// Walks objects and arrays in place: 5 becomes unsigned 5, while -3 stays signed. Numbers already
// unsigned also pass is_number_integer(), so running it twice gives the same result.
void unsigned_integers(Json& value) {
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        value = static_cast<std::uint64_t>(value.get<std::int64_t>());
    } else if (value.is_structured()) {
        for (auto& item : value) unsigned_integers(item);
    }
}

// ---- Key paths ----

void leaf_paths_into(const Json& value, const std::string& path, std::vector<std::string>& out) {
    // Collects dotted paths depth first: {"a":{"b":1,"c":{}}} gives "a.b" and "a.c". Arrays are
    // not entered, so a list is one leaf.
    if (value.is_object() && !value.empty()) {
        for (const auto& [key, member] : value.items())
            leaf_paths_into(member, path.empty() ? key : path + "." + key, out);
        return;
    }
    // The path is empty only for the outermost value, so an empty object or a bare value at the
    // top yields no path.
    if (!path.empty()) out.push_back(path);
}

// The program keys below `at` from part `i` of a pattern on; `shown` is the key path so far.
void withhold_at(Json& at, const std::vector<std::string>& parts, std::size_t i, const std::string& shown,
                 std::vector<std::string>& out) {
    // A value whose shape does not follow the pattern simply holds nothing to withhold, so the
    // walk stops here without an error.
    if (!at.is_object()) return;
    const std::string& part = parts[i];
    if (i + 1 == parts.size()) {
        if (at.erase(part) > 0) out.push_back(shown + part);
        return;
    }
    // Erasing happens inside the members, not in the map being iterated, so the loop's iterators
    // stay valid.
    if (part == "*") {
        for (auto& [name, member] : at.items()) withhold_at(member, parts, i + 1, shown + name + ".", out);
        return;
    }
    auto member = at.find(part);
    if (member == at.end()) return;
    // Looks one part ahead, because a list is erased from its parent, which is the object at hand
    // here. For "externalTools.[].program" the "[]" is at index 1, so the items continue with
    // index 2, "program".
    if (parts[i + 1] != "[]") {
        withhold_at(*member, parts, i + 1, shown + part + ".", out);
        return;
    }
    // A list replaces the global one whole: one item that names a program keeps the global list.
    if (!member->is_array() || i + 2 >= parts.size()) return;
    // Growth of `out` is the sign that an item matched. If the second of two items holds
    // "program", "externalTools[1].program" is added and the whole list goes, both items included;
    // if none matches, no item was changed and the list stays intact.
    const std::size_t before = out.size();
    for (std::size_t n = 0; n < member->size(); ++n)
        withhold_at((*member)[n], parts, i + 2, shown + part + "[" + std::to_string(n) + "].", out);
    if (out.size() > before) at.erase(member);
}

// The layer's file as the one writer of hand-edited files takes it: a project layer's below its root,
// so a link among the repository's folders cannot lead the write out of it; the global one as the
// user keeps it.
app::HandEditedFile layer_file(const fs::path& path, const std::optional<fs::path>& root) {
    return {.path = path,
            .root = root,
            .max_bytes = formats::kTomlMaxBytes,
            .allow_in_place = true,
            .reads = &file_reads};
}

// The layer's text now (none: missing) as read_layer reads it, or the reason it cannot be used.
Expected<std::optional<LayerLoaded>, std::string> loaded_from(const std::optional<std::string>& text) {
    // Does the checks of read_uncached on text already in hand, without the cache, so the edit
    // callbacks judge exactly the bytes they are about to change. A missing file is a success
    // holding an empty optional, not an error.
    if (!text) return std::optional<LayerLoaded>{};
    if (!app::is_valid_utf8(*text)) return std::unexpected("the file is not valid UTF-8");
    auto document = formats::TomlDocument::parse(*text);
    if (!document) return std::unexpected(document.error().message());
    Json values = toml_to_json(*document);
    return std::optional<LayerLoaded>(LayerLoaded{std::move(*document), std::move(values)});
}

// ---- Migration ----

// Each leaf of an interim layer (an empty object or a list is one) as a key of the document.
void carry_leaves(formats::TomlDocument& document, const Json& value, std::vector<std::string>& path,
                  const std::string& shown) {
    // `path` is one shared buffer: each push is undone after its call, so siblings start from the
    // same prefix. Keys stay separate segments, so a name containing a dot remains one key.
    if (value.is_object() && !value.empty()) {
        for (const auto& [key, member] : value.items()) {
            path.push_back(key);
            carry_leaves(document, member, path, shown);
            path.pop_back();
        }
        return;
    }
    // TOML has no null, so null leaves are dropped; an empty path means the whole JSON value was
    // an empty object, with nothing to set.
    if (value.is_null() || path.empty()) return;
    // A leaf the document refuses is logged and passed over, and the remaining leaves are still
    // carried.
    if (auto set = document.set_at(path, value); !set) {
        std::string key;
        for (const auto& part : path) key += (key.empty() ? "" : ".") + part;
        log_settings(shown + ": " + key + " is not carried over: " + set.error().message());
    }
}

}  // namespace

// ---- Layer files ----

Result<fs::path> editor_settings_path() {
    auto dir = TRY(app::ui_state_dir());
    return dir / "editor" / "settings.toml";
}

fs::path layer_path(const fs::path& global_path, const std::optional<fs::path>& root) {
    return root ? *root / ".tarnwick" / "settings.toml" : global_path;
}

std::string path_text(const fs::path& path) { return app::to_valid_utf8(path.native()); }

std::uint64_t layer_file_reads() { return file_reads.load(std::memory_order_relaxed); }

LayerRead read_layer(const fs::path& path, const std::optional<fs::path>& root) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means a folder on the way is really a file, for example a plain file named
        // `.tarnwick`; that counts as having no layer rather than as a failure.
        if (errno == ENOENT || errno == ENOTDIR) return LayerMissing{};
        return LayerFailed{std::error_code(errno, std::generic_category()).message()};
    }
    if (S_ISDIR(st.st_mode)) return LayerFailed{std::error_code(EISDIR, std::generic_category()).message()};
    // Taken before the file is read. If the file changes between the two, the newer content is
    // stored under the older stamp, and the next call sees a mismatch and reads again.
    const FileStamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    {
        // The lock covers the lookup and the copy, and is released before the file is read, so a
        // slow read does not hold up other layers. Two threads may then read the same file, and
        // the later store stands.
        std::lock_guard lock(cache_lock());
        auto found = cache().find(path);
        if (found != cache().end() && found->second.stamp == stamp) return *found->second.read;
    }
    auto read = std::make_shared<const LayerRead>(read_uncached(path, root));
    // A file changed within the clock's last ticks may change again with the same stamp: kept only
    // once it is older than that.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // With a modification time of 100, a read at 101 is returned but not kept, and one at 102 is
    // kept. A time in the future gives a negative difference, so such a file is read afresh until
    // the clock passes it.
    if (now.tv_sec - st.st_mtim.tv_sec < kSettledSeconds) return *read;
    std::lock_guard lock(cache_lock());
    // Dropping the entries cannot affect this call, which holds its own reference in `read`.
    if (cache().size() >= kCachedLayers) cache().clear();
    cache()[path] = {stamp, read};
    return *read;
}

Json toml_to_json(const formats::TomlDocument& document) {
    Json values = document.values();
    unsigned_integers(values);
    return values;
}

// ---- Key paths ----

std::vector<std::string> split_key_path(std::string_view key) {
    // The result has at least one part: "" gives one empty part and "a..b" gives "a", "", "b".
    // Empty parts are kept so that callers can refuse them, and withhold_at and strip_global_only
    // rely on the list not being empty.
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        const std::size_t dot = key.find('.', at);
        parts.emplace_back(key.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos) return parts;
        at = dot + 1;
    }
}

Json default_settings_json() { return write_value(default_settings()); }

std::optional<std::string> first_global_only_path(std::string_view key, const Json& value) {
    for (std::string_view global : kGlobalOnlyKeys) {
        // The dot test keeps "keymapOverrides" from matching "keymap" as a mere prefix, while
        // "appearance.theme" does match "appearance".
        if (key == global ||
            (key.starts_with(global) && key.size() > global.size() && key[global.size()] == '.'))
            return std::string(key);
    }
    // The key itself is allowed, but its value may still hold a forbidden one: "editor" set to
    // {"customSchemes": ...} is found as "editor.customSchemes" on the way down.
    if (!value.is_object()) return std::nullopt;
    for (const auto& [name, member] : value.items()) {
        const std::string below = key.empty() ? name : std::string(key) + "." + name;
        if (auto found = first_global_only_path(below, member)) return found;
    }
    return std::nullopt;
}

std::vector<std::string> strip_global_only(Json& values) {
    std::vector<std::string> removed;
    if (!values.is_object()) return removed;
    for (std::string_view global : kGlobalOnlyKeys) {
        const auto parts = split_key_path(global);
        // Walks to the parent of the last part and becomes null as soon as a part is absent or is
        // not an object. Only the last part is erased, so {"editor":{"customSchemes":1}} leaves an
        // empty "editor" behind.
        Json* at = &values;
        for (std::size_t i = 0; at != nullptr && i + 1 < parts.size(); ++i) {
            auto member = at->find(parts[i]);
            at = member != at->end() && member->is_object() ? &*member : nullptr;
        }
        if (at != nullptr && at->erase(parts.back()) > 0) removed.emplace_back(global);
    }
    return removed;
}

// Builds the defaults on each call; a caller testing several keys should build them once and use
// the other overload, as first_unknown_key does.
KeyStatus key_status(const std::vector<std::string>& segments) {
    return key_status(segments, default_settings_json());
}

KeyStatus key_status(const std::vector<std::string>& segments, const Json& defaults) {
    const Json* at = &defaults;
    std::size_t i = 0;
    // Follows the defaults as far as they go; `i` ends as the number of segments matched, and `at`
    // as the last value reached.
    for (; i < segments.size(); ++i) {
        if (!at->is_object()) break;
        auto member = at->find(segments[i]);
        if (member == at->end()) break;
        at = &*member;
    }
    if (i == segments.size()) return KeyStatus::known;
    // With defaults {"m":{}}, "m.a" has one segment left and is a new entry, while "m.a.b" has two
    // and counts as known, because the defaults cannot say what an entry may hold. The value check
    // after merging has to judge that.
    if (at->is_null() || (at->is_object() && at->empty()))
        return i + 1 == segments.size() ? KeyStatus::new_entry : KeyStatus::known;
    return KeyStatus::unknown;
}

std::vector<std::string> leaf_key_paths(const Json& value) {
    std::vector<std::string> out;
    leaf_paths_into(value, "", out);
    return out;
}

std::optional<std::string> first_unknown_key(const Json& value) {
    const Json defaults = default_settings_json();
    for (const auto& path : leaf_key_paths(value)) {
        const auto parts = split_key_path(path);
        // Empty parts are tested apart, because key_status would take an empty name directly
        // inside an empty default map for a new entry.
        if (std::ranges::any_of(parts, &std::string::empty) ||
            key_status(parts, defaults) == KeyStatus::unknown)
            return path;
    }
    return std::nullopt;
}

// ---- Program keys ----

std::vector<std::string> withhold_program_keys(Json& values) {
    std::vector<std::string> out;
    // Patterns run in table order on values already reduced. A list erased for
    // "externalTools.[].program" is gone when "externalTools.[].arguments" runs, so its arguments
    // are not reported as well.
    for (std::string_view key : kProgramKeys) withhold_at(values, split_key_path(key), 0, "", out);
    return out;
}

// ---- Merging and the view ----

void merge_json(Json& base, Json overlay) {
    // {"a":{"x":1,"y":2}} overlaid with {"a":{"y":3}} gives {"a":{"x":1,"y":3}}, but [1,2]
    // overlaid with [3] gives [3]. A null in the overlay also replaces what was there; it does not
    // remove the key.
    if (base.is_object() && overlay.is_object()) {
        for (auto& [key, member] : overlay.items()) {
            auto at = base.find(key);
            if (at != base.end()) {
                merge_json(*at, std::move(member));
            } else {
                base[key] = std::move(member);
            }
        }
        return;
    }
    base = std::move(overlay);
}

Result<void> merge_checked(Json& accumulated, Json values) {
    // The merge is done on a copy that replaces `accumulated` only after the whole result reads as
    // settings. The tree read here is thrown away, as only its success matters.
    Json merged = accumulated;
    merge_json(merged, std::move(values));
    if (auto read = deserialize_settings(merged); !read) return std::unexpected(std::move(read).error());
    accumulated = std::move(merged);
    return {};
}

nlohmann::ordered_json layer_view_json(const SettingsLayer& layer) {
    nlohmann::ordered_json out;
    out["path"] = layer.path;
    out["readable"] = layer.readable;
    // The key is left out for a usable layer, whereas a view without a project carries "project"
    // as null.
    if (layer.error) out["error"] = *layer.error;
    out["values"] = layer.values;
    return out;
}

nlohmann::ordered_json settings_view_json(const SettingsView& view) {
    nlohmann::ordered_json out;
    out["settings"] = view.settings;
    out["defaults"] = view.defaults;
    out["global"] = layer_view_json(view.global);
    out["project"] = view.project ? layer_view_json(*view.project) : nlohmann::ordered_json(nullptr);
    out["globalLayer"] = view.global_layer;
    out["withheld"] = view.withheld;
    return out;
}

SettingsLayer load_layer(const fs::path& global_path, const std::optional<fs::path>& root, Json& accumulated,
                         bool trusted, std::vector<std::string>& withheld) {
    const fs::path path = layer_path(global_path, root);
    SettingsLayer layer{.path = path_text(path)};
    auto read = read_layer(path, root);
    // A missing layer is a normal state: it stays readable, with empty values and no error.
    if (std::holds_alternative<LayerMissing>(read)) return layer;
    // The one way out for an unusable layer. `accumulated`, `withheld` and layer.values are all
    // still unchanged when it is called, so nothing of the layer takes effect.
    auto left_out = [&](std::string error) {
        log_settings(layer.path + " is ignored whole: " + error);
        layer.readable = false;
        layer.error = std::move(error);
        return layer;
    };
    if (auto* failed = std::get_if<LayerFailed>(&read)) return left_out(std::move(failed->error));
    Json values = std::move(std::get<LayerLoaded>(read).values);
    Json applied;
    std::vector<std::string> held;
    if (root) {
        // Global-only keys are stripped before the copy, so they vanish from both the applied and
        // the shown values. Program keys are withheld from `applied` alone, so layer.values still
        // shows what the project's file asks for.
        for (const auto& key : strip_global_only(values))
            log_settings(layer.path + ": " + key + " is not applied in a project layer");
        applied = values;
        if (!trusted) held = withhold_program_keys(applied);
    } else {
        applied = values;
    }
    if (auto merged = merge_checked(accumulated, std::move(applied)); !merged)
        return left_out(merged.error().message());
    // Reported only after the merge succeeded; a layer left out whole adds no withheld keys.
    for (auto& key : held) {
        log_settings(layer.path + ": " + key + " is not applied: the project is not trusted");
        withheld.push_back(std::move(key));
    }
    layer.values = std::move(values);
    return layer;
}

SettingsView load_settings_view(const fs::path& global_path, const std::optional<fs::path>& root,
                                bool trusted) {
    // Migration has to come before the layers are read, or values still in a settings.json would
    // be absent from this view.
    migrate_interim_layer(global_path);
    if (root) migrate_interim_layer(layer_path(global_path, root), root);
    SettingsView view;
    view.defaults = default_settings_json();
    // Both layers are laid over this one value in turn, so where both set a key the project's
    // value wins.
    Json accumulated = view.defaults;
    view.global = load_layer(global_path, std::nullopt, accumulated, trusted, view.withheld);
    if (root) view.project = load_layer(global_path, root, accumulated, trusted, view.withheld);
    auto tree = deserialize_settings(accumulated);
    // Writing the tree back out gives the settings in the same form as the defaults. If the tree
    // does not read, the raw merged JSON is used, so the view can be returned either way.
    view.settings = tree ? write_value(*tree) : std::move(accumulated);
    view.global_layer = view.global.values;
    return view;
}

Result<std::vector<std::string>> files_exclude_patterns(const SettingsView& view) {
    // Fails on a layer left out, since the merged value would then lack patterns the user may have
    // written there. A missing file does not fail, because load_layer leaves it readable.
    for (const SettingsLayer* layer : {&view.global, view.project ? &*view.project : nullptr}) {
        if (layer != nullptr && !layer->readable)
            return std::unexpected(errors::settings_layer_unreadable(layer->path, layer->error.value_or("")));
    }
    // Stays null when "files" or its "exclude" is absent, and read_value then decides what null
    // reads as.
    Json exclude;
    if (auto files = view.settings.find("files"); files != view.settings.end() && files->is_object())
        exclude = files->value("exclude", Json());
    auto read = read_value<std::vector<std::string>>(exclude);
    if (!read) return std::unexpected(invalid("files.exclude", read.error().message()));
    return std::move(*read);
}

TextMap<LanguageServerSettings> user_language_servers(const SettingsView& view) {
    auto servers = view.settings.find("languageServers");
    if (servers == view.settings.end() || !servers->is_object()) return {};
    auto read = read_value<TextMap<LanguageServerSettings>>(*servers);
    return read ? std::move(*read) : TextMap<LanguageServerSettings>{};
}

std::optional<std::string> first_invalid_key(const Json& values) {
    for (const auto& path : leaf_key_paths(values)) {
        const auto parts = split_key_path(path);
        const Json* at = &values;
        for (const auto& part : parts) {
            // Static so that `at` can point to it beyond this loop step; a part not found turns
            // the rest of the walk into null.
            static const Json kNull;
            auto member = at->is_object() ? at->find(part) : at->end();
            at = at->is_object() && member != at->end() ? &*member : &kNull;
        }
        Json only = *at;
        // Wraps the leaf from the innermost part outward: parts "a", "b" with value 1 become
        // {"b":1}, then {"a":{"b":1}}. Testing i-- > 0 ends the loop without the unsigned index
        // wrapping.
        for (std::size_t i = parts.size(); i-- > 0;) only = Json{{parts[i], std::move(only)}};
        // Built anew for each leaf, because a successful merge_checked changes it and a later leaf
        // would no longer be tested alone.
        Json defaults = default_settings_json();
        if (!merge_checked(defaults, std::move(only))) return path;
    }
    return std::nullopt;
}

// ---- Writing ----

std::mutex& SettingsFiles::write_lock() {
    // One lock for the process, shared by all SettingsFiles objects, so writes made through
    // different ones still take turns.
    static std::mutex lock;
    return lock;
}

SettingsView SettingsFiles::load(const std::optional<fs::path>& root) const {
    // Without a root the trust test is not called; the false passed then has no effect, because
    // load_layer looks at trust only for a project layer.
    return load_settings_view(global_path_, root, root && trusted(*root));
}

Result<std::string> json_to_toml(const Json& value) {
    auto text = formats::toml_value_text(value);
    if (!text) return std::unexpected(errors::settings_value_invalid(std::string(kNullInside)));
    return std::move(*text);
}

Result<std::string> layer_text(const Json& values) {
    auto document = formats::TomlDocument::parse("").value();
    for (const auto& [key, value] : values.items()) {
        // Converted first just to refuse a null inside the value, with an error that names the
        // top-level key; the text itself is not used.
        if (auto toml = json_to_toml(value); !toml)
            return std::unexpected(invalid(key, toml.error().message()));
        // The key is passed as a single segment, so a name with a dot in it is not split into
        // nested tables.
        if (auto set = document.set_at({key}, value, formats::TomlDocument::ObjectForm::section); !set)
            return std::unexpected(invalid(key, set.error().message()));
    }
    return document.text();
}

Result<void> set_layer_value(const SettingsFiles& files, const std::optional<fs::path>& root,
                             std::string_view key, Json value) {
    if (root) {
        // Runs before anything touches the disk, and for a removal too: a null value for "keymap"
        // is refused in a project as a set would be.
        if (auto global = first_global_only_path(key, value))
            return std::unexpected(invalid(key, *global + " belongs to the global layer, not the project's"));
    }
    const auto segments = split_key_path(key);
    if (std::ranges::any_of(segments, &std::string::empty))
        return std::unexpected(invalid(key, "not a settings key"));
    const Json defaults = default_settings_json();
    const KeyStatus status = key_status(segments, defaults);
    if (status == KeyStatus::unknown) return std::unexpected(invalid(key, "not a key of the settings"));

    const fs::path path = layer_path(files.global_path(), root);
    const std::string shown = path_text(path);
    // The interim layer first, so a key it holds cannot come back over this write at the next read.
    migrate_interim_layer(path, root);
    const app::HandEditFaults faults{
        .unreadable =
            [&](std::string cause) { return errors::settings_layer_unreadable(shown, std::move(cause)); },
        .unwritable =
            [&](std::string cause) { return errors::settings_write_failed(shown, std::move(cause)); }};
    // Checks a layer over the defaults alone, so a fault in the other layer cannot block this
    // write. Global-only keys in a project file are stripped first, as load_layer does, so an
    // ignored key does not block it either.
    auto fits = [&](Json values) {
        if (root) strip_global_only(values);
        Json over = defaults;
        return merge_checked(over, std::move(values));
    };
    // A null at the top means removal and passes; a null further inside is refused here, before
    // the layer's file is edited.
    if (!value.is_null()) {
        if (auto text = json_to_toml(value); !text)
            return std::unexpected(invalid(key, text.error().message()));
    }
    // A new map entry given as an object gets its own section header, while an object set on a
    // known key is written inline.
    const auto form = status == KeyStatus::new_entry ? formats::TomlDocument::ObjectForm::section
                                                     : formats::TomlDocument::ObjectForm::inline_table;
    // The one change is laid over the bytes read, and written only while the file still holds them:
    // an editor that saved meanwhile is read again rather than overwritten.
    const auto change = [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
        // May run more than once if the file changes meanwhile, so it starts from the text given
        // and only reads `value` and `segments`, never moving from them.
        auto read = loaded_from(now);
        if (!read) return std::unexpected(errors::settings_layer_unreadable(shown, std::move(read.error())));
        auto document = formats::TomlDocument::parse("").value();
        if (*read) {
            // The content already there must fit before the edit, so that an old fault is reported
            // against the layer and not blamed on the key being set.
            if (auto present = fits(std::move((*read)->values)); !present)
                return std::unexpected(errors::settings_layer_unreadable(shown, present.error().message()));
            document = std::move((*read)->document);
        }
        auto edited = value.is_null() ? document.remove_at(segments) : document.set_at(segments, value, form);
        if (!edited) return std::unexpected(invalid(key, "invalid value: " + edited.error().message()));
        // The edited document is checked whole: a value can be valid TOML and still have the wrong
        // type for its key.
        if (auto result = fits(toml_to_json(document)); !result)
            return std::unexpected(invalid(key, "invalid value: " + result.error().message()));
        return std::optional<std::string>(document.text());
    };
    TRY(app::edit_hand_edited(layer_file(path, root), SettingsFiles::write_lock(), change, faults));
    return {};
}

// ---- The interim JSON layers ----

void migrate_interim_layer(const fs::path& toml_path, const std::optional<fs::path>& root) {
    const fs::path json_path = toml_path.parent_path() / "settings.json";
    std::error_code ec;
    // The usual case ends here without taking the write lock. The error-code overload makes an
    // unreadable path count as absent instead of throwing.
    if (!fs::is_regular_file(json_path, ec)) return;
    const std::string shown = path_text(json_path);
    // Why it is not carried over, as the log tells it.
    std::string why;
    // Stores the bare cause in `why` and also wraps it as the error the edit needs, so the final
    // log line can give the cause without unwrapping an error.
    const auto not_carried = [&](std::string cause) {
        why = std::move(cause);
        return errors::io_error(why);
    };
    // Read again with the lock held: another write may have carried it over meanwhile.
    const auto change = [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
        std::error_code missing;
        // Answers no text at all, unlike the text returned below, because there is nothing left to
        // carry.
        if (!fs::is_regular_file(json_path, missing)) return std::optional<std::string>{};
        auto bytes = read_layer_file(json_path, root, app::kStoredFileLimits.max_bytes);
        if (!bytes || !*bytes)
            return std::unexpected(not_carried(bytes ? std::string("it is gone")
                                                     : app::file_fault_cause(bytes.error(), json_path)));
        auto parsed = app::parse_json_bounded<Json>(**bytes, app::kStoredFileLimits, shown);
        if (!parsed || !parsed->is_object())
            return std::unexpected(
                not_carried(parsed ? std::string("not a JSON object") : parsed.error().text));
        auto read = loaded_from(now);
        if (!read)
            return std::unexpected(not_carried(
                errors::settings_layer_unreadable(path_text(toml_path), std::move(read.error())).message()));
        auto document = formats::TomlDocument::parse("").value();
        // The existing document is the base and the JSON leaves are set over it, so keys found
        // only in the TOML file survive. The result is not checked as settings here; that happens
        // when the layer is loaded.
        if (*read) document = std::move((*read)->document);
        std::vector<std::string> path;
        carry_leaves(document, *parsed, path, shown);
        return std::optional<std::string>(document.text());
    };
    const auto rename_json = [&] {
        fs::path migrated = json_path;
        // += appends to the file name, where / would add a path component.
        migrated += ".migrated";
        std::error_code renamed;
        fs::rename(json_path, migrated, renamed);
        // A failed rename is only logged. The JSON then stays in place, and the next view or write
        // carries its values over again.
        if (renamed) log_settings(shown + " was carried over but could not be renamed: " + renamed.message());
    };
    // Both faults go through not_carried, so `why` is filled for failures that arise outside the
    // callback as well.
    const app::HandEditFaults faults{
        .unreadable =
            [&](std::string cause) {
                return not_carried(
                    errors::settings_layer_unreadable(path_text(toml_path), std::move(cause)).message());
            },
        .unwritable =
            [&](std::string cause) {
                return not_carried(
                    errors::settings_write_failed(path_text(toml_path), std::move(cause)).message());
            }};
    auto carried = app::edit_hand_edited(layer_file(toml_path, root), SettingsFiles::write_lock(), change,
                                         faults, rename_json);
    // Failure ends in the log, not in a return value, so loading a view or writing a key goes on
    // with the TOML layer as it stands.
    if (!carried) log_settings(shown + " is not carried over: " + why);
}

}  // namespace tarnwick::editor::settings
