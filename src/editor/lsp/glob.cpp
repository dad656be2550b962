/*
 * Compiles a glob into a list of nodes and runs it over a text by following all possible states at
 * once, without backtracking. Glob::compile decodes the pattern and lets GlobCompiler fill nodes_
 * and classes_, ending with one match node. matches starts at node 0; for each character, consumes
 * decides which states go on to the next index, and add_state follows splits and jumps from there.
 * The text matches if a match node is among the states when it ends.
 */
#include "editor/lsp/glob.h"

#include <cwctype>

#include <locale.h>
#include <wctype.h>

#include "core/utf8.h"

namespace tarnwick::editor::lsp {

namespace {

using Op = Glob::Node::Op;

// Letter case beyond ASCII by the C.UTF-8 locale's tables, whatever locale the program has set.
locale_t unicode_ctype() {
    // Made once, on first use, and kept. If newlocale fails it is null, and lower and upper leave
    // characters beyond ASCII as they are.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

char32_t lower(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    if (auto locale = unicode_ctype())
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
    return c;
}

char32_t upper(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    if (auto locale = unicode_ctype())
        return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
    return c;
}

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto unit = app::decode_utf8(text);
        out.push_back(unit.code_point);
        text.remove_prefix(unit.length);
    }
    return out;
}

}  // namespace

// Writes the nodes in one pass over the pattern; at_ is the read position its recursive methods
// share. Nodes that consume a character go on to the next index, so the order of emission matters.
// Targets not yet known are patched in later by index, never through a held reference, as
// push_back may move the vector.
class GlobCompiler {
public:
    GlobCompiler(Glob& glob, std::vector<char32_t> pattern) : glob_(glob), pattern_(std::move(pattern)) {}

    bool run() {
        if (!sequence(0)) return false;
        if (at_ != pattern_.size()) return false;
        emit({.op = Op::match});
        return true;
    }

private:
    std::uint32_t emit(Glob::Node node) {
        glob_.nodes_.push_back(node);
        return static_cast<std::uint32_t>(glob_.nodes_.size() - 1);
    }
    std::uint32_t here() const { return static_cast<std::uint32_t>(glob_.nodes_.size()); }

    // Any run of characters: a loop over one any-character.
    void star() {
        // For "a*" the nodes are 0 literal a, 1 split to 2 or 4, 2 any, 3 jump to 1, 4 match.
        const auto split = emit({.op = Op::split});
        emit({.op = Op::any});
        emit({.op = Op::jump, .x = split});
        glob_.nodes_[split].x = split + 1;
        glob_.nodes_[split].y = here();
    }

    // Items until the end, or until the "," or "}" that ends an alternative inside braces.
    bool sequence(std::size_t depth) {
        bool component_start = true;
        while (at_ < pattern_.size()) {
            const char32_t c = pattern_[at_];
            // The delimiter is left unread for alternatives. At depth 0 both characters are
            // ordinary, so "a,b" matches just that text.
            if (depth > 0 && (c == ',' || c == '}')) return true;
            if (c == '*') {
                std::size_t stars = 0;
                while (at_ < pattern_.size() && pattern_[at_] == '*') ++at_, ++stars;
                if (stars >= 2 && component_start && at_ < pattern_.size() && pattern_[at_] == '/') {
                    // "**/": nothing, or any run that ends with "/".
                    ++at_;
                    const auto split = emit({.op = Op::split});
                    star();
                    emit({.op = Op::literal, .c = '/'});
                    glob_.nodes_[split].x = split + 1;
                    glob_.nodes_[split].y = here();
                    component_start = true;
                    continue;
                }
                star();
                component_start = false;
                continue;
            }
            if (c == '?') {
                ++at_;
                emit({.op = Op::any});
            } else if (c == '[') {
                if (!char_class()) return false;
            } else if (c == '{') {
                if (!alternatives(depth + 1)) return false;
            } else {
                ++at_;
                emit({.op = Op::literal, .c = glob_.ignore_case_ ? lower(c) : c});
            }
            component_start = c == '/';
        }
        return true;
    }

    // Each alternative starts with a split whose y leads to the next one and ends with a jump past
    // the group. "{a,b}" becomes 0 split to 1 or 3, 1 literal a, 2 jump to 6, 3 split to 4, 4
    // literal b, 5 jump to 6. An alternative may be empty, as in "{a,}".
    bool alternatives(std::size_t depth) {
        if (depth > Glob::kMaxBraceDepth) return false;
        ++at_;  // "{"
        std::vector<std::uint32_t> ends;
        for (;;) {
            const auto split = emit({.op = Op::split});
            glob_.nodes_[split].x = split + 1;
            if (!sequence(depth)) return false;
            if (at_ == pattern_.size()) return false;  // unclosed
            ends.push_back(emit({.op = Op::jump}));
            if (pattern_[at_] == '}') {
                ++at_;
                glob_.nodes_[split].y = split + 1;  // the last alternative: no other way
                break;
            }
            ++at_;  // ","
            glob_.nodes_[split].y = here();
        }
        for (auto end : ends) glob_.nodes_[end].x = here();
        return true;
    }

    bool char_class() {
        ++at_;  // "["
        Glob::CharClass cls;
        if (at_ < pattern_.size() && (pattern_[at_] == '!' || pattern_[at_] == '^')) {
            cls.negated = true;
            ++at_;
        }
        bool first = true;
        for (;;) {
            if (at_ >= pattern_.size()) return false;  // unclosed
            const char32_t c = pattern_[at_];
            // A "]" right after the opening or the negation is a member: "[]a]" holds "]" and "a".
            if (c == ']' && !first) {
                ++at_;
                break;
            }
            first = false;
            ++at_;
            // A "-" makes a range only between two characters; in "[a-]" it stands for itself.
            // "[z-a]" does not compile.
            if (at_ + 1 < pattern_.size() && pattern_[at_] == '-' && pattern_[at_ + 1] != ']') {
                const char32_t last = pattern_[at_ + 1];
                at_ += 2;
                if (last < c) return false;
                cls.ranges.push_back({c, last});
            } else {
                cls.ranges.push_back({c, c});
            }
        }
        glob_.classes_.push_back(std::move(cls));
        emit({.op = Op::char_class, .index = static_cast<std::uint32_t>(glob_.classes_.size() - 1)});
        return true;
    }

    Glob& glob_;
    std::vector<char32_t> pattern_;
    std::size_t at_ = 0;
};

std::optional<Glob> Glob::compile(std::string_view pattern, bool ignore_case) {
    auto points = code_points(pattern);
    if (points.size() > kMaxPatternChars) return std::nullopt;
    Glob glob;
    // Must be set before run, which stores literals in lower case when it is on; consumes compares
    // against that.
    glob.ignore_case_ = ignore_case;
    if (!GlobCompiler(glob, std::move(points)).run()) return std::nullopt;
    return glob;
}

bool Glob::consumes(const Node& node, char32_t c) const {
    switch (node.op) {
        case Op::any:
            return true;
        case Op::literal:
            return (ignore_case_ ? lower(c) : c) == node.c;
        case Op::char_class: {
            const auto& cls = classes_[node.index];
            auto in = [&](char32_t k) {
                for (const auto& range : cls.ranges)
                    if (k >= range.first && k <= range.last) return true;
                return false;
            };
            // Ranges are stored as written, so both cases of the character are tried. Negation is
            // applied to the result: ignoring case, "[!a]" refuses "A" too.
            const bool found = in(c) || (ignore_case_ && (in(lower(c)) || in(upper(c))));
            return found != cls.negated;
        }
        default:
            return false;
    }
}

void Glob::add_state(std::vector<std::uint32_t>& list, std::uint32_t state, std::uint32_t step,
                     std::vector<std::uint32_t>& seen) const {
    std::vector<std::uint32_t> pending{state};
    while (!pending.empty()) {
        const auto s = pending.back();
        pending.pop_back();
        // A state is taken at most once per step, which bounds the step by the number of nodes and
        // drops the doubled way of a last alternative's split.
        if (seen[s] == step) continue;
        seen[s] = step;
        const Node& node = nodes_[s];
        if (node.op == Op::split) {
            pending.push_back(node.y);
            pending.push_back(node.x);
        } else if (node.op == Op::jump) {
            pending.push_back(node.x);
        } else {
            list.push_back(s);
        }
    }
}

bool Glob::matches(std::string_view text) const {
    std::vector<std::uint32_t> seen(nodes_.size(), UINT32_MAX);
    std::vector<std::uint32_t> current, next;
    std::uint32_t step = 0;
    add_state(current, 0, step, seen);
    while (!text.empty()) {
        const auto unit = app::decode_utf8(text);
        text.remove_prefix(unit.length);
        ++step;
        next.clear();
        // s + 1 is in range, because the last node is match and match consumes nothing.
        for (auto s : current)
            if (consumes(nodes_[s], unit.code_point)) add_state(next, s + 1, step, seen);
        std::swap(current, next);
        if (current.empty()) return false;
    }
    // A match node counts only here, with the text used up; one reached earlier dies on the next
    // character.
    for (auto s : current)
        if (nodes_[s].op == Op::match) return true;
    return false;
}

}  // namespace tarnwick::editor::lsp
