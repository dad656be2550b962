// The text of an open document: a balanced tree of UTF-8 chunks that counts bytes, characters,
// UTF-16 units and line feeds per subtree, so positions convert and edits apply in time logarithmic
// in the text's size. Only U+000A counts as a line break.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::editor::text {

struct TextMetrics {
    std::uint64_t bytes = 0;
    std::uint64_t chars = 0;
    std::uint64_t utf16 = 0;
    std::uint64_t lines = 0;  // line feeds

    TextMetrics& operator+=(const TextMetrics& other);
    TextMetrics& operator-=(const TextMetrics& other);
    friend TextMetrics operator+(TextMetrics a, const TextMetrics& b) { return a += b; }
    friend TextMetrics operator-(TextMetrics a, const TextMetrics& b) { return a -= b; }
    friend bool operator==(const TextMetrics&, const TextMetrics&) = default;
};

// The counts of valid UTF-8 text.
TextMetrics measure_text(std::string_view text);

class Rope {
public:
    Rope();
    // Valid UTF-8.
    explicit Rope(std::string_view text);
    ~Rope();
    Rope(Rope&&) noexcept;
    Rope& operator=(Rope&&) noexcept;
    Rope(const Rope&) = delete;
    Rope& operator=(const Rope&) = delete;

    TextMetrics size() const;
    // The counts of the text before character `index` (clamped to the end).
    TextMetrics at_char(std::uint64_t index) const;
    // Before the character whose UTF-16 units would pass `offset` (clamped to the end): an offset
    // between the two units of a pair gives the pair's character.
    TextMetrics at_utf16(std::uint64_t offset) const;
    // Where line `line` starts: after its line feed number `line`; the end when there is no such line.
    TextMetrics at_line_start(std::uint64_t line) const;

    // Characters [from, to) become `text` (valid UTF-8); positions clamped to the end.
    void replace(std::uint64_t from, std::uint64_t to, std::string_view text);
    std::string to_string() const;
    // Calls `visit` with each chunk, in order.
    template <class Visit>
    void for_each_chunk(Visit&& visit) const {
        visit_chunks(root_.get(), visit);
    }

    struct Node;

private:
    template <class Visit>
    static void visit_chunks(const Node* node, Visit& visit);

    std::unique_ptr<Node> root_;
};

struct Rope::Node {
    std::string chunk;
    TextMetrics own;
    TextMetrics sum;
    std::uint32_t priority = 0;
    std::unique_ptr<Node> left;
    std::unique_ptr<Node> right;
};

template <class Visit>
void Rope::visit_chunks(const Node* node, Visit& visit) {
    while (node) {
        visit_chunks(node->left.get(), visit);
        visit(std::string_view(node->chunk));
        node = node->right.get();
    }
}

}  // namespace tarnwick::editor::text
