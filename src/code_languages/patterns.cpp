/*
 * Compiles a small regular-expression dialect into a tree of nodes and searches text with it by
 * backtracking. compile_line_pattern runs the Parser, which refuses syntax it does not know.
 * line_pattern_search then tries one starting position after another with a single Matcher, which
 * keeps what is still to match as a chain of Frames and gives up when its step or depth limit is
 * reached. Lua patterns take the same path once translate_lua_pattern has rewritten them.
 * Wildcards and hashbang lines are handled apart, directly on UTF-8 text.
 */
#include "code_languages/patterns.h"
#include "core/expected.h"

#include <mutex>
#include <set>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "core/error_log.h"
#include "core/utf8.h"

namespace tarnwick::editor::languages {
namespace {

using Kind = PatternNode::Kind;

std::string utf8_of(char32_t c) {
    std::string out;
    app::append_utf8(out, c);
    return out;
}

// The full lower-case mapping of one character (several where it expands).
std::u32string full_lower(char32_t c) {
    if (c < 0x80) return std::u32string(1, c >= 'A' && c <= 'Z' ? c + 32 : c);
    UChar in[2];
    std::int32_t in_length = 0;
    U16_APPEND_UNSAFE(in, in_length, static_cast<UChar32>(c));
    UChar out[8];
    UErrorCode status = U_ZERO_ERROR;
    const auto length = u_strToLower(out, 8, in, in_length, "", &status);
    // If eight units were too few, ICU would report a failure and the character would stand for
    // itself, so the loop below never reads past the buffer.
    if (U_FAILURE(status)) return std::u32string(1, c);
    std::u32string lower;
    for (std::int32_t i = 0; i < length;) {
        UChar32 unit;
        U16_NEXT(out, i, length, unit);
        lower.push_back(static_cast<char32_t>(unit));
    }
    return lower;
}

bool is_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Wider than "\d", which takes ASCII digits alone: "²" is a word character for "\w" and "\b" but
// not a digit.
bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_word(char32_t c) { return c == '_' || is_alphanumeric(c); }

bool is_ascii_alphanumeric(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

PatternNode simple(Kind kind) {
    PatternNode node;
    node.kind = kind;
    return node;
}

PatternNode literal(char32_t c, bool caseless) {
    PatternNode node;
    node.kind = Kind::literal;
    node.character = c;
    node.caseless = caseless;
    if (caseless) node.folded = full_lower(c);
    return node;
}

// Recursive descent over code points: parse_alternatives handles "|" and quantifiers, parse_atom a
// single item, parse_set a class, and a group leads back to parse_alternatives. They share the
// position at_, which only moves forward. A refusal is passed up unchanged and ends the compile.
// source_ is a view, so the pattern text has to outlive the parser.
class Parser {
public:
    explicit Parser(std::string_view pattern) : source_(pattern), text_(pattern_text(pattern)) {}

    Expected<LinePattern, std::string> compile() {
        auto alternatives = parse_alternatives(false);
        if (!alternatives) return std::unexpected(alternatives.error());
        // Only a ")" without an open group stops the top-level parse early. The position counts
        // characters, not bytes: "é)" reports 1.
        if (at_ < text_.size())
            return std::unexpected("unbalanced `)` at " + std::to_string(at_) + " in `" +
                                   std::string(source_) + "`");
        LinePattern out;
        out.source = std::string(source_);
        // The search tries position 0 alone for an anchored pattern, so every alternative has to
        // begin with "^": "^a|b" is not anchored, as "b" may match later. A "^" inside a group is
        // not looked for, which costs extra starts but does not change the result.
        out.anchored = std::ranges::all_of(*alternatives, [](const PatternSequence& alternative) {
            return !alternative.empty() && alternative.front().kind == Kind::start;
        });
        PatternNode group = simple(Kind::group);
        group.alternatives = std::move(*alternatives);
        out.sequence.push_back(std::move(group));
        return out;
    }

private:
    using Alternatives = Expected<std::vector<PatternSequence>, std::string>;

    bool more() const { return at_ < text_.size(); }
    char32_t peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : 0; }

    Alternatives parse_alternatives(bool caseless) {
        // Beginning with one empty sequence means there is at least one alternative. An empty one,
        // as in "a|", matches without taking anything.
        std::vector<PatternSequence> alternatives(1);
        while (more() && peek() != ')') {
            if (peek() == '|') {
                ++at_;
                alternatives.emplace_back();
                continue;
            }
            auto atom = parse_atom(caseless);
            if (!atom) return std::unexpected(atom.error());
            if (more() && (peek() == '*' || peek() == '+' || peek() == '?')) {
                const char32_t quantifier = text_[at_++];
                PatternNode repeat = simple(Kind::repeat);
                repeat.min = quantifier == '+' ? 1 : 0;
                repeat.at_most_one = quantifier == '?';
                repeat.alternatives.push_back(PatternSequence{std::move(*atom)});
                // "a*?" and "a*+" are refused here; a second "*", as in "a**", is left to
                // parse_atom, which refuses it as an item.
                if (more() && (peek() == '+' || peek() == '?'))
                    return std::unexpected("lazy and possessive quantifiers are not understood");
                atom = std::move(repeat);
            }
            alternatives.back().push_back(std::move(*atom));
        }
        return alternatives;
    }

    Expected<PatternNode, std::string> parse_atom(bool caseless) {
        const char32_t c = text_[at_++];
        switch (c) {
            case '(': {
                // The flag goes down by value, so "(?i:" ends with its group: in "(?i:a)b" only
                // "a" ignores case. A group nested inside inherits it.
                bool inner = caseless;
                if (peek() == '?') {
                    if (peek(1) == ':') {
                        at_ += 2;
                    } else if (peek(1) == 'i' && peek(2) == ':') {
                        at_ += 3;
                        inner = true;
                    } else {
                        return std::unexpected("only `(?:` and `(?i:` groups are understood");
                    }
                }
                auto alternatives = parse_alternatives(inner);
                if (!alternatives) return std::unexpected(alternatives.error());
                if (!more() || peek() != ')') return std::unexpected("unclosed group");
                ++at_;
                PatternNode group = simple(Kind::group);
                group.alternatives = std::move(*alternatives);
                return group;
            }
            case '[':
                return parse_set();
            case '\\': {
                if (!more()) return std::unexpected("a `\\` at the end");
                const char32_t escaped = text_[at_++];
                switch (escaped) {
                    case 'b':
                        return simple(Kind::boundary);
                    case 'd':
                        return simple(Kind::digit);
                    case 's':
                        return simple(Kind::space);
                    case 'w':
                        return simple(Kind::word);
                    default:
                        break;
                }
                // An escape from a fuller dialect, such as "\S", thus fails to compile instead of
                // quietly matching a plain "S". Escaped punctuation stands for itself.
                if (is_ascii_alphanumeric(escaped))
                    return std::unexpected("`\\" + utf8_of(escaped) + "` is not understood");
                return literal(escaped, caseless);
            }
            case '.':
                return simple(Kind::any);
            case '^':
                return simple(Kind::start);
            case '$':
                return simple(Kind::end);
            case '*':
            case '+':
            case '?':
            case '{':
            case '}':
                return std::unexpected("`" + utf8_of(c) + "` is not understood here");
            default:
                return literal(c, caseless);
        }
    }

    Expected<PatternNode, std::string> parse_set() {
        PatternNode set = simple(Kind::set);
        if (peek() == '^' && more()) {
            set.negated = true;
            ++at_;
        }
        // A "]" in first place, also after "^", is a member and does not close the class: "[]a]"
        // holds "]" and "a".
        bool first = true;
        while (true) {
            if (!more()) return std::unexpected("unclosed class");
            char32_t item = text_[at_];
            if (item == ']' && !first) {
                ++at_;
                return set;
            }
            ++at_;
            if (item == '\\') {
                if (!more()) return std::unexpected("a `\\` at the end");
                item = text_[at_++];
            }
            first = false;
            // A "-" makes a range only when something other than "]" follows it: "[a-f]" is one
            // range, while "[a-]" holds "a" and "-".
            if (peek() == '-' && at_ + 1 < text_.size() && peek(1) != ']') {
                set.ranges.emplace_back(item, peek(1));
                at_ += 2;
            } else {
                set.ranges.emplace_back(item, item);
            }
        }
    }

    std::string_view source_;
    std::u32string text_;
    std::size_t at_ = 0;
};

// These kinds take exactly one character when they match, which the run counting in
// Matcher::repeat relies on. character_matches has to handle each kind listed here, as its default
// answers no.
bool single_character(const PatternNode& node) {
    switch (node.kind) {
        case Kind::literal:
        case Kind::any:
        case Kind::set:
        case Kind::space:
        case Kind::digit:
        case Kind::word:
            return true;
        default:
            return false;
    }
}

bool character_matches(const PatternNode& node, char32_t c) {
    switch (node.kind) {
        case Kind::literal:
            if (!node.caseless) return c == node.character;
            // A shortcut for ASCII on both sides that spares a call into ICU. Otherwise whole
            // mappings are compared, since one character may lower-case to several; the Kelvin
            // sign matches "k" this way.
            if (c < 0x80 && node.folded.size() == 1 && node.folded[0] < 0x80)
                return (c >= 'A' && c <= 'Z' ? c + 32 : c) == node.folded[0];
            return full_lower(c) == node.folded;
        case Kind::any:
            return true;
        case Kind::set: {
            bool in = false;
            for (const auto& [low, high] : node.ranges)
                if (c >= low && c <= high) {
                    in = true;
                    break;
                }
            return in != node.negated;
        }
        case Kind::space:
            return is_space(c);
        case Kind::digit:
            return c >= '0' && c <= '9';
        case Kind::word:
            return is_word(c);
        default:
            return false;
    }
}

// What is left to match after a node: the rest of a sequence, or one more turn of a repeat.
struct Frame {
    // With repeat null the frame is a place in a sequence and uses sequence and index; otherwise
    // it is a turn under way and uses repeat, count and start. Frames live on the matcher's call
    // stack and lead outwards through next, so none may be kept after the call that made it
    // returns.
    const PatternSequence* sequence = nullptr;
    std::size_t index = 0;
    const PatternNode* repeat = nullptr;
    std::size_t count = 0;
    std::size_t start = 0;
    const Frame* next = nullptr;
};

// Each call matches one node and then, still inside that call, everything behind it. So true means
// the whole rest matched, and false sends the caller to its next choice. The stack grows with the
// nodes matched so far, which is why depth is limited as well as steps. gave_up_ is never cleared,
// so each search needs a new Matcher, and the text has to outlive it.
class Matcher {
public:
    explicit Matcher(const std::u32string& text) : text_(text) {}

    bool gave_up() const { return gave_up_; }

    bool resume(const Frame* rest, std::size_t at) {
        while (true) {
            if (!rest) return true;
            if (rest->repeat) {
                // A turn that took nothing would turn for ever.
                if (at == rest->start) return false;
                return repeat(*rest->repeat, rest->count, at, rest->next);
            }
            if (rest->index == rest->sequence->size()) {
                rest = rest->next;
                continue;
            }
            const Frame after{rest->sequence, rest->index + 1, nullptr, 0, 0, rest->next};
            return node((*rest->sequence)[rest->index], at, &after);
        }
    }

private:
    // Once the budget is spent each further step fails at once, so the search unwinds quickly. The
    // loops that try choices test gave_up_ as well, because a plain false looks like one failed
    // choice and would make them try the next.
    bool step() {
        if (gave_up_) return false;
        if (++steps_ > kLinePatternStepBudget) gave_up_ = true;
        return !gave_up_;
    }

    bool node(const PatternNode& node, std::size_t at, const Frame* rest) {
        if (!step()) return false;
        if (depth_ >= kLinePatternDepthLimit) {
            gave_up_ = true;
            return false;
        }
        ++depth_;
        const bool matched = node_inner(node, at, rest);
        --depth_;
        return matched;
    }

    bool node_inner(const PatternNode& node, std::size_t at, const Frame* rest) {
        const std::size_t size = text_.size();
        switch (node.kind) {
            case Kind::boundary: {
                const bool before = at > 0 && is_word(text_[at - 1]);
                const bool here = at < size && is_word(text_[at]);
                return before != here && resume(rest, at);
            }
            case Kind::start:
                return at == 0 && resume(rest, at);
            // The end of the whole text, not of a line: a line break inside it does not count, and
            // a trailing one is not overlooked.
            case Kind::end:
                return at == size && resume(rest, at);
            case Kind::group:
                for (const auto& alternative : node.alternatives) {
                    // The frame leads on to rest, so an alternative counts only if what follows
                    // the group matches too. For "(?:a|ab)c" on "abc", "a" matches but "c" then
                    // fails, so "ab" is tried and succeeds.
                    const Frame inside{&alternative, 0, nullptr, 0, 0, rest};
                    if (resume(&inside, at)) return true;
                    if (gave_up_) return false;
                }
                return false;
            case Kind::repeat:
                return repeat(node, 0, at, rest);
            default:
                return at < size && character_matches(node, text_[at]) && resume(rest, at + 1);
        }
    }

    // Greedy: one more turn first, then the rest once the minimum is reached.
    bool repeat(const PatternNode& node, std::size_t count, std::size_t at, const Frame* rest) {
        const PatternNode& inner = node.alternatives.front().front();
        if (single_character(inner)) {
            // Each turn takes exactly one character: count the run, then give back one at a time.
            const std::size_t most = node.at_most_one ? (count >= 1 ? 0 : 1) : text_.size() - at;
            std::size_t run = 0;
            while (run < most && at + run < text_.size() && character_matches(inner, text_[at + run])) ++run;
            // Tries the longest run first. "a*ab" on "aaab" counts a run of 3, fails behind it,
            // gives one back and matches "ab" from position 2. For "+" the last try, with nothing
            // taken, is ruled out by the minimum.
            for (std::size_t taken = run + 1; taken-- > 0;) {
                if (!step()) return false;
                if (count + taken >= node.min && resume(rest, at + taken)) return true;
                if (gave_up_) return false;
            }
            return false;
        }
        if (!node.at_most_one || count < 1) {
            // The frame carries the raised count and this turn's start, so resume comes back to
            // repeat once the operand has matched. "(?:ab)*c" on "ababc" takes two turns, fails a
            // third at "c" and goes on with the rest.
            const Frame again{nullptr, 0, &node, count + 1, at, rest};
            if (this->node(inner, at, &again)) return true;
            if (gave_up_) return false;
        }
        return count >= node.min && resume(rest, at);
    }

    const std::u32string& text_;
    std::size_t steps_ = 0;
    std::size_t depth_ = 0;
    bool gave_up_ = false;
};

void log_gave_up_once(const LinePattern& pattern) {
    static std::mutex lock;
    static std::set<std::string, std::less<>> logged;
    {
        // The lock covers only the set and is released before the error is written. The set lasts
        // as long as the program, so a pattern that gives up on many lines is reported once.
        std::lock_guard guard(lock);
        if (!logged.insert(pattern.source).second) return;
    }
    app::log_error("[language] the line pattern `" + pattern.source + "` gave up after " +
                   std::to_string(kLinePatternStepBudget) + " steps; it counts as no match");
}

// Lua's letter classes as class contents.
std::optional<std::string_view> lua_class(char c) {
    switch (c) {
        case 'a':
            return "A-Za-z";
        case 'd':
            return "0-9";
        case 'l':
            return "a-z";
        case 'u':
            return "A-Z";
        case 'w':
            return "A-Za-z0-9";
        case 'x':
            return "0-9A-Fa-f";
        default:
            return std::nullopt;
    }
}

}  // namespace

std::u32string pattern_text(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const auto unit = app::decode_utf8(utf8);
        out.push_back(unit.code_point);
        utf8.remove_prefix(unit.length);
    }
    return out;
}

Result<LinePattern> compile_line_pattern(std::string_view pattern) {
    auto compiled = Parser(pattern).compile();
    if (!compiled) return std::unexpected(errors::line_pattern_refused(std::move(compiled).error()));
    return std::move(*compiled);
}

MatchOutcome line_pattern_search(const LinePattern& pattern, const std::u32string& text) {
    Matcher matcher(text);
    const Frame whole{&pattern.sequence, 0, nullptr, 0, 0, nullptr};
    // The last start is the end of the text, where "$" or "a*" can still match without taking
    // anything. One matcher serves all the starts, so the step budget covers the whole search, not
    // each start.
    const std::size_t last = pattern.anchored ? 0 : text.size();
    for (std::size_t start = 0; start <= last; ++start) {
        if (matcher.resume(&whole, start)) return MatchOutcome::matched;
        if (matcher.gave_up()) return MatchOutcome::gave_up;
    }
    return MatchOutcome::no_match;
}

bool line_pattern_matches(const LinePattern& pattern, const std::u32string& text) {
    const auto outcome = line_pattern_search(pattern, text);
    if (outcome == MatchOutcome::gave_up) log_gave_up_once(pattern);
    return outcome == MatchOutcome::matched;
}

// Decodes the text on each call; to try several patterns on one line, decode it once with
// pattern_text and use the other overload.
bool line_pattern_matches(const LinePattern& pattern, std::string_view text) {
    return line_pattern_matches(pattern, pattern_text(text));
}

bool wildcard_matches(std::string_view wildcard, std::string_view name) {
    // Characters are UTF-8 units: "?" takes a whole one.
    auto unit = [](std::string_view text, std::size_t at) {
        return app::decode_utf8(text.substr(at)).length;
    };
    std::size_t w = 0, n = 0;
    std::optional<std::size_t> star;  // the wildcard just after the last "*"
    std::size_t star_name = 0;        // where the name stood when that "*" was met
    while (n < name.size()) {
        if (w < wildcard.size() && wildcard[w] == '*') {
            star = ++w;
            star_name = n;
            continue;
        }
        if (w < wildcard.size()) {
            const auto wl = unit(wildcard, w), nl = unit(name, n);
            if (wildcard[w] == '?') {
                ++w, n += nl;
                continue;
            }
            if (wl == nl && wildcard.substr(w, wl) == name.substr(n, nl)) {
                w += wl, n += nl;
                continue;
            }
        }
        // On a mismatch only the latest "*" is widened, by one character; earlier ones already
        // have their earliest fit. "*.txt" on "a.b.txt" fails at "b" after the first ".", widens
        // the star and fits from the second ".".
        if (!star) return false;
        star_name += unit(name, star_name);
        n = star_name;
        w = *star;
    }
    while (w < wildcard.size() && wildcard[w] == '*') ++w;
    return w == wildcard.size();
}

// "#!/usr/bin/env python3" gives "", "usr", "bin", "env" and "python3". Each separator ends a
// word, so neighbouring separators give empty words, and "#!" alone gives one. The words are views
// into first_line.
std::optional<std::vector<std::string_view>> hashbang_words(std::string_view first_line) {
    if (!first_line.starts_with("#!")) return std::nullopt;
    std::vector<std::string_view> words;
    std::string_view rest = first_line.substr(2);
    std::size_t begin = 0, at = 0;
    while (at < rest.size()) {
        const auto unit = app::decode_utf8(rest.substr(at));
        if (unit.code_point == '/' || (unit.valid && is_space(unit.code_point))) {
            words.push_back(rest.substr(begin, at - begin));
            begin = at + unit.length;
        }
        at += unit.length;
    }
    words.push_back(rest.substr(begin));
    return words;
}

std::string translate_lua_pattern(std::string_view lua) {
    std::string out;
    bool in_class = false;
    for (std::size_t i = 0; i < lua.size(); ++i) {
        const char c = lua[i];
        if (c == '[') {
            in_class = true;
            out += c;
        } else if (c == ']') {
            in_class = false;
            out += c;
        } else if (c == '%') {
            if (i + 1 == lua.size()) break;
            const char next = lua[++i];
            // Letter classes need their own brackets only outside a class: "%a" becomes
            // "[A-Za-z]", but "[%a_]" becomes "[A-Za-z_]".
            if (auto letters = lua_class(next)) {
                if (in_class)
                    out += *letters;
                else
                    out += "[" + std::string(*letters) + "]";
            } else {
                out += '\\';
                out += next;
            }
        } else if (c == '-' && !in_class) {
            // Lua's shortest-match "-" has no counterpart in the dialect: compile_line_pattern
            // refuses the "*?" written here, so lua_match_predicate answers unsupported.
            out += "*?";
        } else {
            out += c;
        }
    }
    return out;
}

std::variant<PredicateVerdict, LuaMatchPredicate> lua_match_predicate(
    std::string_view name, const std::vector<PredicateArgument>& args) {
    if (name.starts_with('#')) name.remove_prefix(1);
    if (name == "is-not?" && args.size() == 1 && !args[0].capture && args[0].text == "local")
        return PredicateVerdict::skip;
    const bool negated = name == "not-lua-match?";
    // The first argument has to be a capture and the second a literal text. Other names, other
    // shapes and patterns that do not compile all get the same answer, so the caller cannot tell
    // them apart.
    if ((name != "lua-match?" && !negated) || args.size() != 2 || !args[0].capture || args[1].capture)
        return PredicateVerdict::unsupported;
    auto pattern = compile_line_pattern(translate_lua_pattern(args[1].text));
    if (!pattern) return PredicateVerdict::unsupported;
    return LuaMatchPredicate{std::move(*pattern), *args[0].capture, negated};
}

}  // namespace tarnwick::editor::languages
