// The .editorconfig files above a document: found going upward until one says `root = true`, kept
// per file while its stamp holds, parsed by our own reader, their section names matched in the
// editorconfig dialect, and their properties read into one record.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace re2 {
class RE2;
}

namespace tarnwick::editor::filedefaults {

namespace fs = std::filesystem;

enum class IndentStyle : std::uint8_t { space, tab };
enum class EndOfLine : std::uint8_t { lf, crlf, cr };

struct EditorConfigProperties {
    std::optional<IndentStyle> indent_style;
    std::optional<std::uint32_t> indent_size;  // 1 to 256
    std::optional<std::uint32_t> tab_width;    // 1 to 256
    std::optional<EndOfLine> end_of_line;
    std::optional<std::string> charset;  // utf-8, latin1, utf-16le, utf-16be or utf-8-bom
    std::optional<bool> trim_trailing_whitespace;
    std::optional<bool> insert_final_newline;
    std::optional<std::uint32_t> max_line_length;  // any value, 0 included
    bool operator==(const EditorConfigProperties&) const = default;
};
// All eight members, in the order above, null where a property is not given.
nlohmann::ordered_json to_json(const EditorConfigProperties& properties);

// A section name compiled: `*` and `?` stop at "/", `**` crosses folders, `[...]` and `[!...]`
// classes, `{a,b}` alternatives (an empty one dropped), a backslash escapes the next character.
class SectionGlob {
public:
    // Past this an expanded section name does not compile, and past the second a file's sections
    // compile no more: a small file cannot ask for unbounded patterns.
    static constexpr std::size_t kMaxPatternBytes = 64u << 10;
    static constexpr std::size_t kMaxFilePatternBytes = 256u << 10;

    // None when the name does not compile (a class without its "]", an alternative without its "}",
    // a name too large once its ranges are written out).
    static std::optional<SectionGlob> compile(std::string_view section_name);
    // The same for a name already expanded and anchored.
    static std::optional<SectionGlob> compile_anchored(std::string_view pattern);
    // `relative`: the file's path from the .editorconfig's folder, with "/" between its parts.
    bool matches(std::string_view relative) const;

private:
    std::shared_ptr<const re2::RE2> regex_;
};

// Numeric ranges {n..m} (at most 1,000 apart) written out as {n,n+1,...,m}; anything else unchanged.
// None when the result would pass SectionGlob::kMaxPatternBytes.
std::optional<std::string> expand_numeric_ranges(std::string_view name);
// The expanded name anchored as the glob is matched: "**/" before a name without "/", one leading
// "/" taken off a name with one.
std::string anchored_section_name(std::string_view name);

struct EditorConfigSection {
    std::optional<SectionGlob> glob;  // none: the section never matches
    std::vector<std::pair<std::string, std::string>> properties;
};
struct ParsedEditorConfig {
    std::vector<EditorConfigSection> sections;
    bool root = false;
};
ParsedEditorConfig parse_editorconfig(std::string_view text);

// Key → value, a later value of a key replacing the earlier one.
using PropertyMap = std::map<std::string, std::string, std::less<>>;
// The value lower-cased; none when absent or "unset".
std::optional<std::string> editorconfig_value(const PropertyMap& map, std::string_view key);
// The value as a number from 1 to 256.
std::optional<std::uint32_t> editorconfig_number(const PropertyMap& map, std::string_view key);
// The record, or none when it would hold nothing.
std::optional<EditorConfigProperties> read_properties(const PropertyMap& map);

// Where the repository may not lead the search: for a file inside one of `roots`, a linked
// .editorconfig is read only when its target lies inside a root or `home`. Empty: links are followed.
struct EditorConfigScope {
    std::vector<fs::path> roots;
    std::optional<fs::path> home;
};

// An .editorconfig is read again only when its device, inode, size or modification time changed.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::timespec modified{};
    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The .editorconfig files seen so far by their path, present with their parse or missing; filled on
// demand. Files are read and parsed outside its lock; lookups are shared.
class EditorConfigCache {
public:
    // Past this an .editorconfig counts as missing.
    static constexpr std::uint64_t kMaxFileBytes = 1u << 20;

    // The parse of the candidate, or none when it is missing (or unreadable, not UTF-8, too large).
    std::shared_ptr<const ParsedEditorConfig> lookup(const fs::path& candidate, const FileStamp* stamp);
    // How many .editorconfig files were read and parsed (not served from what was kept).
    std::uint64_t file_reads() const;

private:
    struct Entry {
        std::optional<FileStamp> stamp;  // none: missing
        std::shared_ptr<const ParsedEditorConfig> parsed;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t reads_ = 0;
};

// The properties the .editorconfig files above `file` (an absolute path) give it; none when no
// section of any of them matches, or what matches gives nothing understood.
std::optional<EditorConfigProperties> resolve_editorconfig(EditorConfigCache& cache, const fs::path& file,
                                                           const EditorConfigScope& scope = {});

}  // namespace tarnwick::editor::filedefaults
