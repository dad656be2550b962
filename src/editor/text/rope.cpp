/*
 * Keeps the text as a treap: chunks in text order, random priorities for balance, and in each node
 * the counts of its whole subtree. An edit is first tried as a rewrite inside one chunk; when that
 * does not fit, the tree is split at both ends of the range and merged again around a tree built
 * from the new text. Lookups go down by the subtree counts and walk the characters of a single
 * chunk at the end. So a change to a chunk or a child link must refresh the counts from the bottom
 * up before the next lookup.
 */
#include "editor/text/rope.h"

#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace tarnwick::editor::text {
namespace {

using Node = Rope::Node;

// Chunks are cut near this size; an edit inside one may let it grow to the ceiling before it is
// split like any other stretch of text.
constexpr std::size_t kChunkBytes = 1024;
constexpr std::size_t kChunkCeiling = 4096;

// One generator per thread, so ropes built on different threads share no state and need no lock.
std::uint32_t next_priority() {
    thread_local std::minstd_rand generator{std::random_device{}()};
    return static_cast<std::uint32_t>(generator());
}

// Relies on valid UTF-8: a continuation byte here would pass for the lead of a two-byte character.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Walks the characters of `chunk` from its start while `go` (the counts so far, the next
// character's) allows; answers the counts of what it passed.
template <class Go>
TextMetrics walk_chunk(std::string_view chunk, Go go) {
    TextMetrics at;
    std::size_t i = 0;
    while (i < chunk.size()) {
        const auto lead = static_cast<unsigned char>(chunk[i]);
        const std::size_t length = utf8_length(lead);
        const TextMetrics step{length, 1, length == 4 ? 2u : 1u, lead == '\n' ? 1u : 0u};
        // `go` is asked before the character is counted, so a refusal leaves the walk just in
        // front of it.
        if (!go(at, step)) break;
        at += step;
        i += length;
    }
    return at;
}

const TextMetrics& sum_of(const std::unique_ptr<Node>& node) {
    static const TextMetrics none;
    return node ? node->sum : none;
}

void update(Node& node) { node.sum = sum_of(node.left) + node.own + sum_of(node.right); }

std::unique_ptr<Node> make_node(std::string chunk) {
    auto node = std::make_unique<Node>();
    node->own = measure_text(chunk);
    node->sum = node->own;
    node->chunk = std::move(chunk);
    node->priority = next_priority();
    return node;
}

// A treap built in one pass over the chunks (a Cartesian tree by priority, along its right spine).
std::unique_ptr<Node> build_tree(std::string_view text) {
    std::vector<std::unique_ptr<Node>> spine;
    // Takes nodes off the lower end of the spine, each becoming the right child of the next one
    // up. With priorities 5, 9, 3 the 9 takes the 5 as its left child, the 3 joins the spine, and
    // the last fold hangs it to the right of the 9. Until a node is taken off here, its sum lacks
    // its right subtree.
    auto fold = [&](std::unique_ptr<Node> below, std::uint32_t above_priority, bool all) {
        while (!spine.empty() && (all || spine.back()->priority < above_priority)) {
            auto top = std::move(spine.back());
            spine.pop_back();
            top->right = std::move(below);
            update(*top);
            below = std::move(top);
        }
        return below;
    };
    while (!text.empty()) {
        // A three-byte character that starts at byte 1023 moves the cut from 1024 to 1026.
        std::size_t cut = std::min(text.size(), kChunkBytes);
        // Never inside a character.
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        auto node = make_node(std::string(text.substr(0, cut)));
        text.remove_prefix(cut);
        node->left = fold(nullptr, node->priority, false);
        update(*node);
        spine.push_back(std::move(node));
    }
    return fold(nullptr, 0, true);
}

// All of `a` comes before all of `b`; the root with the higher priority stays on top, as in
// build_tree.
std::unique_ptr<Node> merge(std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
    if (!a) return b;
    if (!b) return a;
    if (a->priority >= b->priority) {
        a->right = merge(std::move(a->right), std::move(b));
        update(*a);
        return a;
    }
    b->left = merge(std::move(a), std::move(b->left));
    update(*b);
    return b;
}

std::size_t byte_of_char(std::string_view chunk, std::uint64_t index) {
    return walk_chunk(chunk, [&](const TextMetrics& at, const TextMetrics&) { return at.chars < index; })
        .bytes;
}

// The first `index` characters, and the rest.
std::pair<std::unique_ptr<Node>, std::unique_ptr<Node>> split(std::unique_ptr<Node> node,
                                                              std::uint64_t index) {
    if (!node) return {};
    const std::uint64_t left = sum_of(node->left).chars;
    if (index <= left) {
        auto [a, b] = split(std::move(node->left), index);
        node->left = std::move(b);
        update(*node);
        return {std::move(a), std::move(node)};
    }
    if (index >= left + node->own.chars) {
        auto [a, b] = split(std::move(node->right), index - left - node->own.chars);
        node->right = std::move(a);
        update(*node);
        return {std::move(node), std::move(b)};
    }
    // Here the index lies strictly inside this chunk, so neither half is empty. The tail gets a
    // new priority, which need not exceed that of the right subtree's root, so the two are merged
    // rather than one set above the other.
    const std::size_t cut = byte_of_char(node->chunk, index - left);
    auto tail = make_node(node->chunk.substr(cut));
    node->chunk.resize(cut);
    node->own = measure_text(node->chunk);
    auto right = std::move(node->right);
    update(*node);
    return {std::move(node), merge(std::move(tail), std::move(right))};
}

// The replacement inside one chunk, when it fits there; false leaves the tree as it was.
bool replace_in_chunk(Node& node, std::uint64_t from, std::uint64_t to, std::string_view text,
                      const TextMetrics& added) {
    const std::uint64_t left = sum_of(node.left).chars;
    const std::uint64_t own = node.own.chars;
    bool done = false;
    // Tested first, so an insertion on the border between two chunks extends the earlier one.
    if (node.left && to <= left) {
        done = replace_in_chunk(*node.left, from, to, text, added);
    } else if (from >= left && to <= left + own) {
        const std::size_t start = byte_of_char(node.chunk, from - left);
        const std::size_t end = byte_of_char(node.chunk, to - left);
        // Refused before anything is touched: a chunk of 4000 bytes that loses 10 and gains 200
        // would hold 4190, over the ceiling of 4096.
        if (node.chunk.size() - (end - start) + text.size() > kChunkCeiling) return false;
        const auto removed = measure_text(std::string_view(node.chunk).substr(start, end - start));
        node.chunk.replace(start, end - start, text);
        node.own = node.own - removed + added;
        done = true;
    } else if (node.right && from >= left + own) {
        done = replace_in_chunk(*node.right, from - left - own, to - left - own, text, added);
    }
    if (done) update(node);
    return done;
}

// Finds the place where the count chosen by `key` reaches `target`. The target shrinks by what
// lies to the left, so `go` compares it with counts from the start of the chunk alone. A target
// beyond the end runs off the right side and gives the counts of the whole text.
template <class Key, class Go>
TextMetrics descend(const Node* node, std::uint64_t target, Key key, Go go) {
    TextMetrics before;
    while (node) {
        const std::uint64_t left = node->left ? key(node->left->sum) : 0;
        if (node->left && target <= left) {
            node = node->left.get();
            continue;
        }
        target -= left;
        before += sum_of(node->left);
        if (target <= key(node->own))
            return before +
                   walk_chunk(node->chunk, [&](auto& at, auto& step) { return go(at, step, target); });
        target -= key(node->own);
        before += node->own;
        node = node->right.get();
    }
    return before;
}

}  // namespace

TextMetrics& TextMetrics::operator+=(const TextMetrics& other) {
    bytes += other.bytes;
    chars += other.chars;
    utf16 += other.utf16;
    lines += other.lines;
    return *this;
}

TextMetrics& TextMetrics::operator-=(const TextMetrics& other) {
    bytes -= other.bytes;
    chars -= other.chars;
    utf16 -= other.utf16;
    lines -= other.lines;
    return *this;
}

TextMetrics measure_text(std::string_view text) {
    TextMetrics out;
    out.bytes = text.size();
    std::uint64_t continuations = 0, astral = 0;
    std::size_t i = 0;
    // Eight bytes at a time: continuation bytes (10xxxxxx), leads of four-byte characters (11110xxx)
    // and line feeds, each counted as the high bits of a word.
    constexpr std::uint64_t high = 0x8080808080808080ull, low7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t feeds = 0x0A0A0A0A0A0A0A0Aull;
    // The high bits of a word, one per byte, summed by one multiplication.
    auto count = [](std::uint64_t bits) { return ((bits >> 7) * 0x0101010101010101ull) >> 56; };
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        // Copied out because the text need not be aligned. Byte order does not matter, as only
        // totals are taken.
        std::memcpy(&word, text.data() + i, 8);
        // Each shift brings a lower bit of a byte up to its top bit; bits that spill into the next
        // byte land low and are masked away.
        continuations += count(word & ~(word << 1) & high);
        astral += count(word & (word << 1) & (word << 2) & (word << 3) & high);
        const std::uint64_t x = word ^ feeds;
        // A line feed becomes a zero byte in x. Adding 0x7F to the low seven bits sets the top bit
        // for anything but zero, without a carry into the next byte, so after the inversion 0x80
        // is left just where a line feed was.
        out.lines += count(~(((x & low7) + low7) | x | low7));
    }
    for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        continuations += (b & 0xC0) == 0x80;
        astral += b >= 0xF0;
        out.lines += b == '\n';
    }
    out.chars = out.bytes - continuations;
    out.utf16 = out.chars + astral;
    return out;
}

Rope::Rope() = default;
Rope::Rope(std::string_view text) : root_(build_tree(text)) {}
Rope::~Rope() = default;
Rope::Rope(Rope&&) noexcept = default;
Rope& Rope::operator=(Rope&&) noexcept = default;

TextMetrics Rope::size() const { return sum_of(root_); }

TextMetrics Rope::at_char(std::uint64_t index) const {
    return descend(
        root_.get(), index, [](const TextMetrics& m) { return m.chars; },
        [](const TextMetrics& at, const TextMetrics&, std::uint64_t target) { return at.chars < target; });
}

TextMetrics Rope::at_utf16(std::uint64_t offset) const {
    return descend(
        root_.get(), offset, [](const TextMetrics& m) { return m.utf16; },
        [](const TextMetrics& at, const TextMetrics& step, std::uint64_t target) {
            return at.utf16 + step.utf16 <= target;
        });
}

TextMetrics Rope::at_line_start(std::uint64_t line) const {
    if (line == 0) return {};
    if (line > size().lines) return size();
    return descend(
        root_.get(), line, [](const TextMetrics& m) { return m.lines; },
        [](const TextMetrics& at, const TextMetrics&, std::uint64_t target) { return at.lines < target; });
}

void Rope::replace(std::uint64_t from, std::uint64_t to, std::string_view text) {
    const std::uint64_t length = size().chars;
    // Clamping `to` first and then `from` to it turns a reversed range into an empty one at `to`.
    to = std::min(to, length);
    from = std::min(from, to);
    if (from == to && text.empty()) return;
    const auto added = measure_text(text);
    if (root_ && replace_in_chunk(*root_, from, to, text, added)) return;
    auto [head, rest] = split(std::move(root_), from);
    auto [dropped, tail] = split(std::move(rest), to - from);
    root_ = merge(merge(std::move(head), build_tree(text)), std::move(tail));
}

std::string Rope::to_string() const {
    std::string out;
    out.reserve(size().bytes);
    for_each_chunk([&](std::string_view chunk) { out += chunk; });
    return out;
}

}  // namespace tarnwick::editor::text
