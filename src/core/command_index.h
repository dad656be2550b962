// The command table's lookup: names grouped by byte length when the program is built, matched by
// comparing whole 8-byte words (overlapping where the length is no multiple of 8). No hashing and no
// allocation: one length test, then a short scan of the names of that length.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace tarnwick::app {

class CommandCall;

enum class CommandMode : std::uint8_t {
    in_dispatcher,  // carried out by the dispatcher itself
    synchronous,    // the entry runs the command before the dispatcher returns
    asynchronous,   // the entry runs as a task on the async runtime
};

// One command: its name, how it runs, and its entry, which takes the call and the objects the
// command works on (`Target`: an area's context; the assembly's table binds every area's rows).
template <class Target>
struct CommandRow {
    std::string_view name;
    CommandMode mode;
    void (*entry)(CommandCall, Target&);
};

namespace detail {

static_assert(std::endian::native == std::endian::little, "name words are read little-endian");

template <std::size_t Width>
constexpr std::uint64_t load_word(const char* p) {
    if (std::is_constant_evaluated()) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < Width; ++i)
            word |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
        return word;
    } else {
        if constexpr (Width == 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            return word;
        } else {
            std::uint32_t word;
            std::memcpy(&word, p, 4);
            return word;
        }
    }
}

// Four words that together hold every byte of a name of 7 to 32 bytes.
struct NameKey {
    std::uint64_t w[4];
    constexpr bool operator==(const NameKey&) const = default;
};

constexpr NameKey name_key(const char* p, std::size_t n) {
    if (n < 8) {
        // 4..7 bytes: two overlapping 4-byte halves.
        const std::uint64_t w = load_word<4>(p) | (load_word<4>(p + n - 4) << 32);
        return {{w, w, w, w}};
    }
    const std::uint64_t head = load_word<8>(p);
    const std::uint64_t tail = load_word<8>(p + n - 8);
    if (n <= 16) return {{head, tail, head, tail}};
    return {{head, tail, load_word<8>(p + 8), load_word<8>(p + n - 16)}};
}

}  // namespace detail

template <class Spec, std::size_t N>
class CommandIndex {
public:
    static constexpr std::size_t kMinLength = 7;
    static constexpr std::size_t kMaxLength = 30;

    // Sorts the table by length, then name; a name out of bounds, with other bytes than a-z, 0-9
    // and "_", or listed twice stops the build.
    consteval explicit CommandIndex(const std::array<Spec, N>& table)
        : specs_(table), keys_{}, tails_{}, start_{} {
        for (const Spec& spec : specs_) {
            if (spec.name.size() < kMinLength || spec.name.size() > kMaxLength)
                throw std::logic_error("command name length out of bounds");
            for (char c : spec.name) {
                if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
                    throw std::logic_error("command name byte out of range");
            }
        }
        for (std::size_t i = 1; i < N; ++i) {  // insertion sort: the table is small and this runs once
            for (std::size_t j = i; j > 0 && before(specs_[j], specs_[j - 1]); --j) {
                const Spec held = specs_[j];
                specs_[j] = specs_[j - 1];
                specs_[j - 1] = held;
            }
        }
        for (std::size_t i = 1; i < N; ++i) {
            if (specs_[i].name == specs_[i - 1].name) throw std::logic_error("command listed twice");
        }
        for (std::size_t i = 0; i < N; ++i) {
            keys_[i] = detail::name_key(specs_[i].name.data(), specs_[i].name.size());
            tails_[i] = keys_[i].w[1];
        }
        std::size_t at = 0;
        for (std::size_t length = 0; length <= kMaxLength + 1; ++length) {
            while (at < N && specs_[at].name.size() < length) ++at;
            start_[length] = static_cast<std::uint16_t>(at);
        }
    }

    // Exact byte match: no case folding, no trimming, no prefixes.
    const Spec* find(std::string_view name) const {
        const std::size_t n = name.size();
        if (n < kMinLength || n > kMaxLength) return nullptr;
        const std::size_t first = start_[n];
        const std::size_t last = start_[n + 1];
        if (first == last) return nullptr;
        const detail::NameKey key = detail::name_key(name.data(), n);
        // The last 8 bytes tell most names of one length apart (many share a prefix such as "vcs_"):
        // scan those in a dense array, then confirm the whole name.
        for (std::size_t i = first; i < last; ++i) {
            if (tails_[i] == key.w[1] && keys_[i] == key) return &specs_[i];
        }
        return nullptr;
    }

    // How many names have this length (for tests and benchmarks).
    constexpr std::size_t count_of_length(std::size_t length) const {
        if (length > kMaxLength) return 0;
        return start_[length + 1] - start_[length];
    }
    constexpr const std::array<Spec, N>& specs() const { return specs_; }

private:
    static constexpr bool before(const Spec& a, const Spec& b) {
        if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
        return a.name < b.name;
    }

    std::array<Spec, N> specs_;
    std::array<detail::NameKey, N> keys_;
    std::array<std::uint64_t, N> tails_;
    std::array<std::uint16_t, kMaxLength + 2> start_;  // names of length n: [start_[n], start_[n + 1])
};

}  // namespace tarnwick::app
