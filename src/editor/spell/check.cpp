/*
 * Finds misspelled words in documents and source code and proposes corrections.
 * spell_document_text picks the byte ranges to look at, range_words cuts them into words, and
 * spell_check_text judges each distinct word and reports the unknown ones in UTF-16 offsets. A
 * Speller accepts a word from the user's, custom or built-in lists, from the English dictionary,
 * or by a few derivation rules; in code ranges two known words may also be joined. Verdicts are
 * remembered in a KnownWords, which copies of one Speller share behind a lock.
 */
#include "editor/spell/check.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "core/utf8.h"
#include "editor/spell/words.h"

namespace tarnwick::editor::spell {
namespace {

std::string_view context_name(RangeClass kind) {
    switch (kind) {
        case RangeClass::comment:
            return "comment";
        case RangeClass::literal:
            return "literal";
        case RangeClass::code:
            return "code";
        case RangeClass::prose:
            break;
    }
    return "prose";
}

// ASCII is answered without ICU, and 0xAA is the first letter above it, so the code points between
// need no lookup. The floors 0xC0 and 0xB2 below serve the same end for capitals and numerals.
bool is_letter(char32_t c) {
    return c < 0x80 ? std::isalpha(static_cast<int>(c)) != 0 : c >= 0xAA && u_isalpha(c);
}
bool is_lower(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xAA && u_islower(c)); }
bool is_upper(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && u_isupper(c)); }
// Digits and underscores count here although no checked word holds them: split_word_run has to see
// the whole run to drop "utf8" entirely, instead of being handed "utf" as a word.
bool is_word_char(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == '\'' || c == '_';
    return is_letter(c) || (c >= 0xB2 && u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE);
}
bool plain_lower(std::string_view word) {
    return std::ranges::all_of(word, [](char c) { return c >= 'a' && c <= 'z'; });
}
bool vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
// Such a stem doubles its last letter before a suffix (stop, stopped).
bool ends_cvc(std::string_view stem) {
    if (stem.size() < 3) return false;
    const char a = stem[stem.size() - 3], b = stem[stem.size() - 2], c = stem.back();
    // A final w, x or y is not doubled in English (fix, fixed), so such stems do not count. For
    // "stop" the three letters tested are t, o and p.
    return !vowel(a) && vowel(b) && !vowel(c) && c != 'w' && c != 'x' && c != 'y';
}

const EnglishDictionary& dictionary() { return EnglishDictionary::get(); }

template <class Each>
void each_code_point(std::string_view text, Each&& each) {
    // The loop ends only because decode_utf8 reports a length of at least one byte for text that
    // is not empty, malformed bytes included.
    while (!text.empty()) {
        const app::Utf8Unit unit = app::decode_utf8(text);
        each(unit.code_point);
        text.remove_prefix(unit.length);
    }
}

std::u32string code_points(std::string_view text) {
    std::u32string out;
    each_code_point(text, [&](char32_t c) { out.push_back(c); });
    return out;
}

std::string with_first_upper(std::string_view text) {
    if (text.empty()) return {};
    const app::Utf8Unit unit = app::decode_utf8(text);
    std::string out;
    // u_toupper maps one code point to one code point, so a letter whose capital is a sequence,
    // such as the German sharp s, stays as it is.
    app::append_utf8(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(unit.code_point))));
    out.append(text.substr(unit.length));
    return out;
}

std::string upper_case(std::string_view text) {
    std::string out;
    each_code_point(text, [&](char32_t c) {
        app::append_utf8(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))));
    });
    return out;
}

// The words one letter away by a deletion or a swap of two different neighbours.
template <class Known>
bool one_slip_from(std::string_view lower, Known&& known) {
    // Works on bytes, which is correct only because both callers have first made sure that the
    // word is plain a to z; in other text a deletion or swap would cut through a character.
    std::string probe;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        probe.assign(lower.substr(0, i)).append(lower.substr(i + 1));
        if (!probe.empty() && known(probe)) return true;
    }
    for (std::size_t i = 0; i + 1 < lower.size(); ++i) {
        // Swapping equal neighbours gives the word itself back, which is not a slip.
        if (lower[i] == lower[i + 1]) continue;
        probe.assign(lower);
        std::swap(probe[i], probe[i + 1]);
        if (known(probe)) return true;
    }
    return false;
}

struct Char {
    char32_t c;
    std::size_t at;
    std::size_t length;
};

std::vector<Char> chars_of(std::string_view text, std::size_t base) {
    std::vector<Char> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const app::Utf8Unit unit = app::decode_utf8(text.substr(at));
        // Offsets are counted from the start of the whole text, not of the range, so the spans
        // made from them can be used on the document directly.
        out.push_back({unit.code_point, base + at, unit.length});
        at += unit.length;
    }
    return out;
}

struct Span {
    std::size_t start;
    std::size_t end;
};

// A run of word characters cut into the words worth checking: no digits, no hexadecimal, apart at
// underscores and case changes, at least 3 letters with one in lower case, Latin letters only.
void split_word_run(const std::vector<Char>& run, std::vector<Span>& out) {
    std::size_t first = 0, last = run.size();
    while (first < last && (run[first].c == '\'' || run[first].c == '_')) ++first;
    while (last > first && (run[last - 1].c == '\'' || run[last - 1].c == '_')) --last;
    if (first == last) return;
    bool hex = true;
    std::size_t bytes = 0;
    for (std::size_t i = first; i < last; ++i) {
        const char32_t c = run[i].c;
        // One digit drops the entire run, not just the piece it stands in: "sha256_digest" yields
        // no word at all.
        if (c >= '0' && c <= '9') return;
        hex = hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        bytes += run[i].length;
    }
    // An underscore or apostrophe inside the run has already cleared hex. With letters from a to f
    // only, "faced" at 5 bytes is still checked, while "deadbeef" at 8 is taken for a number.
    if (hex && bytes > 5) return;
    // Adds the piece [from, to) of the run unless it fails a test. Apostrophes at the ends are
    // trimmed again because a cut can leave them there, and a piece may arrive empty, as between
    // two underscores; it then has no letters and is dropped.
    auto emit = [&](std::size_t from, std::size_t to) {
        while (from < to && run[from].c == '\'') ++from;
        while (to > from && run[to - 1].c == '\'') --to;
        std::size_t letters = 0;
        bool lower = false;
        for (std::size_t i = from; i < to; ++i) {
            const char32_t c = run[i].c;
            // A single character outside ASCII letters, apostrophes and Latin letters below 0x250
            // rejects the whole piece, so words of other scripts are never held against an English
            // dictionary.
            if (c != '\'' && !(c < 0x80 && std::isalpha(static_cast<int>(c))) &&
                !(c >= 0x80 && c < 0x250 && is_letter(c)))
                return;
            if (c != '\'') ++letters;
            lower = lower || is_lower(c);
        }
        // Apostrophes are not counted as letters. Asking for one lower case letter leaves out
        // acronyms such as "HTTP".
        if (letters >= 3 && lower) out.push_back({run[from].at, run[to - 1].at + run[to - 1].length});
    };
    std::size_t piece = first;
    // Runs one step past the final character so that the last piece is emitted by the same branch
    // that handles underscores; i == last is tested first, which keeps run[i] in bounds.
    for (std::size_t i = first; i <= last; ++i) {
        if (i == last || run[i].c == '_') {
            std::size_t from = piece;
            for (std::size_t k = piece + 1; k < i; ++k) {
                const bool lower_upper = is_lower(run[k - 1].c) && is_upper(run[k].c);
                // Cuts before the last capital of a series when a lower case letter follows. In
                // "parseHTTPResponse" the first rule cuts before H and this one before R, giving
                // "parse", "HTTP" and "Response".
                const bool upper_upper_lower =
                    is_upper(run[k - 1].c) && is_upper(run[k].c) && k + 1 < i && is_lower(run[k + 1].c);
                if (lower_upper || upper_upper_lower) {
                    emit(from, k);
                    from = k;
                }
            }
            emit(from, i);
            piece = i + 1;
        }
    }
}

void range_words(std::string_view text, const SpellRange& range, std::vector<Span>& out) {
    // A range that is reversed, runs past the text or starts or ends inside a UTF-8 character is
    // ignored in silence; the other ranges of the check still count.
    if (range.start > range.end || range.end > text.size()) return;
    const auto boundary = [&](std::size_t at) {
        return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    };
    if (!boundary(range.start) || !boundary(range.end)) return;
    const std::vector<Char> chars = chars_of(text.substr(range.start, range.end - range.start), range.start);
    std::size_t at = 0;
    while (at < chars.size()) {
        while (at < chars.size() && app::is_unicode_whitespace(chars[at].c)) ++at;
        std::size_t end = at;
        while (end < chars.size() && !app::is_unicode_whitespace(chars[end].c)) ++end;
        if (at == end) break;
        const std::string_view chunk =
            text.substr(chars[at].at, chars[end - 1].at + chars[end - 1].length - chars[at].at);
        // Searching from the second byte keeps a leading @, as in "@param", from looking like a
        // mail address. An @ further in marks one only when a dot follows it.
        const std::size_t at_sign = chunk.find('@', 1);
        const bool skipped =
            chunk.find("://") != std::string_view::npos || (chunk.size() > 3 && chunk.starts_with("www.")) ||
            (at_sign != std::string_view::npos && chunk.find('.', at_sign) != std::string_view::npos);
        if (!skipped) {
            std::vector<Char> run;
            // The step at i == end exists to flush the last run; the tests on i < end keep it from
            // reading the character after the chunk.
            for (std::size_t i = at; i <= end; ++i) {
                // In comments, literals and prose the character after a backslash belongs to an
                // escape and breaks the run, so "\nHello" gives "Hello" and not "nHello". In code
                // the backslash is an ordinary separator.
                const bool escaped =
                    range.kind != RangeClass::code && i > at && chars[i - 1].c == '\\' && i < end;
                if (i < end && !escaped && is_word_char(chars[i].c)) {
                    run.push_back(chars[i]);
                    continue;
                }
                if (!run.empty()) split_word_run(run, out);
                run.clear();
            }
        }
        at = end;
    }
}

// The letters around a word, past its ends: a known term written in camel case is not reported
// part by part.
// Longer than any word of the lists: no need to look further.
constexpr std::size_t kLongestRun = 64;
std::string_view letter_run(std::string_view text, std::size_t start, std::size_t end) {
    const std::size_t word = end - start;
    // The limits keep a very long line of letters from being walked again for each unknown word in
    // it. A run cut short by them is longer than any listed word, so it simply matches nothing.
    while (start > 0 && end - start <= word + kLongestRun) {
        std::size_t back = start - 1;
        while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
        const app::Utf8Unit unit = app::decode_utf8(text.substr(back));
        // The step back skipped continuation bytes blindly. The decoded length must reach exactly
        // to start, or else the bytes before it are not one whole character.
        if (!unit.valid || unit.length != start - back || !is_letter(unit.code_point)) break;
        start = back;
    }
    while (end < text.size() && end - start <= word + 2 * kLongestRun) {
        const app::Utf8Unit unit = app::decode_utf8(text.substr(end));
        if (!unit.valid || !is_letter(unit.code_point)) break;
        end += unit.length;
    }
    return text.substr(start, end - start);
}

// UTF-16 offsets counted forward from the last one asked.
class Utf16Counter {
public:
    explicit Utf16Counter(std::string_view text) : text_(text) {}
    std::uint32_t at(std::size_t offset) {
        // Going backwards costs a recount from the beginning of the text, so callers should ask in
        // rising order.
        if (offset < byte_) byte_ = 0, units_ = 0;
        while (byte_ < offset && byte_ < text_.size()) {
            const app::Utf8Unit unit = app::decode_utf8(text_.substr(byte_));
            // Characters above 0xFFFF take a surrogate pair. An invalid unit counts as one, the
            // same as any character up to 0xFFFF.
            units_ += unit.valid && unit.code_point > 0xFFFF ? 2 : 1;
            byte_ += unit.length;
        }
        return units_;
    }

private:
    std::string_view text_;
    std::size_t byte_ = 0;
    std::uint32_t units_ = 0;
};

// Common slips that the joined word rule of code_word_known could otherwise accept: "everytime"
// splits into "every" and "time".
constexpr std::array<std::string_view, 6> kRunTogether{"aswell",    "infact",    "atleast",
                                                       "eachother", "everytime", "publically"};

}  // namespace

// ---- Known words ----------------------------------------------------------------------------

std::optional<bool> KnownWords::find(const std::string& word, bool code) const {
    // Empty means the word has not been judged yet, while false means it was judged and is
    // unknown. Prose and code have separate tables because code accepts joined words that prose
    // does not. The key keeps the word's case.
    std::lock_guard lock(mutex_);
    const auto& words = words_[code ? 1 : 0];
    const auto found = words.find(word);
    if (found == words.end()) return std::nullopt;
    return found->second;
}

void KnownWords::store(const std::string& word, bool code, bool known) {
    std::lock_guard lock(mutex_);
    // emplace leaves an existing verdict alone. Two checks may judge the same word at once, but
    // the same Speller rules give both the same answer, so it does not matter which is stored
    // first.
    words_[code ? 1 : 0].emplace(word, known);
}

// ---- The speller ----------------------------------------------------------------------------

Speller::Speller() : known_(std::make_shared<KnownWords>()) {}

// Each Speller built here starts with an empty memory of verdicts, since a verdict holds only for
// the word lists it was made with. Copies share that memory through the pointer. User words are
// trimmed and lowered, as lookups are made in lower case, and blank ones are left out.
Speller::Speller(const std::vector<std::string>& user_words,
                 std::vector<std::shared_ptr<const WordSet>> custom)
    : custom_(std::move(custom)), known_(std::make_shared<KnownWords>()) {
    for (const auto& word : user_words) {
        std::string_view trimmed = app::trim_unicode_space(word);
        if (!trimmed.empty()) user_words_.insert(lower_case(trimmed));
    }
}

Result<Speller> Speller::english(std::vector<std::shared_ptr<const WordSet>> custom) {
    return Speller({}, std::move(custom));
}

bool Speller::user_or_custom(std::string_view lower) const {
    const std::string key(lower);
    if (user_words_.contains(key)) return true;
    return std::ranges::any_of(custom_, [&](const auto& set) { return set->contains(key); });
}

bool Speller::plural_stem_known(std::string_view stem) const {
    const std::string key(stem);
    // A stem from the programming terms needs at least 4 letters, whereas software terms may be
    // shorter.
    const bool term =
        software_terms_set().contains(key) || (stem.size() >= 4 && programming_terms_set().contains(key));
    // A dictionary word takes its plurals from the dictionary's own rules.
    return term && !dictionary().known(stem);
}

// Knows the word, in lower case, from the lists alone, or as a plural of a built-in term. User and
// custom words get no plural here.
bool Speller::is_own_word(std::string_view lower) const {
    const std::string key(lower);
    if (user_or_custom(lower) || software_terms_set().contains(key) || programming_terms_set().contains(key))
        return true;
    if (lower.ends_with('s') && (lower.size() == 1 || lower[lower.size() - 2] != 's') &&
        plural_stem_known(lower.substr(0, lower.size() - 1)))
        return true;
    // "es" is taken off only after a hissing sound: if "regex" is a listed term, "regexes" passes
    // this way, because dropping just the s leaves "regexe".
    if (lower.ends_with("es") && lower.size() > 2) {
        const std::string_view stem = lower.substr(0, lower.size() - 2);
        const bool sibilant = stem.ends_with('s') || stem.ends_with('x') || stem.ends_with('z') ||
                              (lower.size() > 3 && (stem.ends_with("ch") || stem.ends_with("sh")));
        if (sibilant && plural_stem_known(stem)) return true;
    }
    return false;
}

// Tries the word as written, then lower case, capitalised and all capitals, so "london" is found
// through "London" and "nasa" through "NASA". A wrong case by itself is therefore no misspelling.
bool Speller::word_known_directly(std::string_view word, std::string_view lower) const {
    if (is_own_word(lower)) return true;
    const auto& english = dictionary();
    return english.known(word) || (lower != word && english.known(lower)) ||
           english.known(with_first_upper(lower)) || english.known(upper_case(lower));
}

bool Speller::agent_base_known(const std::vector<std::string>& bases) const {
    for (const auto& base : bases) {
        // Very short bases are refused, as nearly any short string followed by "er" would pass.
        // Terms from the lists need one letter more than English headwords.
        if (base.size() < 4) continue;
        if (english_headwords().contains(base)) return true;
        if (base.size() >= 5 && is_own_word(base) && !dictionary().known(base)) return true;
    }
    return false;
}

// Accepts nouns in -er, and their plurals, when the verb behind them is known. Removing only the r
// covers "parser" from "parse", removing "er" covers "linter" from "lint", and a stem in i is
// turned back to y, so "copier" leads to "copy". A stem that should have doubled its last letter
// is not tried, which leaves "stoper" unknown.
bool Speller::agent_noun_known(std::string_view lower) const {
    if (lower.empty() || !plain_lower(lower)) return false;
    std::string_view word = lower;
    if (word.ends_with('s')) word.remove_suffix(1);
    if (!word.ends_with("er")) return false;
    std::vector<std::string> bases{std::string(word.substr(0, word.size() - 1))};
    const std::string_view stem = word.substr(0, word.size() - 2);
    if (!stem.empty() && !stem.ends_with('e')) {
        if (stem.ends_with('i'))
            bases.push_back(std::string(stem.substr(0, stem.size() - 1)) + "y");
        else if (!(stem.size() >= 3 && ends_cvc(stem)))
            bases.emplace_back(stem);
    }
    // When the -or spelling is a word, the -er one misspells it.
    const std::string or_form = std::string(stem) + "or";
    // "inspecter" has the good base "inspect" but is refused, because "inspector" is a word.
    return agent_base_known(bases) && !word_known_directly(or_form, or_form);
}

bool Speller::spell_word_known(std::string_view word) const {
    while (word.ends_with("'s")) word.remove_suffix(2);
    // A word that was nothing but possessive endings has nothing left to judge.
    if (word.empty()) return true;
    const std::string lower = lower_case(word);
    if (word_known_directly(word, lower) || agent_noun_known(lower)) return true;
    if (!plain_lower(lower)) return false;
    // Only listed terms that the dictionary lacks may take the endings below; for its own words
    // the dictionary already decides which inflected forms exist.
    const auto base = [&](const std::string& candidate) {
        return candidate.size() >= 5 && is_own_word(candidate) && !dictionary().known(candidate);
    };
    std::string found;
    for (const std::string_view suffix :
         {std::string_view("ed"), std::string_view("ing"), std::string_view("able")}) {
        if (!found.empty() || !std::string_view(lower).ends_with(suffix)) continue;
        const std::string stem = lower.substr(0, lower.size() - suffix.size());
        const bool other = suffix != "ing";
        if (stem.empty() && other) continue;
        std::vector<std::string> candidates;
        // Undoes the spelling rules of the suffix. "debounced" leaves "debounc", which becomes
        // "debounce" with an e. A stem that should have doubled its last letter is not offered as
        // it stands.
        if (!ends_cvc(stem)) candidates.push_back(stem);
        candidates.push_back(stem + "e");
        if (other && stem.ends_with('i')) candidates.push_back(stem.substr(0, stem.size() - 1) + "y");
        // A doubled last letter is reduced to one: "unzipping" leaves "unzipp", which gives
        // "unzip".
        if (stem.size() > 2 && stem[stem.size() - 1] == stem[stem.size() - 2])
            candidates.push_back(stem.substr(0, stem.size() - 1));
        if (const auto hit = std::ranges::find_if(candidates, base); hit != candidates.end()) found = *hit;
    }
    if (found.empty()) return false;
    // The base itself is no slip: "debounced" is one letter from "debounce".
    return !one_slip_from(lower, [&](const std::string& probe) {
        return probe != found && (dictionary().known(probe) || is_own_word(probe));
    });
}

// Judges half of a joined word, stricter than a word by itself. Three letters count only when they
// come from the user, custom or software lists, since short dictionary words would let many slips
// split into two parts. The dictionary is asked in lower case only, so names do not serve as
// parts.
bool Speller::compound_part_known(std::string_view part) const {
    if (part.size() <= 2) return false;
    if (user_or_custom(part) || software_terms_set().contains(part)) return true;
    if (part.size() == 3) return false;
    return dictionary().known(part) || agent_noun_known(part);
}

bool Speller::code_word_known(std::string_view word) const {
    if (spell_word_known(word)) return true;
    const std::string lower = lower_case(word);
    if (lower.size() < 6 || !plain_lower(lower)) return false;
    if (std::ranges::find(kRunTogether, lower) != kRunTogether.end()) return false;
    bool joined = false;
    // Both halves keep at least 3 letters, which is why words under 6 are refused above.
    // "filename" joins at b = 4 as "file" and "name".
    for (std::size_t b = 3; b + 3 <= lower.size() && !joined; ++b)
        joined = compound_part_known(std::string_view(lower).substr(0, b)) &&
                 compound_part_known(std::string_view(lower).substr(b));
    if (!joined) return false;
    // A split can be chance, so a word that is one deletion or swap away from a dictionary word is
    // still reported.
    return !one_slip_from(lower, [](const std::string& probe) { return dictionary().known(probe); });
}

// Edit distance in which a swap of neighbours costs 1, counted in code points: from "teh" to "the"
// is 1, not 2. The result is empty when the distance is above maximum, and also when it is 0,
// since a word is no correction of itself.
std::optional<std::size_t> bounded_edit_distance(const std::u32string& target, std::size_t maximum,
                                                 std::string_view candidate) {
    const std::u32string c = code_points(candidate);
    const std::size_t n = target.size(), m = c.size();
    // The distance is never less than the difference in length, so hopeless candidates are turned
    // away before the table is built.
    if ((n > m ? n - m : m - n) > maximum) return std::nullopt;
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = target[i - 1] == c[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Adds one to the cell from before both swapped letters. For "teh" and "the" that is
            // d[1][1] + 1 = 1.
            if (i > 1 && j > 1 && target[i - 1] == c[j - 2] && target[i - 2] == c[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    const std::size_t distance = d[n][m];
    if (distance == 0 || distance > maximum) return std::nullopt;
    return distance;
}

std::vector<std::string> Speller::suggestions(std::string_view word, std::size_t limit) const {
    const bool capitalised = !word.empty() && is_upper(app::decode_utf8(word).code_point);
    const std::string lower = lower_case(word);
    const std::u32string target = code_points(lower);
    // Words under 5 characters allow one edit, because two would turn them into almost anything.
    const std::size_t maximum = target.size() < 5 ? 1 : 2;
    std::vector<std::pair<std::size_t, std::string>> own;
    const auto consider = [&](const std::string& candidate) {
        if (const auto distance = bounded_edit_distance(target, maximum, candidate))
            own.emplace_back(*distance, candidate);
    };
    for (const auto& candidate : user_words_) consider(candidate);
    for (const auto& set : custom_)
        for (const auto& candidate : *set) consider(candidate);
    // Sorts by distance, then by spelling, so the result does not depend on the order of the sets.
    // It also brings a word found in several sets side by side, as unique requires.
    std::ranges::sort(own);
    own.erase(std::unique(own.begin(), own.end()), own.end());
    std::vector<std::string> all;
    for (auto& [distance, candidate] : own)
        all.push_back(capitalised ? with_first_upper(candidate) : candidate);
    if (word.size() <= kMaxDictionaryWord) {
        auto from_dictionary = dictionary().suggest(word);
        // A capitalised word that the dictionary has no answer for is tried again in lower case.
        // The length is tested again because lowering can change the number of bytes.
        if (from_dictionary.empty() && capitalised && lower.size() <= kMaxDictionaryWord) {
            from_dictionary = dictionary().suggest(lower);
            for (auto& suggestion : from_dictionary) suggestion = with_first_upper(suggestion);
        }
        all.insert(all.end(), from_dictionary.begin(), from_dictionary.end());
    }
    std::vector<std::string> out;
    for (auto& suggestion : all) {
        // User and custom words come first in the list, so they win the places when limit is
        // small.
        if (out.size() == limit) break;
        if (suggestion == word || std::ranges::find(out, suggestion) != out.end()) continue;
        out.push_back(std::move(suggestion));
    }
    return out;
}

// Hands out a Speller for the given lists, kept between calls so that verdicts are not worked out
// again. The returned copy shares the kept one's KnownWords, and it goes on working after its
// entry has been dropped.
Speller shared_speller(const std::vector<std::string>& user_words,
                       const std::vector<std::shared_ptr<const WordSet>>& custom) {
    // The sets of a dictionary file are made again when the file changes, so their identity names
    // the contents; they are held here, so no address is reused while its entry lives.
    struct Entry {
        Speller speller;
        std::vector<std::shared_ptr<const WordSet>> custom;
        std::uint64_t used = 0;
    };
    static std::mutex mutex;
    static std::map<std::string, Entry> entries;
    static std::uint64_t clock = 0;
    constexpr std::size_t kKept = 16;
    std::vector<std::string> words;
    for (const auto& word : user_words) words.push_back(lower_case(app::trim_unicode_space(word)));
    // Sorting makes the same words in another order find the same entry. The custom sets are not
    // sorted, so their order does count.
    std::ranges::sort(words);
    std::string key;
    for (const auto& word : words) key.append(word).push_back('\n');
    key.push_back('\0');
    for (const auto& set : custom)
        key.append(std::to_string(reinterpret_cast<std::uintptr_t>(set.get()))).push_back(',');
    std::lock_guard lock(mutex);
    auto found = entries.find(key);
    if (found == entries.end()) {
        // Makes room before inserting, dropping the entry used longest ago, so there are never
        // more than kKept.
        if (entries.size() >= kKept)
            entries.erase(std::ranges::min_element(entries, {}, [](const auto& e) { return e.second.used; }));
        found = entries.emplace(key, Entry{Speller(user_words, custom), custom}).first;
    }
    // The clock and the copy of the speller both need the lock, as another call may drop this
    // entry as soon as it is released.
    found->second.used = ++clock;
    return found->second.speller;
}

// ---- Ranges and the check -------------------------------------------------------------------

nlohmann::ordered_json to_json(const Misspelling& m) {
    return {{"start", m.start}, {"end", m.end}, {"word", m.word}, {"context", context_name(m.context)}};
}

bool is_prose_language(std::string_view language) {
    return language == "latex" || language == "markdown" || language == "asciidoc" ||
           language == "plaintext" || language == "restructuredtext";
}

// Returns the parts of a marked-up text outside code fences and backticks. Neither the fence lines
// nor what lies between them is included, and a fence left open hides the rest of the text.
std::vector<SpellRange> prose_ranges(std::string_view text) {
    std::vector<SpellRange> ranges;
    char fence = 0;  // '`' or '~' while inside a fence of that kind
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        line_end = line_end == std::string_view::npos ? text.size() : line_end + 1;
        const std::string_view line = text.substr(line_start, line_end - line_start);
        const std::size_t lead = line.find_first_not_of(" \t");
        const std::string_view rest = lead == std::string_view::npos ? std::string_view() : line.substr(lead);
        const char kind = rest.starts_with("```") ? '`' : rest.starts_with("~~~") ? '~' : 0;
        if (kind) {
            // Only the kind that opened a fence closes it, so "~~~" inside a backtick fence is
            // content.
            if (!fence)
                fence = kind;
            else if (fence == kind)
                fence = 0;
        } else if (!fence) {
            // Begins anew on each line, so an unpaired backtick hides only the rest of its own
            // line. "Use `foo` here" gives the ranges 0 to 4 and 9 to 14.
            bool inline_code = false;
            std::size_t from = line_start;
            for (std::size_t i = line_start; i < line_end; ++i) {
                if (text[i] != '`') continue;
                if (!inline_code && i > from) ranges.push_back({from, i, RangeClass::prose});
                inline_code = !inline_code;
                from = i + 1;
            }
            if (!inline_code && line_end > from) ranges.push_back({from, line_end, RangeClass::prose});
        }
        line_start = line_end;
    }
    return ranges;
}

std::optional<std::vector<Misspelling>> spell_check_text(const Speller& speller, std::string_view text,
                                                         const std::vector<SpellRange>& ranges,
                                                         const std::function<bool()>& cancelled) {
    struct Report {
        std::size_t start, end;
        RangeClass kind;
    };
    std::vector<Report> reports;
    // This check's own decisions first: the shared ones are behind a lock.
    std::unordered_map<std::string, bool> judged[2];
    KnownWords& shared = speller.known_words();
    std::vector<Span> words;
    for (std::size_t index = 0; index < ranges.size(); ++index) {
        // Empty means cancelled, as opposed to an empty list for a text without mistakes. The poll
        // is made between ranges only, so one long range runs to its end first.
        if (index % kRangesPerPoll == 0 && cancelled && cancelled()) return std::nullopt;
        const bool code = ranges[index].kind == RangeClass::code;
        words.clear();
        range_words(text, ranges[index], words);
        for (const Span& span : words) {
            const std::string_view word = text.substr(span.start, span.end - span.start);
            auto [found, fresh] = judged[code].try_emplace(std::string(word), false);
            if (fresh) {
                const auto known = shared.find(found->first, code);
                found->second = known  ? *known
                                : code ? speller.code_word_known(word)
                                       : speller.spell_word_known(word);
                if (!known) shared.store(found->first, code, found->second);
            }
            if (found->second) continue;
            // Looked up for each occurrence and not remembered, because it depends on the
            // neighbours: "Script" may be unknown alone and yet be fine inside "TypeScript".
            const std::string_view around = letter_run(text, span.start, span.end);
            if (around.size() > word.size() && speller.is_own_word(lower_case(around))) continue;
            reports.push_back({span.start, span.end, ranges[index].kind});
        }
        // The cap keeps the first reports in the order of the ranges, before sorting and before
        // doubles are removed, so fewer than the cap may come back.
        if (reports.size() >= kMisspellingCap) {
            reports.resize(kMisspellingCap);
            break;
        }
    }
    // Puts reports in text order, which also lets Utf16Counter move forward. Being stable, it
    // keeps the earlier range first, so that range's context survives when overlapping ranges
    // report the same word.
    std::stable_sort(reports.begin(), reports.end(),
                     [](const Report& a, const Report& b) { return a.start < b.start; });
    std::vector<Misspelling> out;
    Utf16Counter utf16(text);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (i && reports[i].start == reports[i - 1].start && reports[i].end == reports[i - 1].end) continue;
        Misspelling m;
        m.word = std::string(text.substr(reports[i].start, reports[i].end - reports[i].start));
        m.start = utf16.at(reports[i].start);
        m.end = utf16.at(reports[i].end);
        m.context = reports[i].kind;
        out.push_back(std::move(m));
    }
    return out;
}

std::optional<std::vector<Misspelling>> spell_scoped_ranges(const Speller& speller, std::string_view text,
                                                            const std::vector<SpellRange>& ranges,
                                                            const SpellScope& scope,
                                                            const std::function<bool()>& cancelled) {
    std::vector<SpellRange> kept;
    for (const SpellRange& range : ranges) {
        // Kinds other than comment and literal follow scope.code, prose included.
        const bool wanted = range.kind == RangeClass::comment   ? scope.comments
                            : range.kind == RangeClass::literal ? scope.literals
                                                                : scope.code;
        if (wanted) kept.push_back(range);
    }
    // With no ranges the loop in spell_check_text never polls, so cancellation is asked for here.
    if (kept.empty() && cancelled && cancelled()) return std::nullopt;
    return spell_check_text(speller, text, kept, cancelled);
}

std::optional<std::vector<Misspelling>> spell_document_text(const Speller& speller, std::string_view text,
                                                            std::string_view language,
                                                            const std::optional<std::filesystem::path>& path,
                                                            const SpellScope& scope,
                                                            const std::function<bool()>& cancelled) {
    // Prose languages are checked in full, whatever the scope says; scope and path matter only for
    // ranges that come from the syntax.
    if (is_prose_language(language)) return spell_check_text(speller, text, prose_ranges(text), cancelled);
    return spell_scoped_ranges(speller, text, syntax_ranges(language, path, text), scope, cancelled);
}

}  // namespace tarnwick::editor::spell
