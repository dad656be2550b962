/*
 * Finds out whether a cursor in TypeScript source stands inside a string that belongs to Angular
 * metadata, without parsing the language. One function turns an editor position into a byte
 * offset. The region test then pulls tokens one at a time from a scanner that skips comments and
 * keeps track of nested template literals. From the last two tokens and the brace, bracket and
 * parenthesis depths it knows whether it is in the value of a listed property or in the arguments
 * of a host decorator. Scanning goes from the start of the text and ends at the first token at or
 * after the cursor.
 */
#include "editor/lsp/requests/angular.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace tarnwick::editor::lsp {

// Walks to the line, then counts UTF-16 units over UTF-8 lead bytes. In "a😀b" character 3 gives
// offset 5: one byte for "a" and four for the emoji, which counts as two units. Character 2 falls
// inside the emoji and also gives 5, the next character boundary.
std::size_t position_to_byte_offset(std::string_view text, std::uint32_t line, std::uint32_t character) {
    std::size_t start = 0;
    for (std::uint32_t i = 0; i < line; ++i) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) return text.size();
        start = end + 1;
    }
    std::size_t at = start;
    std::uint64_t units = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead == '\n' || units >= character) return at;
        std::size_t length = 1;
        if (lead >= 0xf0) {
            length = 4;
        } else if (lead >= 0xe0) {
            length = 3;
        } else if (lead >= 0xc0) {
            length = 2;
        }
        // A four-byte sequence lies outside the basic plane and takes a surrogate pair in UTF-16;
        // shorter ones take one unit.
        units += length == 4 ? 2 : 1;
        at += length;
    }
    // Also reached when a truncated sequence at the end pushes `at` past the text, so the result
    // stays within its bounds.
    return text.size();
}

namespace {

enum class AngularToken : std::uint8_t {
    identifier,
    colon,
    comma,
    semicolon,
    at_sign,
    open_brace,
    close_brace,
    open_bracket,
    close_bracket,
    open_paren,
    close_paren,
    string,
    template_part,
    other,
};

// A half-open byte range: `end` is the offset just after the token's last byte.
struct ScannedToken {
    std::size_t start = 0, end = 0;
    AngularToken kind = AngularToken::other;
};

// Every byte from 0x80 up counts as part of a word, which keeps identifiers with non-ASCII letters
// in one token without decoding them.
bool word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

// Turns the text into tokens in a single forward pass. `braces_` is the current depth of ordinary
// braces, and `templates_` holds, for each open "${", the depth at which it began.
class AngularScanner {
public:
    explicit AngularScanner(std::string_view text) : text_(text) {}

    // None: the scan is over (the end of the text, or a "//" comment that runs to it).
    std::optional<ScannedToken> next() {
        const std::size_t n = text_.size();
        while (at_ < n) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
                ++at_;
            } else if (c == '/' && at_ + 1 < n && text_[at_ + 1] == '/') {
                const auto line_end = text_.find('\n', at_ + 2);
                if (line_end == std::string_view::npos) return std::nullopt;
                at_ = line_end;
            } else if (c == '/' && at_ + 1 < n && text_[at_ + 1] == '*') {
                const auto close = text_.find("*/", at_ + 2);
                // An unclosed block comment swallows the rest of the text, which then ends the
                // scan.
                at_ = close == std::string_view::npos ? n : close + 2;
            } else {
                break;
            }
        }
        if (at_ >= n) return std::nullopt;
        const std::size_t start = at_;
        const auto c = static_cast<unsigned char>(text_[at_]);
        auto single = [&](AngularToken kind) {
            ++at_;
            return ScannedToken{start, at_, kind};
        };
        switch (c) {
            case '"':
            case '\'':
                return quoted(start, static_cast<char>(c));
            case '`':
                return template_rest(start, start + 1, AngularToken::string);
            case '{':
                ++braces_;
                return single(AngularToken::open_brace);
            case '}':
                // "${" does not raise `braces_`, so the brace that closes a substitution is the
                // one met at the remembered depth. In `${ {a: 1}.a }` depth 0 is remembered, the
                // inner pair goes to 1 and back, and the last brace matches 0 and resumes the
                // literal.
                if (!templates_.empty() && templates_.back() == braces_) {
                    templates_.pop_back();
                    return template_rest(start, start + 1, AngularToken::template_part);
                }
                // A stray closing brace leaves the depth at zero instead of wrapping the unsigned
                // counter.
                if (braces_ > 0) --braces_;
                return single(AngularToken::close_brace);
            case '(':
                return single(AngularToken::open_paren);
            case ')':
                return single(AngularToken::close_paren);
            case '[':
                return single(AngularToken::open_bracket);
            case ']':
                return single(AngularToken::close_bracket);
            case ',':
                return single(AngularToken::comma);
            case ':':
                return single(AngularToken::colon);
            case ';':
                return single(AngularToken::semicolon);
            case '@':
                return single(AngularToken::at_sign);
            default:
                break;
        }
        if (word_byte(c)) {
            while (at_ < n && word_byte(static_cast<unsigned char>(text_[at_]))) ++at_;
            return ScannedToken{start, at_,
                                c >= '0' && c <= '9' ? AngularToken::other : AngularToken::identifier};
        }
        return single(AngularToken::other);
    }

private:
    ScannedToken quoted(std::size_t start, char quote) {
        std::size_t i = start + 1;
        while (i < text_.size()) {
            const char ch = text_[i];
            if (ch == '\\') {
                // Skips the escaped byte too, so an escaped quote does not end the string. At the
                // end of the text this can step past it, hence the `min` below.
                i += 2;
                continue;
            }
            ++i;
            // An unclosed quote ends with its line, so a string still being typed does not swallow
            // the code after it.
            if (ch == quote || ch == '\n') break;
        }
        at_ = std::min(i, text_.size());
        return {start, at_, AngularToken::string};
    }

    // From `from` inside a template literal: to its closing backquote (`done` kind) or to a "${"
    // (a template part whose substitution is remembered at the current brace depth).
    ScannedToken template_rest(std::size_t start, std::size_t from, AngularToken done) {
        // `string` results only from a literal without substitutions, or from one left unclosed. A
        // literal with a "${" comes out as `template_part` pieces, which the region test does not
        // accept.
        std::size_t i = from;
        while (i < text_.size()) {
            const char ch = text_[i];
            if (ch == '\\') {
                i += 2;
                continue;
            }
            if (ch == '`') {
                at_ = i + 1;
                return {start, at_, done};
            }
            if (ch == '$' && i + 1 < text_.size() && text_[i + 1] == '{') {
                templates_.push_back(braces_);
                at_ = i + 2;
                return {start, at_, AngularToken::template_part};
            }
            ++i;
        }
        at_ = text_.size();
        return {start, at_, done};
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::uint32_t braces_ = 0;
    std::vector<std::uint32_t> templates_;
};

// Compared by name alone: an identifier with one of these names before a colon counts in any
// object, not just in a component's metadata.
constexpr std::array<std::string_view, 6> kTemplateProperties{"template", "host",      "styles",
                                                              "styleUrl", "styleUrls", "templateUrl"};

}  // namespace

// Keeps two flags: `property` for the value of a listed property and `host` for the arguments of a
// host decorator. A string token that holds the cursor counts when either is set.
bool in_angular_template_region(std::string_view language_id, std::string_view text, std::size_t offset) {
    if (language_id != "typescript") return true;
    AngularScanner scanner(text);
    bool property = false;
    std::uint32_t property_braces = 0, property_brackets = 0;
    bool host = false;
    std::uint32_t host_parens = 0;
    std::uint32_t braces = 0, brackets = 0, parens = 0;
    std::optional<AngularToken> previous, before_previous;
    std::string_view previous_text;
    using enum AngularToken;
    while (auto token = scanner.next()) {
        // A cursor right before the opening quote is outside, one right after the closing quote is
        // inside. In `template: '<p>'` the string spans 10 to 15, so offset 10 is false and 11 to
        // 15 are true.
        if (offset <= token->start) return false;
        const auto kind = token->kind;
        const std::string_view token_text = text.substr(token->start, token->end - token->start);
        if (previous == identifier && kind == colon &&
            std::ranges::find(kTemplateProperties, previous_text) != kTemplateProperties.end()) {
            property = true;
            // The depths at the colon tell the end of this value from punctuation nested in it: in
            // `styles: ['a', 'b']` the comma is one bracket deeper, so the property lasts until a
            // separator outside the array.
            property_braces = braces;
            property_brackets = brackets;
            continue;
        }
        bool by_kind = true;
        if (property && braces == property_braces && brackets == property_brackets &&
            (kind == comma || kind == semicolon || kind == close_brace)) {
            // `by_kind` stays true here, so a closing brace that ends the property is still
            // counted below.
            property = false;
        } else if (kind == open_paren && previous == identifier && before_previous == at_sign) {
            if (previous_text == "HostListener" || previous_text == "HostBinding") {
                host = true;
                // Saved before the parenthesis is counted, so the decorator is over when its
                // matching ")" brings the depth back to this value, whatever calls are nested
                // inside.
                host_parens = parens;
            }
            ++parens;
            // This branch has already counted the parenthesis for every decorator; the switch must
            // not count it again.
            by_kind = false;
        }
        if (by_kind) {
            switch (kind) {
                case open_brace:
                    ++braces;
                    break;
                case close_brace:
                    --braces;
                    break;
                case open_bracket:
                    ++brackets;
                    break;
                case close_bracket:
                    --brackets;
                    break;
                case open_paren:
                    ++parens;
                    break;
                case close_paren:
                    --parens;
                    if (host && parens == host_parens) host = false;
                    break;
                default:
                    if (offset <= token->end && kind == string && (property || host)) return true;
                    break;
            }
        }
        before_previous = previous;
        previous = kind;
        previous_text = token_text;
    }
    return false;
}

}  // namespace tarnwick::editor::lsp
