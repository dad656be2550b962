// The spell check of a text: which stretches are checked (prose outside code fences and inline
// code, or the comments, literals and declared names of a syntax tree), how they are cut into words
// as identifiers are written, the rules that accept a word, and the suggestions for one. Offsets
// in the answer count UTF-16 code units, as the page does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "editor/spell/dictionary.h"

namespace tarnwick::editor::syntax {
struct SyntaxContext;
}

namespace tarnwick::editor::spell {

enum class RangeClass : std::uint8_t { comment, literal, code, prose };

// A stretch of the text to check, in bytes (end exclusive).
struct SpellRange {
    std::size_t start = 0;
    std::size_t end = 0;
    RangeClass kind = RangeClass::prose;
    bool operator==(const SpellRange&) const = default;
};

struct Misspelling {
    std::string word;
    std::uint32_t start = 0;  // UTF-16 code units
    std::uint32_t end = 0;
    RangeClass context = RangeClass::prose;
    bool operator==(const Misspelling&) const = default;
};
// {start, end, word, context}
nlohmann::ordered_json to_json(const Misspelling& misspelling);

// The `scope` argument: each missing member is true.
struct SpellScope {
    bool code = true;
    bool literals = true;
    bool comments = true;
};

// Reports stop here.
inline constexpr std::size_t kMisspellingCap = 2000;
// The cancellation is asked before every this many ranges.
inline constexpr std::size_t kRangesPerPoll = 64;
inline constexpr std::size_t kSuggestionLimit = 8;

// What one check has decided, kept for the next check with the same word sources.
class KnownWords {
public:
    std::optional<bool> find(const std::string& word, bool code) const;
    void store(const std::string& word, bool code, bool known);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, bool> words_[2];
};

// The embedded word lists and English dictionary, with the user's words and custom dictionaries.
class Speller {
public:
    // The embedded sources alone.
    Speller();
    // Words are trimmed and lower-cased.
    Speller(const std::vector<std::string>& user_words, std::vector<std::shared_ptr<const WordSet>> custom);
    static Result<Speller> english(std::vector<std::shared_ptr<const WordSet>> custom = {});

    // A lower-case word of the program's vocabulary or the user's, plurals of programming terms included.
    bool is_own_word(std::string_view lower) const;
    // Prose, comments and literals.
    bool spell_word_known(std::string_view word) const;
    // A part of an identifier in code: also two known parts joined.
    bool code_word_known(std::string_view word) const;
    bool agent_noun_known(std::string_view lower) const;
    // At most `limit`, the user's own words first; never the word itself.
    std::vector<std::string> suggestions(std::string_view word, std::size_t limit) const;

    KnownWords& known_words() const { return *known_; }

private:
    bool word_known_directly(std::string_view word, std::string_view lower) const;
    bool agent_base_known(const std::vector<std::string>& bases) const;
    bool compound_part_known(std::string_view part) const;
    bool user_or_custom(std::string_view lower) const;
    bool plural_stem_known(std::string_view stem) const;

    WordSet user_words_;
    std::vector<std::shared_ptr<const WordSet>> custom_;
    std::shared_ptr<KnownWords> known_;
};

// The speller for these sources: the one made last time while the words and the dictionary sets
// are the same, so what it has decided carries over.
Speller shared_speller(const std::vector<std::string>& user_words,
                       const std::vector<std::shared_ptr<const WordSet>>& custom);

// Optimal string alignment distance (a swap of two neighbours costs 1), when it is 1 to `maximum`.
std::optional<std::size_t> bounded_edit_distance(const std::u32string& target, std::size_t maximum,
                                                 std::string_view candidate);

// "latex", "markdown", "asciidoc", "plaintext", "restructuredtext".
bool is_prose_language(std::string_view language);
// The text outside fences (lines beginning, after white space, with ``` or ~~~) and inline code.
std::vector<SpellRange> prose_ranges(std::string_view text);
// Texts longer than this are not parsed for their ranges.
inline constexpr std::size_t kMaxSyntaxSpellBytes = 0x500000;
// Comments and literals of the tree, definitions of the locals and names of the outline, sorted by
// start then end, equal ranges once; nothing without a grammar or past the size limit.
std::vector<SpellRange> syntax_ranges(std::string_view language,
                                      const std::optional<std::filesystem::path>& path,
                                      std::string_view text);
// The same over a tree already parsed (an open document's, from the tree cache); nothing past the
// size limit.
std::vector<SpellRange> syntax_ranges(const syntax::SyntaxContext& context);

// The misspellings, sorted by position; nothing when `cancelled` answered true.
std::optional<std::vector<Misspelling>> spell_check_text(const Speller& speller, std::string_view text,
                                                         const std::vector<SpellRange>& ranges,
                                                         const std::function<bool()>& cancelled);

// The misspellings within the ranges of the kinds the scope keeps; nothing when `cancelled`
// answered true.
std::optional<std::vector<Misspelling>> spell_scoped_ranges(const Speller& speller, std::string_view text,
                                                            const std::vector<SpellRange>& ranges,
                                                            const SpellScope& scope,
                                                            const std::function<bool()>& cancelled);

// A document's text: prose languages whole, whatever the scope; other languages by their syntax
// ranges, of the kinds the scope keeps.
std::optional<std::vector<Misspelling>> spell_document_text(const Speller& speller, std::string_view text,
                                                            std::string_view language,
                                                            const std::optional<std::filesystem::path>& path,
                                                            const SpellScope& scope,
                                                            const std::function<bool()>& cancelled);

}  // namespace tarnwick::editor::spell
