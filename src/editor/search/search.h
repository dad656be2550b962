// Go to File and Go to Symbol over a root's index: the typed query normalised, every key (or
// symbol) tested against the query's character mask, matched fuzzily, weighted (a match in the
// file name beats any elsewhere, exact names and prefixes get fixed bonuses, word starts add,
// recently opened files rise) and cut to the best few. The tables searched are copies of the
// root's index (editor/search/snapshot.h), so nothing waits behind a search.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/index/file_map.h"
#include "editor/search/fuzzy.h"
#include "syntax/symbol.h"

namespace tarnwick::editor::search {

// One file of the table: its root-relative key and what the search needs of it precomputed.
struct FileEntry {
    std::string_view key;          // in its table's text
    std::uint32_t name_at = 0;     // byte offset of the file name in the key
    std::uint32_t name_chars = 0;  // characters before the file name
    std::uint64_t key_mask = 0, name_mask = 0, dir_mask = 0;
    // Under the path preset; the key's serve its directory too.
    MatchHints key_hints, name_hints;
    bool ascii = true;

    std::string_view name() const { return key.substr(name_at); }
    // The text before the last "/", without it; empty when there is none.
    std::string_view dir() const { return name_at == 0 ? std::string_view() : key.substr(0, name_at - 1); }
};

// The files of a root in key order. The keys lie in the blocks the table holds (the index's own, which
// never move and are only appended to), one after another in key order as the index took them, so a
// walk over the table mostly reads memory in order; the table moves but is never copied.
struct FileTable {
    FileTable() = default;
    FileTable(FileTable&&) noexcept = default;
    FileTable& operator=(FileTable&&) noexcept = default;
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    std::vector<FileEntry> files;
    std::vector<std::shared_ptr<const char[]>> blocks;
    // The entry of the key, or null.
    const FileEntry* find(std::string_view key) const;
};
// The table of the keys (in key order, each once). The entries of keys that lie where they lay in
// `before` are taken from it rather than worked out again.
FileTable file_table(index::KeyViews keys, const FileTable* before = nullptr);
FileTable file_table(std::vector<std::string> keys);

struct SymbolEntry {
    std::uint32_t file = 0;  // its file in the table's `files`
    syntax::Symbol symbol;
    std::uint64_t name_mask = 0, container_mask = 0;
};
// The symbols of a root: the files holding any, in key order, and their symbols in stored order.
struct SymbolTable {
    std::vector<std::string> files;
    std::vector<SymbolEntry> symbols;
};
SymbolTable symbol_table(std::vector<std::pair<std::string, std::vector<syntax::Symbol>>> files);

// The type kinds: class, struct, enum, interface and type.
inline constexpr std::uint32_t kTypeKinds = 0x105C;
constexpr bool is_type_kind(syntax::SymbolKind kind) {
    return (kTypeKinds >> static_cast<std::uint32_t>(kind)) & 1;
}

// The limit given, capped at 10,000; 100 without one.
std::size_t effective_limit(std::optional<std::uint32_t> limit);

struct QueryPart {
    Needle needle;
    std::string lowered;
    std::string typed;
    std::uint64_t mask = 0;
    bool empty() const { return lowered.empty(); }
};
QueryPart query_part(std::string_view typed);

// A file query normalised: none for the recent-file listing; else the file part and, when the
// query has a "/", the directory part.
struct FileQuery {
    QueryPart file;
    std::optional<QueryPart> dir;
};
std::optional<FileQuery> normalize_file_query(std::string_view query);

// A symbol query normalised: none for the listing of the first symbols.
struct SymbolQuery {
    QueryPart name;
    std::optional<QueryPart> container;
};
std::optional<SymbolQuery> normalize_symbol_query(std::string_view query);

// 4000 for the same name, 3000 for a name whose stem is the part, 600 for a prefix, 0 otherwise;
// 200 more when the name begins with the part as typed.
std::uint32_t name_bonus(const QueryPart& part, std::string_view name);
// Whether character i of the text starts a word.
bool is_word_boundary(const std::u32string& chars, std::size_t i);
// 12 per position at a word start, 40 more when the first is one.
std::uint32_t boundary_bonus(std::string_view text, const std::vector<std::uint32_t>& positions);
// 900 - 12 i for the i-th most recent, 0 past the 75th and for a file not in the list.
std::uint32_t recency_bonus(const std::vector<std::string>& recent, std::string_view key);
constexpr std::uint32_t recency_bonus_at(std::size_t i) {
    return i >= 75 ? 0 : 900 - 12 * static_cast<std::uint32_t>(i);
}

// Every file name match scores above every whole-key match.
inline constexpr std::uint32_t kNameMatch = 0x100000;

struct FileMatch {
    const FileEntry* file = nullptr;
    std::uint32_t score = 0;
    std::vector<std::uint32_t> indices;
};
// The best files of the table, best first, at most the effective limit; for an empty query the
// recent files that exist, newest first, scored 900, 899, … (never below 1).
std::vector<FileMatch> find_files_in_index(const FileTable& table, const std::vector<std::string>& recent,
                                           std::string_view query, std::optional<std::uint32_t> limit);

struct SymbolMatch {
    const SymbolEntry* symbol = nullptr;
    std::uint32_t score = 0;
    std::vector<std::uint32_t> indices;
};
// The best symbols (only type kinds with `types_only`); for an empty query the first symbols in
// key and stored order, scored 0.
std::vector<SymbolMatch> find_symbols_in_index(const SymbolTable& table,
                                               const std::vector<std::string>& recent, std::string_view query,
                                               bool types_only, std::optional<std::uint32_t> limit);

}  // namespace tarnwick::editor::search
