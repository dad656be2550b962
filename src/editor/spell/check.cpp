#include "editor/spell/check.h"

#include <hunspell.hxx>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <unordered_map>

#include "core/utf8.h"

namespace tarnwick::editor::spell {
namespace {

constexpr std::string_view kAffix = "/usr/share/hunspell/en_US.aff";
constexpr std::string_view kWords = "/usr/share/hunspell/en_US.dic";

std::string_view context_name(RangeClass kind) {
    switch (kind) {
        case RangeClass::comment: return "comment";
        case RangeClass::literal: return "literal";
        case RangeClass::code: return "code";
        case RangeClass::prose: break;
    }
    return "prose";
}

bool is_letter(char32_t c) { return c < 0x80 ? std::isalpha(static_cast<int>(c)) != 0 : c >= 0xAA && u_isalpha(c); }
bool is_lower(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xAA && u_islower(c)); }
bool is_upper(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && u_isupper(c)); }
bool is_word_char(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == '\'' || c == '_';
    return is_letter(c) || (c >= 0xB2 && u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE);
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
        if (c >= '0' && c <= '9') return;
        hex = hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        bytes += run[i].length;
    }
    if (hex && bytes > 5) return;
    auto emit = [&](std::size_t from, std::size_t to) {
        while (from < to && run[from].c == '\'') ++from;
        while (to > from && run[to - 1].c == '\'') --to;
        std::size_t letters = 0;
        bool lower = false;
        for (std::size_t i = from; i < to; ++i) {
            const char32_t c = run[i].c;
            if (c != '\'' && !(c < 0x80 && std::isalpha(static_cast<int>(c))) && !(c >= 0x80 && c < 0x250 && is_letter(c)))
                return;
            if (c != '\'') ++letters;
            lower = lower || is_lower(c);
        }
        if (letters >= 3 && lower) out.push_back({run[from].at, run[to - 1].at + run[to - 1].length});
    };
    std::size_t piece = first;
    for (std::size_t i = first; i <= last; ++i) {
        if (i == last || run[i].c == '_') {
            std::size_t from = piece;
            for (std::size_t k = piece + 1; k < i; ++k) {
                const bool lower_upper = is_lower(run[k - 1].c) && is_upper(run[k].c);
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
    if (range.start > range.end || range.end > text.size()) return;
    const std::vector<Char> chars = chars_of(text.substr(range.start, range.end - range.start), range.start);
    std::size_t at = 0;
    while (at < chars.size()) {
        while (at < chars.size() && app::is_unicode_whitespace(chars[at].c)) ++at;
        std::size_t end = at;
        while (end < chars.size() && !app::is_unicode_whitespace(chars[end].c)) ++end;
        if (at == end) break;
        const std::string_view chunk = text.substr(chars[at].at, chars[end - 1].at + chars[end - 1].length - chars[at].at);
        const std::size_t at_sign = chunk.find('@', 1);
        const bool skipped = chunk.find("://") != std::string_view::npos ||
                             (chunk.size() > 3 && chunk.starts_with("www.")) ||
                             (at_sign != std::string_view::npos && chunk.find('.', at_sign) != std::string_view::npos);
        if (!skipped) {
            std::vector<Char> run;
            for (std::size_t i = at; i <= end; ++i) {
                const bool escaped = range.kind != RangeClass::code && i > at && chars[i - 1].c == '\\' && i < end;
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

// UTF-16 offsets counted forward from the last one asked.
class Utf16Counter {
public:
    explicit Utf16Counter(std::string_view text) : text_(text) {}
    std::uint32_t at(std::size_t offset) {
        if (offset < byte_) byte_ = 0, units_ = 0;
        while (byte_ < offset && byte_ < text_.size()) {
            const app::Utf8Unit unit = app::decode_utf8(text_.substr(byte_));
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

}  // namespace

struct Speller::Dictionary {
    std::mutex lock;  // hunspell's lookups keep state of their own
    Hunspell hunspell{std::string(kAffix).c_str(), std::string(kWords).c_str()};
    bool spell(const std::string& word) {
        std::lock_guard guard(lock);
        return hunspell.spell(word);
    }
};

std::expected<Speller, std::string> Speller::english(std::vector<std::shared_ptr<const WordSet>> custom) {
    // Loaded once: the English dictionary takes a moment to read.
    static std::shared_ptr<Dictionary> shared = [] {
        std::error_code ec;
        if (!std::filesystem::exists(kAffix, ec) || !std::filesystem::exists(kWords, ec))
            return std::shared_ptr<Dictionary>();
        return std::make_shared<Dictionary>();
    }();
    if (!shared) return std::unexpected("the English dictionary " + std::string(kWords) + " is not installed");
    Speller speller;
    speller.dictionary_ = shared;
    speller.custom_ = std::move(custom);
    return speller;
}

bool Speller::known(std::string_view word, std::string_view lower) const {
    for (const auto& set : custom_)
        if (set->contains(std::string(lower))) return true;
    const std::string as_written(word);
    const std::string low(lower);
    if (dictionary_->spell(as_written) || (low != as_written && dictionary_->spell(low))) return true;
    std::string capital = low;
    if (!capital.empty() && capital[0] >= 'a' && capital[0] <= 'z') capital[0] = static_cast<char>(capital[0] - 32);
    std::string upper;
    for (const char c : low) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    return (capital != as_written && dictionary_->spell(capital)) ||
           (upper != as_written && dictionary_->spell(upper));
}

nlohmann::ordered_json to_json(const Misspelling& m) {
    return {{"word", m.word}, {"start", m.start}, {"end", m.end}, {"context", context_name(m.context)}};
}

bool is_prose_language(std::string_view language) {
    return language == "latex" || language == "markdown" || language == "asciidoc" || language == "plaintext" ||
           language == "restructuredtext";
}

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
            if (!fence) fence = kind;
            else if (fence == kind) fence = 0;
        } else if (!fence) {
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
    std::unordered_map<std::string, bool> judged;
    std::vector<Span> words;
    for (std::size_t index = 0; index < ranges.size(); ++index) {
        if (index % kRangesPerPoll == 0 && cancelled && cancelled()) return std::nullopt;
        words.clear();
        range_words(text, ranges[index], words);
        for (const Span& span : words) {
            std::string_view word = text.substr(span.start, span.end - span.start);
            auto [found, fresh] = judged.try_emplace(std::string(word), false);
            if (fresh) {
                std::string_view base = word;
                while (base.ends_with("'s")) base.remove_suffix(2);
                found->second = base.empty() || speller.known(base, lower_case(base));
            }
            if (!found->second) reports.push_back({span.start, span.end, ranges[index].kind});
        }
        if (reports.size() >= kMisspellingCap) {
            reports.resize(kMisspellingCap);
            break;
        }
    }
    std::stable_sort(reports.begin(), reports.end(), [](const Report& a, const Report& b) { return a.start < b.start; });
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

std::optional<std::vector<Misspelling>> spell_document_text(const Speller& speller, std::string_view text,
                                                            std::string_view language, const SpellScope&,
                                                            const std::function<bool()>& cancelled) {
    if (!is_prose_language(language)) {
        if (cancelled && cancelled()) return std::nullopt;
        return std::vector<Misspelling>{};
    }
    return spell_check_text(speller, text, prose_ranges(text), cancelled);
}

}  // namespace tarnwick::editor::spell
