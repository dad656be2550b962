// Our fuzzy matcher: a needle of lowered characters found in order in a haystack, scored by how
// the matched characters sit (word starts, runs of neighbours, gaps), in the manner of fzf's
// optimal alignment. Case is ignored and accented letters match their base letter. Positions are
// counted in characters (Unicode scalar values), so for ASCII text in bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::editor::search {

// Which characters of a small alphabet a text holds, one bit each: a-z (A-Z counted as their
// lower-case letter) 0 to 25, 0-9 26 to 35, then _ - . / $ : ~ # from 36 to 43. Other bytes, all of
// a non-ASCII character's included, add nothing.
std::uint64_t char_mask(std::string_view text);

// Whether `text` holds every character `needed` does.
constexpr bool mask_covers(std::uint64_t text, std::uint64_t needed) { return (text & needed) == needed; }

struct MatcherConfig {
    std::u32string delimiters;
    std::int32_t bonus_boundary_white = 10;
    std::int32_t bonus_boundary_delimiter = 9;
    // Whether the start of a text counts as following a delimiter (else as following white space).
    bool start_after_delimiter = false;
    bool normalize = true;
};
// Paths: "/" and "\" delimit, white space gives 8, a delimiter 9, the start counts as a delimiter.
MatcherConfig path_preset();
// Names: "/,:;|" delimit, white space gives 10, a delimiter 9, the start counts as white space.
MatcherConfig default_preset();

// A needle: its characters lowered and, with normalisation, stripped of their accents.
using Needle = std::u32string;
Needle make_needle(std::string_view lowered, bool normalize = true);

// Full Unicode lower-casing.
std::string lower_text(std::string_view text);

// What a haystack can give a needle at most, known before it is matched: the characters of the
// mask alphabet that stand where a bonus is given, and the neighbouring pairs of them it holds
// (hashed into 64 bits). A haystack with other characters tells nothing: every bit set.
struct MatchHints {
    std::uint64_t bonus_chars = ~std::uint64_t{0};
    std::uint64_t pairs = ~std::uint64_t{0};
};

// What a path search needs of a key ("/"-separated): the masks of the key, of its file name (after
// the last "/") and of its directory (before it), the hints of the key and of the name, and where the
// name starts, in bytes and in characters.
struct PathFacts {
    std::uint64_t key_mask = 0, name_mask = 0, dir_mask = 0;
    MatchHints key_hints, name_hints;
    std::uint32_t name_at = 0, name_chars = 0;
    bool ascii = true;
};

class FuzzyMatcher {
public:
    explicit FuzzyMatcher(MatcherConfig config);

    // The score (below 65536) when every character of the needle occurs in order in the haystack.
    // An empty needle matches with 0.
    std::optional<std::uint16_t> match(const Needle& needle, std::string_view haystack);
    // The same for a haystack already known to be ASCII or not.
    std::optional<std::uint16_t> match(const Needle& needle, std::string_view haystack, bool ascii);
    // The same, with the positions of the matched characters, ascending.
    std::optional<std::uint16_t> match_positions(const Needle& needle, std::string_view haystack,
                                                 std::vector<std::uint32_t>& positions);

    // The hints of a haystack under this configuration.
    MatchHints hints(std::string_view haystack) const;
    // The facts of a key in one pass over it: as char_mask and hints of each part give them.
    PathFacts path_facts(std::string_view key) const;
    // No haystack with these hints gives the needle a higher score.
    std::uint32_t max_score(const Needle& needle, const MatchHints& hints = {}) const;

private:
    std::optional<std::uint16_t> run(const Needle& needle, std::string_view haystack,
                                     std::vector<std::uint32_t>* positions);
    std::optional<std::uint16_t> run(const Needle& needle, std::string_view haystack, bool ascii,
                                     std::vector<std::uint32_t>* positions);
    template <class Text>
    std::optional<std::uint16_t> align(const Needle& needle, const Text& text,
                                       std::vector<std::uint32_t>* positions);
    // Fills `chars_` (original) and `folded_` (lowered, normalised) from the haystack.
    void load(std::string_view haystack);

    MatcherConfig config_;
    // The class of each ASCII character under this configuration.
    std::array<std::uint8_t, 128> ascii_classes_{};
    // Whether a character of the class `at` after one of the class `before` gets a bonus, at
    // [before * 8 + at].
    std::array<bool, 64> bonus_given_{};
    // Reused from call to call.
    std::u32string chars_;
    std::u32string folded_;
    std::vector<std::int32_t> bonus_;
    std::u32string window_;
    std::vector<std::size_t> row_starts_;
    std::vector<std::int32_t> scores_;
    std::vector<std::int32_t> run_bonus_;
    std::vector<std::uint8_t> diagonal_;
};

// A search pattern of the default preset: atoms separated by white space, each matched fuzzily;
// the score is the sum of the atoms' scores, none when an atom does not match.
class Pattern {
public:
    explicit Pattern(std::string_view text);
    bool empty() const { return atoms_.empty(); }
    std::optional<std::uint32_t> score(FuzzyMatcher& matcher, std::string_view haystack) const;

private:
    std::vector<Needle> atoms_;
};

}  // namespace tarnwick::editor::search
