// The spell check of a text: which stretches are checked (prose documents whole, outside code
// fences and inline code), how they are cut into words, and the words the dictionaries do not know,
// with their offsets in UTF-16 code units as the page counts them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/spell/dictionary.h"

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
// {word, start, end, context}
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

// The English dictionary with the user's word sets beside it.
class Speller {
public:
    // Fails with the reason when the system's English dictionary cannot be loaded.
    static std::expected<Speller, std::string> english(std::vector<std::shared_ptr<const WordSet>> custom = {});
    // The word as written, in lower case, capitalised or in capitals, or a custom word.
    bool known(std::string_view word, std::string_view lower) const;

private:
    struct Dictionary;
    std::shared_ptr<Dictionary> dictionary_;
    std::vector<std::shared_ptr<const WordSet>> custom_;
};

// "latex", "markdown", "asciidoc", "plaintext", "restructuredtext".
bool is_prose_language(std::string_view language);
// The text outside fences (lines beginning, after white space, with ``` or ~~~) and inline code.
std::vector<SpellRange> prose_ranges(std::string_view text);

// The misspellings, sorted by position; nothing when `cancelled` answered true.
std::optional<std::vector<Misspelling>> spell_check_text(const Speller& speller, std::string_view text,
                                                         const std::vector<SpellRange>& ranges,
                                                         const std::function<bool()>& cancelled);

// A document's text: prose languages whole; other languages need their grammar's comments and
// literals, which are not read yet, so they give no ranges.
std::optional<std::vector<Misspelling>> spell_document_text(const Speller& speller, std::string_view text,
                                                            std::string_view language, const SpellScope& scope,
                                                            const std::function<bool()>& cancelled);

}  // namespace tarnwick::editor::spell
