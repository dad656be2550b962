/*
 * Compiles exclude patterns into token lists and tests relative paths against them, and hands over
 * the changes pending for a root. A pattern has its braces expanded first, then each plain
 * alternative is cut into tokens, and the GlobSet constructor sorts the alternatives by shape.
 * Common shapes are matched by comparing strings; only the others go through the backtracking
 * matcher. That sorting must not change an answer, so the shape tests and match_from have to be
 * altered together. A compiled set is shared as const and no longer changes.
 */
#include "editor/root_changes.h"

#include <utility>

namespace tarnwick::editor {

// One step of a pattern. A literal holds at least one byte and never stands next to another
// literal; tokenize reads its last byte and the shapes count tokens, so both rely on this.
struct GlobSet::Token {
    enum class Kind : std::uint8_t { literal, any, one, klass, folders } kind = Kind::literal;
    std::string text;  // literal: the bytes; class: pairs of code points as UTF-32 ranges below
    // Both ends are included; a single character is stored as a range from itself to itself.
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool negated = false;
};

namespace {

using Token = GlobSet::Token;
using Kind = Token::Kind;

// Alternatives a pattern may expand to, so "{a,b}{c,d}…" cannot grow without bound.
constexpr std::size_t kMaxAlternatives = 4096;

// One code point of UTF-8 (a stray byte counts as one).
char32_t next_code_point(std::string_view text, std::size_t& at) {
    // `at` must lie inside the text. It moves at least one byte on each call, so loops built on
    // this function end.
    auto byte = static_cast<unsigned char>(text[at++]);
    // The lead byte tells how many bytes follow: C3 A9 has one, and 0x03 shifted by six bits with
    // 0x29 added gives 0xE9.
    int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    char32_t point = extra == 3 ? byte & 0x07 : extra == 2 ? byte & 0x0F : extra == 1 ? byte & 0x1F : byte;
    for (; extra > 0 && at < text.size(); --extra) {
        auto follow = static_cast<unsigned char>(text[at]);
        // A sequence cut short ends here and leaves this byte to the next call.
        if ((follow & 0xC0) != 0x80) break;
        point = (point << 6) | (follow & 0x3F);
        ++at;
    }
    return point;
}

void push_literal(GlobSet::Alternative& out, std::string_view bytes) {
    if (!out.empty() && out.back().kind == Kind::literal)
        out.back().text += bytes;
    else
        out.push_back(Token{Kind::literal, std::string(bytes), {}, false});
}

// One alternative without braces into tokens.
Result<GlobSet::Alternative> tokenize(std::string_view pattern, std::string_view whole) {
    // Errors name `whole`, the pattern as the user wrote it, and not the alternative made from it.
    auto fail = [&](std::string_view why) {
        return std::unexpected(
            errors::git_error("'" + std::string(whole) + "' is not a valid pattern: " + std::string(why)));
    };
    GlobSet::Alternative out;
    std::size_t at = 0;
    while (at < pattern.size()) {
        char c = pattern[at];
        if (c == '*') {
            std::size_t stars = 0;
            while (at < pattern.size() && pattern[at] == '*') ++at, ++stars;
            bool at_folder_start =
                out.empty() || (out.back().kind == Kind::literal && out.back().text.back() == '/');
            if (stars >= 2 && at_folder_start && at < pattern.size() && pattern[at] == '/') {
                ++at;  // "**/": no folder or any run of them
                out.push_back(Token{Kind::folders, {}, {}, false});
            } else if (out.empty() || out.back().kind != Kind::any) {
                out.push_back(Token{Kind::any, {}, {}, false});
            }
        } else if (c == '?') {
            ++at;
            out.push_back(Token{Kind::one, {}, {}, false});
        } else if (c == '[') {
            // `i` runs ahead through the class, and `at` follows only once the closing bracket is
            // found.
            std::size_t i = at + 1;
            Token klass{Kind::klass, {}, {}, false};
            if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) klass.negated = true, ++i;
            // A ']' in first place is a member of the class, so "[]a]" holds ']' and 'a'.
            bool first = true, closed = false;
            while (i < pattern.size()) {
                if (pattern[i] == ']' && !first) {
                    closed = true;
                    ++i;
                    break;
                }
                first = false;
                char32_t low = next_code_point(pattern, i);
                char32_t high = low;
                // A '-' right before the closing bracket is an ordinary member: "[a-]" holds 'a'
                // and '-'.
                if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
                    ++i;
                    high = next_code_point(pattern, i);
                    if (high < low) return fail("invalid range in a character class");
                }
                klass.ranges.emplace_back(low, high);
            }
            if (!closed) return fail("unclosed character class; missing ']'");
            at = i;
            out.push_back(std::move(klass));
        } else {
            // Copies one whole character, even one of several bytes. There is no escape character,
            // so a backslash is a literal too.
            std::size_t start = at;
            next_code_point(pattern, at);
            push_literal(out, pattern.substr(start, at - start));
        }
    }
    return out;
}

// Brace alternatives expanded into plain patterns (no nesting, as the usual glob sets refuse it).
Result<std::vector<std::string>> expand_braces(std::string_view pattern) {
    auto fail = [&](std::string_view why) {
        return std::unexpected(
            errors::git_error("'" + std::string(pattern) + "' is not a valid pattern: " + std::string(why)));
    };
    // Starts with one empty text, so that every append has something to extend; a pattern without
    // braces comes out as itself.
    std::vector<std::string> done{""};
    std::size_t at = 0;
    // Braces inside a character class are ordinary characters, so classes are copied through
    // unchanged. The rules for where a class ends must stay the same as in tokenize.
    bool in_class = false;
    while (at < pattern.size()) {
        char c = pattern[at];
        if (in_class) {
            for (auto& text : done) text += c;
            if (c == ']') in_class = false;
            ++at;
            continue;
        }
        if (c == '[') {
            in_class = true;
            for (auto& text : done) text += c;
            ++at;
            // A ']' right after the opening (or its '!') belongs to the class.
            if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
                for (auto& text : done) text += pattern[at];
                ++at;
            }
            // Without this a first ']' would seem to close the class, and a '{' after it would be
            // expanded.
            if (at < pattern.size() && pattern[at] == ']') {
                for (auto& text : done) text += ']';
                ++at;
            }
            continue;
        }
        if (c != '{') {
            for (auto& text : done) text += c;
            ++at;
            continue;
        }
        auto close = pattern.find('}', at);
        if (close == std::string_view::npos) return fail("unclosed alternate group; missing '}'");
        auto group = pattern.substr(at + 1, close - at - 1);
        if (group.find('{') != std::string_view::npos) return fail("nested alternate groups are not allowed");
        std::vector<std::string_view> choices;
        // Empty choices are kept: "a{,b}" gives "a" and "ab", and "{}" gives one empty choice.
        for (std::size_t from = 0;;) {
            auto comma = group.find(',', from);
            choices.push_back(
                group.substr(from, comma == std::string_view::npos ? group.npos : comma - from));
            if (comma == std::string_view::npos) break;
            from = comma + 1;
        }
        // Tested before the product is built: twelve groups of "{a,b}" give 4096 texts and pass, a
        // thirteenth would give 8192 and is refused.
        if (done.size() * choices.size() > kMaxAlternatives) return fail("too many alternatives");
        // Each text so far is paired with each choice: "{a,b}{c,d}" gives ac, ad, bc, bd. The
        // choices are views into the pattern, so replacing `done` does not harm them.
        std::vector<std::string> next;
        for (const auto& text : done)
            for (auto choice : choices) next.push_back(text + std::string(choice));
        done = std::move(next);
        at = close + 1;
    }
    return done;
}

bool in_class(const Token& klass, char32_t point) {
    bool hit = false;
    for (auto [low, high] : klass.ranges)
        if (point >= low && point <= high) hit = true;
    // A negated class turns the result round. Nothing singles out '/', so "[!a]" matches a slash
    // as well.
    return hit != klass.negated;
}

bool match_from(const GlobSet::Alternative& tokens, std::size_t t, std::string_view text, std::size_t at) {
    while (t < tokens.size()) {
        const auto& token = tokens[t];
        switch (token.kind) {
            case Kind::literal:
                // When fewer bytes are left than the literal has, the comparison is unequal, so no
                // length test is needed.
                if (text.compare(at, token.text.size(), token.text) != 0) return false;
                at += token.text.size();
                ++t;
                break;
            case Kind::one:
                // "?" needs one character, which may be a '/'.
                if (at >= text.size()) return false;
                next_code_point(text, at);
                ++t;
                break;
            case Kind::klass: {
                if (at >= text.size()) return false;
                if (!in_class(token, next_code_point(text, at))) return false;
                ++t;
                break;
            }
            case Kind::any:
                // A "*" at the end takes whatever is left, folders included.
                if (t + 1 == tokens.size()) return true;
                // Tries every byte position for the rest of the pattern. Each further "*"
                // multiplies the work, which is why the common patterns are kept away from here.
                for (std::size_t from = at; from <= text.size(); ++from)
                    if (match_from(tokens, t + 1, text, from)) return true;
                return false;
            case Kind::folders:
                // Nothing, or anything up to and including a "/".
                if (match_from(tokens, t + 1, text, at)) return true;
                // Goes on only behind a '/', so the next token always starts at a folder or file
                // name.
                for (std::size_t from = at; from < text.size(); ++from)
                    if (text[from] == '/' && match_from(tokens, t + 1, text, from + 1)) return true;
                return false;
        }
    }
    // The pattern has to cover the whole text; a match of its beginning alone does not count.
    return at == text.size();
}

}  // namespace

namespace {

bool is(const Token& token, Kind kind) { return token.kind == kind; }

// Whether `text` is `name` or ends with "/" and `name`.
bool is_or_ends_in_folder(std::string_view text, std::string_view name) {
    // The sizes are compared first, so the index cannot fall below zero. "a/.git" ends in the
    // folder ".git", "a/x.git" does not.
    return text.ends_with(name) && (text.size() == name.size() || text[text.size() - name.size() - 1] == '/');
}

}  // namespace

// `rest` keeps pointers into `alternatives_`, so that vector must not change once this has run.
GlobSet::GlobSet(std::vector<Alternative> alternatives) : alternatives_(std::move(alternatives)) {
    for (const auto& tokens : alternatives_) {
        const auto n = tokens.size();
        if (n == 2 && is(tokens[0], Kind::folders) && is(tokens[1], Kind::literal))
            (tokens[1].text.find('/') == std::string::npos ? shapes_.names : shapes_.suffixes)
                .push_back(tokens[1].text);
        else if (n == 3 && is(tokens[0], Kind::folders) && is(tokens[1], Kind::literal) &&
                 tokens[1].text.ends_with('/') && is(tokens[2], Kind::any))
            shapes_.inside.push_back(tokens[1].text);
        // "**/" before "*" adds nothing: "*" crosses folders too.
        else if ((n == 2 && is(tokens[0], Kind::any) && is(tokens[1], Kind::literal)) ||
                 (n == 3 && is(tokens[0], Kind::folders) && is(tokens[1], Kind::any) &&
                  is(tokens[2], Kind::literal)))
            shapes_.endings.push_back(tokens[n - 1].text);
        else if (n == 1 && is(tokens[0], Kind::literal))
            shapes_.wholes.push_back(tokens[0].text);
        else
            shapes_.rest.push_back(&tokens);
    }
}
// Defined here because Token, which the alternatives are made of, is complete only in this file.
GlobSet::~GlobSet() = default;

// The names are tested here and not in matches_shapes, because matches_path_or_ancestor has a
// cheaper way to test them.
bool GlobSet::matches(std::string_view text) const {
    for (const auto& name : shapes_.names)
        if (is_or_ends_in_folder(text, name)) return true;
    return matches_shapes(text) || matches_rest(text);
}

// Takes every alternative through the general matcher and ignores the shapes; `matches` has to
// give the same answer.
bool GlobSet::matches_by_backtracking(std::string_view text) const {
    for (const auto& alternative : alternatives_)
        if (match_from(alternative, 0, text, 0)) return true;
    return false;
}

bool GlobSet::matches_shapes(std::string_view text) const {
    for (const auto& suffix : shapes_.suffixes)
        if (is_or_ends_in_folder(text, suffix)) return true;
    for (const auto& name : shapes_.inside)
        for (std::size_t at = 0;;) {
            // `at` stands at the start of each path part in turn: for "build/" and "a/build/x" it
            // fails at 0 and matches at 2. The stored slash means that "build" alone does not
            // match.
            if (text.compare(at, name.size(), name) == 0) return true;
            at = text.find('/', at);
            if (at == std::string_view::npos) break;
            ++at;
        }
    for (const auto& ending : shapes_.endings)
        if (text.ends_with(ending)) return true;
    for (const auto& whole : shapes_.wholes)
        if (text == whole) return true;
    return false;
}

bool GlobSet::matches_rest(std::string_view text) const {
    for (const auto* alternative : shapes_.rest)
        if (match_from(*alternative, 0, text, 0)) return true;
    return false;
}

bool GlobSet::matches_path_or_ancestor(std::string_view text) const {
    // The leading parts' last parts are the text's parts: each is looked at once for the names.
    if (!shapes_.names.empty())
        for (std::size_t from = 0;;) {
            // For "a/node_modules/b" the second part is equal to the name, so everything below
            // that folder is excluded as well.
            const auto end = text.find('/', from);
            const auto part = text.substr(from, end == std::string_view::npos ? end : end - from);
            for (const auto& name : shapes_.names)
                if (part == name) return true;
            if (end == std::string_view::npos) break;
            from = end + 1;
        }
    // Tests "a", then "a/b", then "a/b/c". In the last round `end` is npos, and the part is the
    // whole text.
    for (auto end = text.find('/');; end = text.find('/', end + 1)) {
        const auto part = text.substr(0, end);
        if (matches_shapes(part) || matches_rest(part)) return true;
        if (end == std::string_view::npos) return false;
    }
}

const std::vector<std::string>& default_exclude_patterns() {
    static const std::vector<std::string> patterns{"**/.git", "**/node_modules", "**/target"};
    return patterns;
}

Result<ExcludeMatcher> compile_exclude_patterns(const std::vector<std::string>& patterns) {
    // No patterns give a matcher without a glob set, which excludes nothing.
    if (patterns.empty()) return ExcludeMatcher{};
    std::vector<GlobSet::Alternative> alternatives;
    for (const auto& pattern : patterns) {
        auto expanded = expand_braces(pattern);
        // One bad pattern fails the whole list; no partly filled set is returned.
        if (!expanded) return std::unexpected(expanded.error());
        for (const auto& plain : *expanded) {
            auto tokens = tokenize(plain, pattern);
            if (!tokens) return std::unexpected(tokens.error());
            alternatives.push_back(std::move(*tokens));
        }
    }
    return ExcludeMatcher{std::make_shared<const GlobSet>(std::move(alternatives)), false};
}

ExcludeMatcher default_exclude_matcher() {
    auto compiled = compile_exclude_patterns(default_exclude_patterns());
    // On failure the matcher is empty: nothing is excluded, and git's ignore rules are not asked
    // for either.
    if (!compiled) return {};
    compiled->honour_git_ignore = true;
    return *compiled;
}

bool is_path_or_ancestor_excluded(const ExcludeMatcher& matcher, std::string_view relative) {
    // A matcher without a set answers false. Parts are split at '/' alone, so `relative` must use
    // forward slashes.
    return matcher.globs && matcher.globs->matches_path_or_ancestor(relative);
}

std::optional<RootChanges> take_root_changes(PendingTable& table, const std::filesystem::path& root) {
    // Takes the entry out of the table, so the same changes are not handed over twice; the node
    // owns them until this returns.
    auto node = table.extract(root);
    if (node.empty()) return std::nullopt;
    RootChanges changes{.root = root};
    for (auto& [path, kind] : node.mapped()) {
        // Each path goes to one list: kind 0 to the first, 1 to the second, any other value to the
        // third.
        auto& list = kind == 0 ? changes.first : kind == 1 ? changes.second : changes.third;
        list.push_back(path);
    }
    return changes;
}

}  // namespace tarnwick::editor
