// A value or the failure that stopped it, whatever type carries the failure. Dropping one fails the
// build (a class of its own, not an alias of std::expected, so that it can be [[nodiscard]]); a
// failure left behind on purpose goes through ignore_failure, which says why.
#pragma once

#include <cstddef>
#include <expected>
#include <utility>

namespace tarnwick {

template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
    using Base = std::expected<T, E>;

public:
    using Base::Base;
    using Base::operator=;
    constexpr Expected() = default;
    // A plain std::expected of the same types, as a library, a monadic step or a template hands one
    // back.
    constexpr Expected(const Base& other) : Base(other) {}
    constexpr Expected(Base&& other) : Base(std::move(other)) {}
};

// Drops a failure on purpose; `why` tells the reader why nothing is lost by it. Takes Expected,
// Result and a plain std::expected alike.
template <class T, class E, std::size_t N>
constexpr void ignore_failure(const std::expected<T, E>&, [[maybe_unused]] const char (&why)[N]) noexcept {
    static_assert(N > 1, "a dropped failure says why");
}

}  // namespace tarnwick
