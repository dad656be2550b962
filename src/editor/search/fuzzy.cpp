/*
 * Scores how well a typed text matches a haystack as a subsequence, rewarding word starts and
 * neighbouring characters and charging for gaps. A Pattern lowers its text, splits it at
 * whitespace into needles and sums the scores a FuzzyMatcher gives them. The matcher narrows the
 * haystack to a window and fills a score table row by row, keeping all rows only when positions
 * are wanted, to walk back through them. Masks and hints feed max_score, an upper bound found
 * without aligning. Matching writes to the matcher's reused buffers, so one matcher must not match
 * on two threads at once.
 */
#include "editor/search/fuzzy.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>

#include "core/utf8.h"

namespace tarnwick::editor::search {

namespace {

// A matched character earns 16 before bonuses; the first skipped character of a gap costs 3 and
// each further one 1. Two matches with four characters between them pay 3 + 3 * 1 = 6.
constexpr std::int32_t kMatch = 16;
constexpr std::int32_t kGapStart = 3;
constexpr std::int32_t kGapExtension = 1;
constexpr std::int32_t kBoundary = kMatch / 2;
constexpr std::int32_t kNonWord = kBoundary;
// Works out to 7, just under the 8 of a boundary, so a capital inside a word ranks slightly below
// a word start.
constexpr std::int32_t kCamel = kBoundary - kGapExtension;
// Comes to 4, the least that a character directly after the previous match gains on top of kMatch.
constexpr std::int32_t kConsecutive = kGapStart + kGapExtension;
constexpr std::int32_t kFirstCharFactor = 2;
// What max_score weighs one by one of a needle.
constexpr std::size_t kWeighedChars = 16;
// Marks a cell without a score. A quarter of the smallest value leaves room to subtract gap costs
// without overflow.
constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min() / 4;

// The order carries meaning: is_word takes everything from `lower` on as a word character, and
// `number` must stay last because the constructor loops up to it. Values must stay below 8, since
// class pairs are stored at before * 8 + at in 64 entries.
enum class CharClass : std::uint8_t { white, non_word, delimiter, lower, upper, letter, number };

bool is_word(CharClass c) { return c >= CharClass::lower; }

// Gives 44 characters a bit of a 64-bit mask: 0 to 25 for letters in either case, 26 to 35 for
// digits, 36 to 43 for punctuation. -1 means the character is not tracked, so a mask says nothing
// about whether it is there.
std::int32_t mask_bit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '0' && c <= '9') return 26 + (c - '0');
    switch (c) {
        case '_':
            return 36;
        case '-':
            return 37;
        case '.':
            return 38;
        case '/':
            return 39;
        case '$':
            return 40;
        case ':':
            return 41;
        case '~':
            return 42;
        case '#':
            return 43;
        default:
            return -1;
    }
}

// A character without its accents: the first of its canonical decomposition when that is ASCII.
char32_t base_letter(char32_t c) {
    if (c < 0x80) return c;
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (!nfd) return c;
    icu::UnicodeString decomposed;
    if (!nfd->getDecomposition(static_cast<UChar32>(c), decomposed) || decomposed.isEmpty()) return c;
    // é decomposes into e and a combining accent, so it becomes e; a letter whose decomposition
    // starts outside ASCII stays as it is.
    const UChar32 first = decomposed.char32At(0);
    return first < 0x80 ? static_cast<char32_t>(first) : c;
}

// Maps one character to exactly one, which lets load keep chars_ and folded_ the same length.
// Lowering comes first: É becomes é and then, with `normalize`, e; without it é and e stay
// different.
char32_t fold(char32_t c, bool normalize) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    auto lowered = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    return normalize ? base_letter(lowered) : lowered;
}

// For ASCII, letters, digits and white space are decided before the delimiters are looked at, so
// listing one of those as a delimiter would have no effect.
CharClass class_of(char32_t c, const std::u32string& delimiters) {
    if (c < 0x80) {
        if (c >= 'a' && c <= 'z') return CharClass::lower;
        if (c >= 'A' && c <= 'Z') return CharClass::upper;
        if (c >= '0' && c <= '9') return CharClass::number;
        if (c == ' ' || (c >= '\t' && c <= '\r')) return CharClass::white;
        return delimiters.find(c) != std::u32string::npos ? CharClass::delimiter : CharClass::non_word;
    }
    const auto u = static_cast<UChar32>(c);
    if (u_isUWhiteSpace(u)) return CharClass::white;
    if (delimiters.find(c) != std::u32string::npos) return CharClass::delimiter;
    if (u_islower(u)) return CharClass::lower;
    if (u_isupper(u)) return CharClass::upper;
    if (u_isdigit(u)) return CharClass::number;
    if (u_isalpha(u)) return CharClass::letter;
    return CharClass::non_word;
}

// Rewards a character for what stands before it. In "fooBar" the B gets 7 after a lower-case
// letter, in "foo_bar" the b gets 8 after a non-word character, and the second o of either gets 0.
std::int32_t bonus_for(CharClass before, CharClass at, const MatcherConfig& config) {
    if (is_word(at)) {
        switch (before) {
            case CharClass::white:
                return config.bonus_boundary_white;
            case CharClass::delimiter:
                return config.bonus_boundary_delimiter;
            case CharClass::non_word:
                return kBoundary;
            default:
                break;
        }
        if (before == CharClass::lower && at == CharClass::upper) return kCamel;
        // A digit earns this only where a number starts: in "a12" the 1 gets it and the 2 does
        // not.
        if (before != CharClass::number && at == CharClass::number) return kCamel;
        return 0;
    }
    if (at == CharClass::white) return config.bonus_boundary_white;
    // Punctuation gets its bonus whatever stands before it, so a matched "_" is worth at least 16
    // + 8.
    return kNonWord;
}

}  // namespace

// Bytes of a multi-byte character set no bit, so an é in the text does not set the bit of e even
// though fold can match the two. A missing bit therefore proves that a character is absent only
// for ASCII text.
std::uint64_t char_mask(std::string_view text) {
    std::uint64_t mask = 0;
    for (const char c : text)
        if (const auto bit = mask_bit(static_cast<unsigned char>(c)); bit >= 0)
            mask |= std::uint64_t{1} << bit;
    return mask;
}

// Position 0 counts as following a delimiter, so the first letter of a path earns 9, the same as
// one after "/".
MatcherConfig path_preset() {
    return {.delimiters = U"/\\",
            .bonus_boundary_white = 8,
            .bonus_boundary_delimiter = 9,
            .start_after_delimiter = true,
            .normalize = true};
}

// Here the start counts as following white space, so a first letter earns 10, more than the 9
// after a delimiter.
MatcherConfig default_preset() {
    return {.delimiters = U"/,:;|",
            .bonus_boundary_white = 10,
            .bonus_boundary_delimiter = 9,
            .start_after_delimiter = false,
            .normalize = true};
}

std::string lower_text(std::string_view text) {
    bool ascii = true;
    for (const char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
    // ASCII keeps its length, while lowering through ICU may change the number of bytes, so
    // offsets into the input need not fit the result.
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

// Folds text that is already lowered, because folding is also what strips accents. `normalize`
// must agree with the matcher's config: otherwise an é kept in the needle would never meet the e
// that the haystack's é was folded to.
Needle make_needle(std::string_view lowered, bool normalize) {
    Needle needle;
    for (std::size_t at = 0; at < lowered.size();) {
        const auto unit = app::decode_utf8(lowered.substr(at));
        needle.push_back(fold(unit.code_point, normalize));
        at += unit.length;
    }
    return needle;
}

// Tabulates the classes of ASCII characters and the class pairs that earn a bonus, so that walks
// over bytes need not search the delimiters. Both tables are derived from config_ and would be
// wrong if it changed later.
FuzzyMatcher::FuzzyMatcher(MatcherConfig config) : config_(std::move(config)) {
    for (char32_t c = 0; c < 0x80; ++c)
        ascii_classes_[c] = static_cast<std::uint8_t>(class_of(c, config_.delimiters));
    for (std::uint8_t before = 0; before <= static_cast<std::uint8_t>(CharClass::number); ++before)
        for (std::uint8_t at = 0; at <= static_cast<std::uint8_t>(CharClass::number); ++at)
            bonus_given_[before * 8 + at] =
                bonus_for(static_cast<CharClass>(before), static_cast<CharClass>(at), config_) > 0;
}

// Fills chars_ and folded_ in step, so entry j of both is the same character. Comparison uses the
// folded form, but the bonuses need the original, where upper case is still visible.
void FuzzyMatcher::load(std::string_view haystack) {
    chars_.clear();
    folded_.clear();
    for (std::size_t at = 0; at < haystack.size();) {
        const auto c = static_cast<unsigned char>(haystack[at]);
        if (c < 0x80) {
            chars_.push_back(c);
            folded_.push_back(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            ++at;
            continue;
        }
        const auto unit = app::decode_utf8(haystack.substr(at));
        chars_.push_back(unit.code_point);
        folded_.push_back(fold(unit.code_point, config_.normalize));
        at += unit.length;
    }
}

std::optional<std::uint16_t> FuzzyMatcher::match(const Needle& needle, std::string_view haystack) {
    return run(needle, haystack, nullptr);
}

std::optional<std::uint16_t> FuzzyMatcher::match_positions(const Needle& needle, std::string_view haystack,
                                                           std::vector<std::uint32_t>& positions) {
    // Cleared first, so a failed match or an empty needle leaves the list empty instead of holding
    // an earlier result.
    positions.clear();
    return run(needle, haystack, &positions);
}

namespace {

// A haystack of ASCII bytes, read in place.
struct AsciiText {
    const unsigned char* bytes;
    std::size_t n;
    std::size_t size() const { return n; }
    char32_t folded(std::size_t j) const {
        const unsigned char c = bytes[j];
        return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    }
    char32_t at(std::size_t j) const { return bytes[j]; }
};

// A haystack decoded into characters, with their folded forms.
struct WideText {
    // Both refer to the matcher's own buffers and hold this haystack only until the next load.
    const std::u32string& chars;
    const std::u32string& folds;
    std::size_t size() const { return chars.size(); }
    char32_t folded(std::size_t j) const { return folds[j]; }
    char32_t at(std::size_t j) const { return chars[j]; }
};

}  // namespace

// Works in indices of `text`: bytes for AsciiText, decoded characters for WideText. Positions are
// given in that unit, so for a haystack with multi-byte characters they are not byte offsets.
template <class Text>
std::optional<std::uint16_t> FuzzyMatcher::align(const Needle& needle, const Text& text,
                                                 std::vector<std::uint32_t>* positions) {
    const std::size_t n = text.size(), m = needle.size();
    // The window: from the first place the needle can start to the last place it can end.
    std::size_t first = n, last = 0;
    {
        // For the needle "ab" in "xabab" the window runs from 1 to 4. A haystack that lacks the
        // characters in this order is turned away here, before any table is filled.
        std::size_t i = 0;
        for (std::size_t j = 0; j < n && i < m; ++j)
            if (text.folded(j) == needle[i]) {
                if (i == 0) first = j;
                ++i;
            }
        if (i < m) return std::nullopt;
    }
    {
        std::size_t i = m;
        // The test comes before the decrement, so the unsigned j gets down to `first` and stops
        // without wrapping.
        for (std::size_t j = n; j-- > first;)
            if (text.folded(j) == needle[i - 1]) {
                if (i == m) last = j;
                if (--i == 0) break;
            }
        if (i != 0) return std::nullopt;
    }
    const std::size_t w = last - first + 1;
    auto class_at = [&](std::size_t j) {
        const char32_t c = text.at(j);
        return c < 0x80 ? static_cast<CharClass>(ascii_classes_[c]) : class_of(c, config_.delimiters);
    };
    const CharClass start = config_.start_after_delimiter ? CharClass::delimiter : CharClass::white;
    if (m == 1) {
        // One character: its best place is the one with the largest bonus, the first of equals.
        std::int32_t best = kNone;
        std::size_t end = 0;
        for (std::size_t j = first; j <= last; ++j) {
            if (text.folded(j) != needle[0]) continue;
            // With the path preset, "b" in "ab/b" scores 16 at index 1 and 16 + 9 * 2 = 34 at
            // index 3, so index 3 is the answer.
            const std::int32_t score =
                kMatch + bonus_for(j == 0 ? start : class_at(j - 1), class_at(j), config_) * kFirstCharFactor;
            if (score > best) best = score, end = j;
        }
        if (positions) positions->assign(1, static_cast<std::uint32_t>(end));
        return static_cast<std::uint16_t>(std::clamp<std::int32_t>(best, 0, 65535));
    }
    bonus_.resize(w);
    window_.resize(w);
    {
        // The character just before the window still counts: a window that begins after a "/" gets
        // the delimiter bonus.
        CharClass before = first == 0 ? start : class_at(first - 1);
        for (std::size_t j = 0; j < w; ++j) {
            const CharClass at = class_at(first + j);
            bonus_[j] = bonus_for(before, at, config_);
            window_[j] = text.folded(first + j);
            before = at;
        }
    }
    // Row i holds the best score of the needle's first i + 1 characters with the last one at j. A
    // row is worked out only from just after the first cell of the row above that holds a score (no
    // earlier cell can hold one) to the last cell that leaves room for the rest of the needle; the
    // cells outside are never read.
    const std::size_t rows = positions ? m : 2;
    // Every cell a row reads is written earlier in the same call, so the buffers are only sized.
    if (scores_.size() < rows * w) scores_.resize(rows * w);
    if (run_bonus_.size() < rows * w) run_bonus_.resize(rows * w);
    if (positions) diagonal_.assign(m * w, 0);
    row_starts_.resize(m);
    std::size_t scored = 0;  // the first cell of the row above that holds a score
    for (std::size_t i = 0; i < m; ++i) {
        // A row reads only the one above it, so without positions two rows take turns by i % 2.
        // Walking back needs all m rows, which is why that call uses m * w cells.
        std::int32_t* row = &scores_[(positions ? i : i % 2) * w];
        std::int32_t* run = &run_bonus_[(positions ? i : i % 2) * w];
        const std::int32_t* up = i == 0 ? nullptr : &scores_[(positions ? i - 1 : (i - 1) % 2) * w];
        const std::int32_t* up_run = i == 0 ? nullptr : &run_bonus_[(positions ? i - 1 : (i - 1) % 2) * w];
        std::int32_t gap = kNone;  // the best earlier cell of the row above, less its gap to j
        const char32_t wanted = needle[i];
        // With a needle of 3 and a window of 10, row 0 ends at cell 7, row 1 at 8 and row 2 at 9.
        const std::size_t from = i == 0 ? 0 : scored + 1, to = w - m + i;
        row_starts_[i] = from;
        std::size_t first_scored = w;
        for (std::size_t j = from; j <= to; ++j) {
            // Cell j - 2 is the nearest origin that leaves a character skipped before j. It enters
            // at the full cost of 3, while older origins pay 1 more per step. kNone is passed on
            // unchanged, so repeated subtraction cannot make it look like a score.
            if (up && j >= scored + 2)
                gap = std::max(gap == kNone ? kNone : gap - kGapExtension,
                               up[j - 2] == kNone ? kNone : up[j - 2] - kGapStart);
            // Overwrites what an earlier row or call left in the buffer. run[j] is not reset, so
            // it may be read only where row[j] holds a score.
            row[j] = kNone;
            if (window_[j] != wanted) continue;
            if (first_scored == w) first_scored = j;
            if (!up) {
                // Characters skipped before the first match cost nothing, and the bonus of that
                // match counts double.
                row[j] = kMatch + bonus_[j] * kFirstCharFactor;
                run[j] = bonus_[j];
                continue;
            }
            std::int32_t best = kNone;
            bool diag = false;
            if (up[j - 1] != kNone) {
                // A run carries the bonus of its first character along. With the path preset, "ab"
                // in "ab" gives 16 + 9 * 2 = 34 for the a and 34 + 16 + max(0, 4, 9) = 59 for the
                // b.
                best = up[j - 1] + kMatch + std::max({bonus_[j], kConsecutive, up_run[j - 1]});
                diag = true;
            }
            // The gap has to be strictly better, so on a tie the characters stay together.
            if (gap != kNone && gap + kMatch + bonus_[j] > best) {
                best = gap + kMatch + bonus_[j];
                diag = false;
            }
            row[j] = best;
            if (best == kNone && first_scored == j) first_scored = w;
            // After a gap a new run begins, and it carries this character's own bonus.
            run[j] = diag ? up_run[j - 1] : bonus_[j];
            if (positions) diagonal_[i * w + j] = diag ? 1 : 0;
        }
        // The forward scan found the needle in the window, so every row holds a score.
        if (first_scored == w) return std::nullopt;
        scored = first_scored;
    }
    const std::int32_t* final_row = &scores_[(positions ? m - 1 : (m - 1) % 2) * w];
    std::size_t end = w;
    std::int32_t best = kNone;
    // The strict comparison picks the earliest end among equal scores.
    for (std::size_t j = row_starts_[m - 1]; j < w; ++j)
        if (final_row[j] > best) best = final_row[j], end = j;
    if (best == kNone) return std::nullopt;
    if (positions) {
        positions->resize(m);
        std::size_t j = end;
        for (std::size_t i = m; i-- > 0;) {
            (*positions)[i] = static_cast<std::uint32_t>(first + j);
            if (i == 0) break;
            // The character before this one was matched in the cell directly to the left, one row
            // up.
            if (diagonal_[i * w + j]) {
                --j;
                continue;
            }
            // The gap's origin: the earlier cell of the row above that gave the best score.
            const std::int32_t* up = &scores_[(i - 1) * w];
            std::size_t from = j - 2;
            std::int32_t value = kNone;
            // Origins are not stored, so they are weighed again with the same costs as in the
            // fill: from k = 2 to j = 6 the gap costs 3 + 2 = 5. With `>=` the nearest of equal
            // origins wins.
            for (std::size_t k = row_starts_[i - 1]; k + 2 <= j; ++k) {
                if (up[k] == kNone) continue;
                const std::int32_t v =
                    up[k] - kGapStart - static_cast<std::int32_t>(j - 2 - k) * kGapExtension;
                if (v >= value) value = v, from = k;
            }
            j = from;
        }
    }
    // A very long needle can score past 65535; the result is capped there instead of wrapping to a
    // small number.
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(best, 0, 65535));
}

std::optional<std::uint16_t> FuzzyMatcher::run(const Needle& needle, std::string_view haystack,
                                               std::vector<std::uint32_t>* positions) {
    bool ascii = true;
    for (const char c : haystack) ascii &= static_cast<unsigned char>(c) < 0x80;
    return run(needle, haystack, ascii, positions);
}

std::optional<std::uint16_t> FuzzyMatcher::run(const Needle& needle, std::string_view haystack, bool ascii,
                                               std::vector<std::uint32_t>* positions) {
    // align reads needle[0] and cannot take an empty needle, so that case ends here as a match
    // worth 0.
    if (needle.empty()) return 0;
    // Compares characters with bytes. A text has no more characters than bytes, so nothing that
    // could match is turned away.
    if (needle.size() > haystack.size()) return std::nullopt;
    if (ascii)
        return align(needle,
                     AsciiText{reinterpret_cast<const unsigned char*>(haystack.data()), haystack.size()},
                     positions);
    load(haystack);
    return align(needle, WideText{chars_, folded_}, positions);
}

// For callers that already know whether the haystack is ASCII, as path_facts reports. Passing true
// for other text would match each byte of a multi-byte character as a character of its own.
std::optional<std::uint16_t> FuzzyMatcher::match(const Needle& needle, std::string_view haystack,
                                                 bool ascii) {
    return run(needle, haystack, ascii, nullptr);
}

namespace {

// The bit of a pair of mask characters among the 64.
int pair_bit(int first, int second) {
    // The product wraps at 32 bits and its top 6 bits are kept, giving 0 to 63. Different pairs
    // can share a bit; a clash can only make max_score allow more, never too little.
    return static_cast<int>((static_cast<std::uint32_t>(first * 64 + second) * 0x9E3779B1u) >> 26);
}

}  // namespace

// Notes which tracked characters stand somewhere with a bonus and which pairs of them are
// neighbours. Upper and lower case share a bit, as they match each other.
MatchHints FuzzyMatcher::hints(std::string_view haystack) const {
    MatchHints out{0, 0};
    CharClass before = config_.start_after_delimiter ? CharClass::delimiter : CharClass::white;
    int previous = -1;
    for (const char c : haystack) {
        const auto byte = static_cast<unsigned char>(c);
        // Folding can match é to a typed e, which this walk over bytes cannot record, so the bits
        // gathered so far are dropped.
        if (byte >= 0x80) return {};
        const auto at = static_cast<CharClass>(ascii_classes_[byte]);
        const int bit = mask_bit(byte);
        if (bit >= 0 && bonus_for(before, at, config_) > 0) out.bonus_chars |= std::uint64_t{1} << bit;
        if (bit >= 0 && previous >= 0) out.pairs |= std::uint64_t{1} << pair_bit(previous, bit);
        // An untracked character sets this to -1, so the two characters around it are not taken
        // for neighbours.
        previous = bit;
        before = at;
    }
    return out;
}

namespace {

// mask_bit of every byte.
const std::array<std::int8_t, 256>& mask_bits() {
    static const auto bits = [] {
        std::array<std::int8_t, 256> out{};
        for (int c = 0; c < 256; ++c)
            out[c] = static_cast<std::int8_t>(mask_bit(static_cast<unsigned char>(c)));
        return out;
    }();
    return bits;
}

// The hints of a haystack walked byte by byte; every bit set once a byte is not ASCII.
struct HintWalk {
    MatchHints hints{0, 0};
    std::uint8_t before;
    int previous = -1;
    bool ascii = true;

    // Must record the same bits as FuzzyMatcher::hints. The bit and the class are passed in so
    // that two walks can share one lookup per byte.
    void take(unsigned char byte, int bit, std::uint8_t at, const std::array<bool, 64>& bonus_given) {
        if (!ascii) return;
        if (byte >= 0x80) {
            ascii = false;
            hints = {};
            return;
        }
        if (bit >= 0 && bonus_given[before * 8 + at]) hints.bonus_chars |= std::uint64_t{1} << bit;
        if (bit >= 0 && previous >= 0) hints.pairs |= std::uint64_t{1} << pair_bit(previous, bit);
        previous = bit;
        before = at;
    }
};

}  // namespace

// Gathers everything in one pass over the key. For "src/a/b.txt" name_at is 6, dir_mask covers
// "src/a" without the last slash, and name_mask covers "b.txt".
PathFacts FuzzyMatcher::path_facts(std::string_view key) const {
    PathFacts out;
    const auto slash = key.rfind('/');
    const std::size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
    out.name_at = static_cast<std::uint32_t>(name_at);
    const auto start =
        static_cast<std::uint8_t>(config_.start_after_delimiter ? CharClass::delimiter : CharClass::white);
    // The name's walk starts from the same class as the whole key's, so its hints describe the
    // name as a haystack of its own, without its folders.
    HintWalk whole{.before = start}, name{.before = start};
    const auto& bits = mask_bits();
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto byte = static_cast<unsigned char>(key[i]);
        const int bit = bits[byte];
        // The 0 for other bytes is only a filler, since the walk returns before it uses the class
        // of a byte outside ASCII.
        const std::uint8_t at = byte < 0x80 ? ascii_classes_[byte] : 0;
        if (bit >= 0) mask |= std::uint64_t{1} << bit;
        if (bit >= 0 && i + 1 < name_at) out.dir_mask |= std::uint64_t{1} << bit;
        if (byte >= 0x80) out.ascii = false;
        // Skips UTF-8 continuation bytes to count the characters before the name: for "é/b"
        // name_at is 3 but name_chars is 2.
        if (i < name_at) out.name_chars += (byte & 0xC0) != 0x80;
        whole.take(byte, bit, at, bonus_given_);
        if (i >= name_at) {
            if (bit >= 0) out.name_mask |= std::uint64_t{1} << bit;
            name.take(byte, bit, at, bonus_given_);
        }
    }
    out.key_mask = mask;
    out.key_hints = whole.hints;
    out.name_hints = name.hints;
    return out;
}

// The hints must come from a matcher with the same config. With the path preset, the needle "ab"
// and both bonus bits set, the bound is 34 + 16 + 9 = 59 when the pair is present and 34 + 16 + 6
// = 56 when it is not.
std::uint32_t FuzzyMatcher::max_score(const Needle& needle, const MatchHints& hints) const {
    if (needle.empty()) return 0;
    const std::int32_t largest = std::max(
        {config_.bonus_boundary_white, config_.bonus_boundary_delimiter, kBoundary, kCamel, kNonWord, 0});
    auto bit_of = [](char32_t c) { return c < 0x80 ? mask_bit(static_cast<unsigned char>(c)) : -1; };
    // A character that never stands where a bonus is given gains none.
    auto bonus_of = [&](int bit) { return bit < 0 || (hints.bonus_chars >> bit & 1) ? largest : 0; };
    int previous = bit_of(needle[0]);
    std::int32_t run = bonus_of(previous);  // the most a run of neighbours carries
    std::int64_t most = kMatch + run * kFirstCharFactor;
    // A long needle (a pasted path) is weighed character by character only for its first
    // kWeighedChars; each one after gains at most what any character can, so the bound stays a bound
    // and costs the same for a path as for a word.
    const std::size_t weighed = std::min(needle.size(), kWeighedChars);
    // With the path preset that is 25 for each, so a needle of 20 characters adds 4 * 25 = 100
    // here.
    most += static_cast<std::int64_t>(needle.size() - weighed) * (kMatch + std::max(largest, kConsecutive));
    if (most >= 65535) return 65535;
    for (std::size_t i = 1; i < weighed; ++i) {
        const int bit = bit_of(needle[i]);
        const std::int32_t bonus = bonus_of(bit);
        // After a gap, the character pays for it; next to the one before, it may gain the run's bonus,
        // but only when the haystack holds that pair.
        std::int32_t gain = bonus - kGapStart;
        // An untracked character has no pair bit to ask for, so it is weighed as if the pair were
        // there.
        if (previous < 0 || bit < 0 || (hints.pairs >> pair_bit(previous, bit) & 1))
            gain = std::max({bonus, kConsecutive, run});
        most += kMatch + gain;
        run = std::max(run, bonus);
        previous = bit;
        // Each step adds at least 16 - 3 = 13, so once the cap is reached the remaining characters
        // cannot bring the bound below it.
        if (most >= 65535) return 65535;
    }
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(most, 0, 65535));
}

Pattern::Pattern(std::string_view text) {
    const std::string lowered = lower_text(text);
    std::string atom;
    // Skips an empty atom, so repeated whitespace, or whitespace at either end, adds no needle
    // that would match everything.
    auto flush = [&] {
        if (!atom.empty()) atoms_.push_back(make_needle(atom));
        atom.clear();
    };
    for (std::size_t at = 0; at < lowered.size();) {
        const auto unit = app::decode_utf8(std::string_view(lowered).substr(at));
        if (app::is_unicode_whitespace(unit.code_point))
            flush();
        else
            atom.append(lowered, at, unit.length);
        at += unit.length;
    }
    // The last word has no whitespace after it to end it.
    flush();
}

// Each atom is matched against the whole haystack by itself, so order does not matter and atoms
// may share characters: "foo bar" matches "bar/foo". One atom without a match fails the pattern,
// and a pattern without atoms matches with 0.
std::optional<std::uint32_t> Pattern::score(FuzzyMatcher& matcher, std::string_view haystack) const {
    std::uint32_t total = 0;
    for (const auto& atom : atoms_) {
        auto s = matcher.match(atom, haystack);
        if (!s) return std::nullopt;
        total += *s;
    }
    return total;
}

}  // namespace tarnwick::editor::search
