/*
 * Resolves a file to a language through tables that hold positions in definitions_, so a table has
 * meaning only beside the definitions it was built from. build_lookup_tables puts the definitions'
 * rules down first and a root's file types over them. tables_for picks the tables for a path, and
 * lookup goes from path override through name, wildcard and extension to the first line. When that
 * finds nothing, the provider's languages are tried. The roots and the provider have a lock each,
 * while definitions_ stays fixed after construction and is read without one.
 */
#include "code_languages/registry.h"

#include <algorithm>
#include <fstream>

#include <toml++/toml.h>

#include "code_languages/paths.h"
#include "core/error_log.h"
#include "core/shared_ops.h"
#include "core/utf8.h"

namespace tarnwick::editor::languages {
namespace {

// First-line patterns look at the start of the line: a file of one long line (a minified bundle, a
// 200 MB log) is not turned whole into code points for them.
constexpr std::size_t kFirstLineRead = 4096;

std::string_view first_line_start(std::string_view line) {
    if (line.size() <= kFirstLineRead) return line;
    std::size_t cut = kFirstLineRead;
    // Not inside a character: back to the first byte of the one the limit falls in.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    // A character that straddles the limit is dropped whole: if a three-byte one fills bytes 4095
    // to 4097, line[4096] is a continuation byte, cut steps back to 4095 and 4095 bytes are kept.
    return line.substr(0, cut);
}

// A marker file larger than this is not read: it does not hold.
constexpr std::uintmax_t kMarkerFileLimit = 4 * 1024 * 1024;

// Bytes from 0x80 up pass unchanged, so a UTF-8 sequence stays intact and letters outside ASCII
// keep their case.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), ascii_lower);
    return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool has_wildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// Longest first; equal lengths keep their order.
void sort_longest_first(std::vector<std::pair<std::string, std::uint32_t>>& list) {
    std::ranges::stable_sort(list,
                             [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

std::optional<std::uint32_t> index_of(const std::vector<LanguageConfig>& definitions, std::string_view id) {
    for (std::size_t i = 0; i < definitions.size(); ++i)
        if (definitions[i].id == id) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

// The last component as text; a name that is not valid UTF-8 is the empty name.
std::string_view file_name(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return app::is_valid_utf8(name) ? name : std::string_view();
}

// Walks the dotted key part by part: for "tool.x" it gets "tool", needs that to be a table, then
// gets "x" inside it, which must be a table too. A missing, oversized, unreadable or malformed
// file counts as a marker that does not hold.
bool toml_table_at(const fs::path& file, std::string_view key_path) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > kMarkerFileLimit) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    if (!in) return false;
    try {
        const toml::table document = toml::parse(text);
        const toml::node* node = &document;
        std::size_t at = 0;
        while (true) {
            const auto dot = std::min(key_path.find('.', at), key_path.size());
            const auto* table = node->as_table();
            if (!table) return false;
            node = table->get(key_path.substr(at, dot - at));
            if (!node) return false;
            if (dot == key_path.size()) break;
            at = dot + 1;
        }
        return node->is_table();
    } catch (const toml::parse_error&) {
        return false;
    }
}

bool entry_matches(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = app::to_valid_utf8(it->path().filename().native());
        // The length test keeps prefix and suffix from sharing bytes: "ab*ba" must not match
        // "aba", which starts with "ab" and ends with "ba" but has 3 bytes against the 4 needed.
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix))
            return true;
    }
    return false;
}

bool marker_holds(const fs::path& folder, std::string_view marker) {
    // "#" is looked for first, so a "*" in such a marker is taken literally. Otherwise the first
    // "*" splits the name, and a later one is plain text of the suffix.
    if (const auto hash = marker.find('#'); hash != std::string_view::npos)
        return toml_table_at(folder / std::string(marker.substr(0, hash)), marker.substr(hash + 1));
    if (const auto star = marker.find('*'); star != std::string_view::npos)
        return entry_matches(folder, marker.substr(0, star), marker.substr(star + 1));
    std::error_code ec;
    return fs::exists(folder / std::string(marker), ec);
}

}  // namespace

LookupTables build_lookup_tables(const std::vector<LanguageConfig>& definitions, const FileTypes& types,
                                 const std::optional<fs::path>& root) {
    // In the maps the last writer wins, so the settings' assignments further down replace those of
    // the definitions. In the lists the order decides, because lookup takes the first hit.
    LookupTables tables;
    std::vector<std::pair<std::string, std::uint32_t>> own_wildcards, settings_wildcards;
    for (std::uint32_t i = 0; i < definitions.size(); ++i) {
        const auto& definition = definitions[i];
        std::vector<std::string_view> removed;
        if (auto it = types.file_types.find(definition.id); it != types.file_types.end())
            for (const auto& pattern : it->second.removed_patterns)
                removed.push_back(app::trim_ascii_space(pattern));
        // Removal filters only what the definition itself brings; patterns the settings add are
        // not checked against it. Case is ignored, so "*.H" removes the extension "h".
        auto is_removed = [&](std::string_view rule) {
            return std::ranges::any_of(
                removed, [&](std::string_view r) { return equal_ignoring_ascii_case(r, rule); });
        };
        for (const auto& extension : definition.extensions)
            if (!is_removed("*." + extension)) tables.extensions[lower_ascii(extension)] = i;
        for (const auto& name : definition.filenames) {
            if (is_removed(name)) continue;
            if (has_wildcard(name))
                own_wildcards.emplace_back(name, i);
            else
                tables.names[name] = i;
        }
        if (definition.first_line) {
            auto pattern = compile_line_pattern(*definition.first_line);
            if (pattern)
                tables.first_lines.emplace_back(std::move(*pattern), i);
            else
                app::log_error("[language] " + definition.id +
                               ": invalid first-line pattern: " + pattern.error().message());
        }
    }
    for (const auto& [id, association] : types.file_types) {
        const auto index = index_of(definitions, id);
        if (!index) continue;
        for (const auto& given : association.patterns) {
            const auto pattern = app::trim_ascii_space(given);
            if (pattern.empty()) continue;
            // min keeps substr in range for a one-character pattern. "*.tar.gz" leaves "tar.gz"
            // and becomes an extension; "*.t?" and a bare "*." go to the wildcards; "Makefile"
            // becomes an exact name.
            const auto rest = pattern.substr(std::min<std::size_t>(2, pattern.size()));
            if (pattern.starts_with("*.") && !rest.empty() && !has_wildcard(rest))
                tables.extensions[lower_ascii(rest)] = *index;
            else if (has_wildcard(pattern))
                settings_wildcards.emplace_back(std::string(pattern), *index);
            else
                tables.names[std::string(pattern)] = *index;
        }
        for (const auto& given : association.hashbangs)
            if (const auto name = app::trim_ascii_space(given); !name.empty())
                tables.hashbangs.emplace_back(std::string(name), *index);
    }
    // The two lists are sorted apart and then joined, so a short wildcard from the settings still
    // comes before a longer one of a definition.
    sort_longest_first(settings_wildcards);
    sort_longest_first(own_wildcards);
    tables.wildcards = std::move(settings_wildcards);
    tables.wildcards.insert(tables.wildcards.end(), own_wildcards.begin(), own_wildcards.end());
    for (const auto& [key, given_id] : types.overrides) {
        const auto id = app::trim_ascii_space(given_id);
        if (id.empty()) continue;
        const auto index = index_of(definitions, id);
        if (!index) continue;
        const fs::path path(key);
        // With the root "/work/app", the key "src/x.h" becomes "/work/app/src/x.h"; without a root
        // it stays as given.
        tables.overrides.emplace_back((path.is_absolute() || !root ? path : *root / path).native(), *index);
    }
    return tables;
}

// Position matters where definitions compete: the later one wins a shared extension or file name,
// the earlier one wins when first-line patterns of both match. A redefinition keeps the position
// of the one it replaces.
LanguageRegistry::LanguageRegistry(std::vector<LanguageConfig> definitions) {
    for (auto& definition : definitions) {
        if (auto at = index_of(definitions_, definition.id))
            definitions_[*at] = std::move(definition);
        else
            definitions_.push_back(std::move(definition));
    }
    defaults_ = std::make_shared<const LookupTables>(build_lookup_tables(definitions_, {}, std::nullopt));
}

std::vector<LanguageConfig> LanguageRegistry::extra_language_configs() const {
    std::shared_ptr<const LanguageProvider> provider;
    {
        // Only the pointer is taken under the lock. The provider runs outside it, so a slow one
        // does not hold up set_language_provider, and the shared pointer keeps it alive if it is
        // replaced meanwhile.
        std::lock_guard guard(provider_lock_);
        provider = provider_;
    }
    std::vector<LanguageConfig> kept;
    // An empty std::function counts as no provider; calling it would throw.
    if (!provider || !*provider) return kept;
    for (auto& config : (*provider)()) {
        if (index_of(definitions_, config.id) || index_of(kept, config.id)) continue;
        kept.push_back(std::move(config));
    }
    return kept;
}

std::vector<LanguageConfig> LanguageRegistry::all_language_configs() const {
    auto all = definitions_;
    for (auto& extra : extra_language_configs()) all.push_back(std::move(extra));
    return all;
}

std::optional<LanguageConfig> LanguageRegistry::language_by_id(std::string_view id) const {
    if (auto at = index_of(definitions_, id)) return definitions_[*at];
    auto extras = extra_language_configs();
    if (auto at = index_of(extras, id)) return std::move(extras[*at]);
    return std::nullopt;
}

std::optional<std::string> LanguageRegistry::ui_mode_for_id(std::string_view id) const {
    // The provider is not asked here, so the id of an extra language gives nothing.
    if (auto at = index_of(definitions_, id)) return definitions_[*at].ui_mode;
    return std::nullopt;
}

// With the roots "/w" and "/w/app", a file under "/w/app" gets the tables of the deeper one. The
// returned pointer keeps them alive after the lock is released, even if set_root_file_types then
// replaces them.
std::shared_ptr<const LookupTables> LanguageRegistry::tables_for(const fs::path& path) const {
    std::lock_guard guard(roots_lock_);
    const RootEntry* best = nullptr;
    std::size_t best_count = 0;
    for (const auto& entry : roots_) {
        if (!starts_with_components(entry.root.native(), path.native())) continue;
        const auto count = component_count(entry.root.native());
        if (!best || count > best_count) best = &entry, best_count = count;
    }
    return best ? best->tables : defaults_;
}

std::optional<std::uint32_t> LanguageRegistry::lookup(const LookupTables& tables, std::string_view path,
                                                      std::optional<std::string_view> first_line) const {
    if (!tables.overrides.empty()) {
        const auto parts = path_components(path);
        for (const auto& [full, index] : tables.overrides)
            if (path_components(full) == parts) return index;
    }
    const auto name = file_name(path);
    if (auto it = tables.names.find(name); it != tables.names.end()) return it->second;
    for (const auto& [wildcard, index] : tables.wildcards)
        if (wildcard_matches(wildcard, name)) return index;
    if (!name.empty()) {
        // Small names stay on the stack; the longest dotted suffix is tried first.
        char buffer[256];
        std::string heap;
        std::string_view lower;
        if (name.size() <= sizeof buffer) {
            std::ranges::transform(name, buffer, ascii_lower);
            lower = std::string_view(buffer, name.size());
        } else {
            heap = lower_ascii(name);
            lower = heap;
        }
        // For "a.TAR.gz" the keys tried are "tar.gz" and then "gz". A leading dot counts too, so
        // ".bashrc" is tried as the extension "bashrc".
        for (auto dot = lower.find('.'); dot != std::string_view::npos; dot = lower.find('.', dot + 1))
            if (auto it = tables.extensions.find(lower.substr(dot + 1)); it != tables.extensions.end())
                return it->second;
    }
    // The content is consulted only when the name decided nothing. If several words of a "#!" line
    // have an entry, the order of the table picks the language, not the order of the words.
    if (first_line) {
        if (const auto* entry = hashbang_entry_for_line(tables.hashbangs, *first_line)) return entry->second;
        if (!tables.first_lines.empty()) {
            const auto text = pattern_text(first_line_start(*first_line));
            for (const auto& [pattern, index] : tables.first_lines)
                if (line_pattern_matches(pattern, text)) return index;
        }
    }
    return std::nullopt;
}

std::string LanguageRegistry::language_for_file(const fs::path& path,
                                                std::optional<std::string_view> first_line) const {
    if (auto index = lookup(*tables_for(path), path.native(), first_line)) return definitions_[*index].id;
    auto extras = extra_language_configs();
    if (extras.empty()) return "plaintext";
    // The extras need a registry of their own because their positions are not those of
    // definitions_. It has no provider and no roots, so the nested call ends in its default tables
    // or in "plaintext", and a root's file types do not reach the extras.
    const LanguageRegistry among_extras(std::move(extras));
    return among_extras.language_for_file(path, first_line);
}

bool LanguageRegistry::set_root_file_types(const fs::path& root, const FileTypes& types) {
    std::lock_guard guard(roots_lock_);
    const auto parts = path_components(root.native());
    auto entry = std::ranges::find_if(
        roots_, [&](const RootEntry& e) { return path_components(e.root.native()) == parts; });
    if (entry == roots_.end()) {
        // A root that changes nothing gets no entry, so its files use the tables of an enclosing
        // root or the defaults.
        if (types.empty()) return false;
        roots_.push_back(
            {root, types,
             std::make_shared<const LookupTables>(build_lookup_tables(definitions_, types, root))});
        return true;
    }
    if (types.empty()) {
        roots_.erase(entry);
        return true;
    }
    // Repeated calls with the same types, as use_root makes them, end here without building the
    // tables again.
    if (entry->types == types) return false;
    entry->types = types;
    // A new object takes the old one's place, so a lookup that already holds the old pointer
    // finishes on unchanged tables.
    entry->tables =
        std::make_shared<const LookupTables>(build_lookup_tables(definitions_, types, entry->root));
    return true;
}

void LanguageRegistry::set_language_provider(LanguageProvider provider) {
    auto shared = std::make_shared<const LanguageProvider>(std::move(provider));
    std::lock_guard guard(provider_lock_);
    provider_ = std::move(shared);
}

std::optional<std::string> LanguageRegistry::framework_ui_mode(std::string_view id, const fs::path& file,
                                                               const std::optional<fs::path>& root) const {
    auto definition = language_by_id(id);
    if (!definition) return std::nullopt;
    // The order of the modes outranks nearness: a marker of the first mode far up the tree beats
    // one of the second right beside the file.
    for (const auto& mode : definition->framework_ui_modes)
        if (find_marker_folder(root, file, mode.root_markers)) return mode.ui_mode;
    return definition->ui_mode;
}

std::optional<fs::path> find_marker_folder(const std::optional<fs::path>& root, const fs::path& file,
                                           const std::vector<std::string>& markers) {
    for (fs::path folder = file.parent_path();; folder = folder.parent_path()) {
        if (folder.empty()) return std::nullopt;
        if (root && !starts_with_components(root->native(), folder.native())) return std::nullopt;
        for (const auto& marker : markers)
            if (marker_holds(folder, marker)) return folder;
        // The parent of "/" is "/" again, so without this test the loop would not end. It comes
        // after the markers so that the topmost folder is still searched. A relative path ends at
        // the empty folder instead.
        if (!folder.has_relative_path()) return std::nullopt;
    }
}

}  // namespace tarnwick::editor::languages
