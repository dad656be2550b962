// A value or the failure that stopped it, whatever type carries the failure. Dropping one fails the
// build (a class of its own, not an alias of std::expected, so that it can be [[nodiscard]]); a
// failure left behind on purpose goes through ignore_failure, which says why.
//
// In the test build (TARNWICK_CHECKED_FAILURES) an Expected also records whether anybody looked at
// it, and one that holds a failure nobody looked at aborts when it is destroyed or written over: a
// drop that slips past the compiler, `(void)(f())`, an unused variable or `f().has_value();`, fails
// the first test that runs it. Looking is reading whether it holds a value (operator bool, the answer
// of has_value), reading its value or error, comparing it, or ignore_failure. A copy or a move hands
// the duty to the new value: a failure kept and handed out in copies is looked at in the copy that
// goes on. Result<T> (core/error.h) is this class over AppError.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tarnwick {

template <class T, class E>
class Expected;

namespace detail {

template <class X>
inline constexpr bool is_expected = false;
template <class T, class E>
inline constexpr bool is_expected<Expected<T, E>> = true;

// The test build's end for a failure destroyed, or written over, without anybody having looked at it:
// what the failure says and where it was dropped go to standard error, then the process aborts.
[[noreturn]] void abort_on_dropped_failure(std::string_view what) noexcept;

// What a failure of any type says, as far as its type tells: an AppError its kind and message, a text
// itself, an error code or an exception its message.
template <class E>
std::string failure_text(const E& error) {
    if constexpr (requires {
                      { error.kind_name() } -> std::convertible_to<std::string_view>;
                      { error.message() } -> std::convertible_to<std::string>;
                  })
        return std::string(error.kind_name()) + ": " + std::string(error.message());
    else if constexpr (std::is_convertible_v<const E&, std::string_view>)
        return std::string(std::string_view(error));
    else if constexpr (requires {
                           { error.message() } -> std::convertible_to<std::string>;
                       })
        return std::string(error.message());
    else if constexpr (requires {
                           { error.message } -> std::convertible_to<std::string_view>;
                       })
        return std::string(std::string_view(error.message));
    else if constexpr (requires {
                           { error.what() } -> std::convertible_to<std::string_view>;
                       })
        return std::string(std::string_view(error.what()));
    else if constexpr (std::is_enum_v<E>)
        return "value " + std::to_string(static_cast<long long>(error));
    else if constexpr (std::is_arithmetic_v<E>)
        return std::to_string(error);
    else
        return "a failure of a type with no text";
}

template <class E>
[[noreturn]] void abort_on_unchecked(const E& error) noexcept {
    std::string what;
    try {
        what = detail::failure_text(error);
    } catch (...) {
    }
    abort_on_dropped_failure(what);
}

}  // namespace detail

template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
    using Base = std::expected<T, E>;

    template <class U, class G>
    friend class Expected;

public:
    using Base::Base;
    constexpr Expected() = default;
    // A plain std::expected of the same types, as a library, a monadic step or a template hands one
    // back.
    constexpr Expected(const Base& other) : Base(other) {}
    constexpr Expected(Base&& other) : Base(std::move(other)) {}

#ifdef TARNWICK_CHECKED_FAILURES
    // The answer of has_value: a bool that marks its Expected looked at only once it is read, so a
    // has_value() whose answer is dropped leaves the duty where it was. An answer that outlives its
    // Expected (returned from a lambda whose return type is deduced) counts as read: the Expected
    // lets go of it when it ends and the answer keeps its bool.
    class [[nodiscard]] Answer {
    public:
        Answer(const Answer&) = delete;
        Answer& operator=(const Answer&) = delete;
        constexpr ~Answer() {
            if (owner_ != nullptr && owner_->answer_ == this) owner_->answer_ = nullptr;
        }
        constexpr operator bool() const noexcept {
            if (owner_ != nullptr) owner_->checked_ = true;
            return value_;
        }
        // Compared with a bool as the bool it is, never through a conversion of the Expected.
        friend constexpr bool operator==(const Answer& answer, bool value) noexcept {
            return static_cast<bool>(answer) == value;
        }

    private:
        friend class Expected;
        constexpr Answer(const Expected* owner, bool value) noexcept : owner_(owner), value_(value) {
            owner->answer_ = this;
        }
        mutable const Expected* owner_;
        bool value_;
    };

    constexpr Expected(const Expected& other) requires std::is_copy_constructible_v<Base>
        : Base(other.base()), checked_(other.checked_) {
        other.checked_ = true;
    }
    constexpr Expected(Expected&& other) noexcept(
        std::is_nothrow_move_constructible_v<Base>) requires std::is_move_constructible_v<Base>
        : Base(std::move(other).base()), checked_(other.checked_) {
        other.checked_ = true;
    }
    // Another value or error type, as std::expected converts.
    template <class U, class G>
    requires(
        !std::is_same_v<Expected<U, G>, Expected> &&
        std::is_constructible_v<
            Base,
            const std::expected<U, G>&>) constexpr explicit(!std::is_convertible_v<const std::expected<U, G>&,
                                                                                   Base>)
        Expected(const Expected<U, G>& other)
        : Base(other.base()), checked_(other.checked_) {
        other.checked_ = true;
    }
    template <class U, class G>
    requires(
        !std::is_same_v<Expected<U, G>, Expected> &&
        std::is_constructible_v<
            Base, std::expected<U, G>&&>) constexpr explicit(!std::is_convertible_v<std::expected<U, G>&&,
                                                                                    Base>)
        Expected(Expected<U, G>&& other)
        : Base(std::move(other).base()), checked_(other.checked_) {
        other.checked_ = true;
    }
    constexpr ~Expected() {
        let_go_of_answer();
        if (!checked_ && !Base::has_value()) detail::abort_on_unchecked(Base::error());
    }

    constexpr Expected& operator=(const Expected& other) requires std::is_copy_assignable_v<Base> {
        if (this != &other) {
            drop_check();
            Base::operator=(other.base());
            checked_ = other.checked_;
            other.checked_ = true;
        }
        return *this;
    }
    constexpr Expected& operator=(Expected&& other) noexcept(
        std::is_nothrow_move_assignable_v<Base>) requires std::is_move_assignable_v<Base> {
        if (this != &other) {
            drop_check();
            Base::operator=(std::move(other).base());
            checked_ = other.checked_;
            other.checked_ = true;
        }
        return *this;
    }
    // A value, an unexpected or a plain std::expected written over this one.
    template <class U>
    requires(!std::is_base_of_v<Base, std::remove_cvref_t<U>> &&
             !detail::is_expected<std::remove_cvref_t<U>> &&
             std::is_assignable_v<Base&, U&&>) constexpr Expected&
    operator=(U&& other) {
        drop_check();
        Base::operator=(std::forward<U>(other));
        checked_ = false;
        return *this;
    }
    template <class... Args>
    constexpr decltype(auto) emplace(Args&&... args) {
        drop_check();
        checked_ = false;
        return Base::emplace(std::forward<Args>(args)...);
    }

    [[nodiscard]] constexpr Answer has_value() const noexcept { return Answer(this, Base::has_value()); }
    [[nodiscard]] constexpr explicit operator bool() const noexcept {
        checked_ = true;
        return Base::has_value();
    }

    constexpr decltype(auto) value() & { return look().Base::value(); }
    constexpr decltype(auto) value() const& { return look().Base::value(); }
    constexpr decltype(auto) value() && { return std::move(look()).Base::value(); }
    constexpr decltype(auto) value() const&& { return std::move(look()).Base::value(); }
    [[nodiscard]] constexpr decltype(auto) error() & noexcept { return look().Base::error(); }
    [[nodiscard]] constexpr decltype(auto) error() const& noexcept { return look().Base::error(); }
    [[nodiscard]] constexpr decltype(auto) error() && noexcept { return std::move(look()).Base::error(); }
    [[nodiscard]] constexpr decltype(auto) error() const&& noexcept {
        return std::move(look()).Base::error();
    }
    template <class U>
    [[nodiscard]] constexpr auto value_or(U&& fallback) const& {
        return look().Base::value_or(std::forward<U>(fallback));
    }
    template <class U>
    [[nodiscard]] constexpr auto value_or(U&& fallback) && {
        return std::move(look()).Base::value_or(std::forward<U>(fallback));
    }

    // Comparing looks at both sides.
    template <class U, class G>
    friend constexpr bool operator==(const Expected& left, const Expected<U, G>& right) {
        left.checked_ = true;
        right.mark_checked();
        return left.base() == static_cast<const std::expected<U, G>&>(right);
    }
    template <class U>
    requires(!detail::is_expected<U>) friend constexpr bool operator==(const Expected& left, const U& right) {
        left.checked_ = true;
        return left.base() == right;
    }
#else
    using Base::operator=;
    [[nodiscard]] constexpr bool has_value() const noexcept { return Base::has_value(); }
    [[nodiscard]] constexpr explicit operator bool() const noexcept { return Base::has_value(); }
    [[nodiscard]] constexpr decltype(auto) error() & noexcept { return Base::error(); }
    [[nodiscard]] constexpr decltype(auto) error() const& noexcept { return Base::error(); }
    [[nodiscard]] constexpr decltype(auto) error() && noexcept { return std::move(*this).Base::error(); }
    [[nodiscard]] constexpr decltype(auto) error() const&& noexcept { return std::move(*this).Base::error(); }
#endif

    // Marks this one looked at (ignore_failure, and what takes a failure over by hand).
    constexpr void mark_checked() const noexcept {
#ifdef TARNWICK_CHECKED_FAILURES
        checked_ = true;
#endif
    }

private:
#ifdef TARNWICK_CHECKED_FAILURES
    constexpr const Base& base() const& noexcept { return *this; }
    constexpr Base&& base() && noexcept { return static_cast<Base&&>(*this); }
    constexpr Expected& look() & noexcept {
        checked_ = true;
        return *this;
    }
    constexpr const Expected& look() const& noexcept {
        checked_ = true;
        return *this;
    }
    // A failure about to be written over was dropped unless somebody looked at it.
    constexpr void drop_check() const noexcept {
        let_go_of_answer();
        if (!checked_ && !Base::has_value()) detail::abort_on_unchecked(Base::error());
    }
    // An answer of has_value still held when this one ends or is written over is read after it.
    constexpr void let_go_of_answer() const noexcept {
        if (answer_ == nullptr) return;
        answer_->owner_ = nullptr;
        answer_ = nullptr;
        checked_ = true;
    }
    mutable bool checked_ = false;
    mutable const Answer* answer_ = nullptr;
#endif
};

// Drops a failure on purpose; `why` tells the reader why nothing is lost by it.
template <class T, class E, std::size_t N>
constexpr void ignore_failure(const Expected<T, E>& result, [[maybe_unused]] const char (&why)[N]) noexcept {
    static_assert(N > 1, "a dropped failure says why");
    result.mark_checked();
}
// A plain std::expected, as a library hands one back.
template <class T, class E, std::size_t N>
constexpr void ignore_failure(const std::expected<T, E>&, [[maybe_unused]] const char (&why)[N]) noexcept {
    static_assert(N > 1, "a dropped failure says why");
}

}  // namespace tarnwick
