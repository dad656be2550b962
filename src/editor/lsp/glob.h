// The globs a server registers for file operations, as the protocol's clients read them: "*" and "?"
// match any character, "/" included; "**/" also matches nothing; "[...]" classes ("!" or "^" first
// negates, ranges with "-"); "{a,b}" alternatives, nested too; a backslash is an ordinary character.
// Matching runs the pattern as a small automaton, so no pattern takes more than the text's length
// times its own size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick::editor::lsp {

class Glob {
public:
    // Patterns are bounded: longer ones, an unclosed "[" or "{", or braces nested too deep do not
    // compile.
    static constexpr std::size_t kMaxPatternChars = 4096;
    static constexpr std::size_t kMaxBraceDepth = 32;

    static std::optional<Glob> compile(std::string_view pattern, bool ignore_case);
    // Whether the whole text matches. Both are UTF-8; a character is one code point.
    bool matches(std::string_view text) const;

    struct Range {
        char32_t first;
        char32_t last;
    };
    struct CharClass {
        bool negated = false;
        std::vector<Range> ranges;
    };
    struct Node {
        enum class Op : std::uint8_t { literal, any, char_class, split, jump, match };
        Op op = Op::match;
        char32_t c = 0;              // literal
        std::uint32_t index = 0;     // char_class: its class
        std::uint32_t x = 0, y = 0;  // split: both ways on; jump: x
    };

private:
    bool consumes(const Node& node, char32_t c) const;
    void add_state(std::vector<std::uint32_t>& list, std::uint32_t state, std::uint32_t step,
                   std::vector<std::uint32_t>& seen) const;

    bool ignore_case_ = false;
    std::vector<Node> nodes_;
    std::vector<CharClass> classes_;
    friend class GlobCompiler;
};

}  // namespace tarnwick::editor::lsp
