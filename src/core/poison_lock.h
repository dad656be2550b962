// Locks that remember a holder that left by an exception: from then on every use answers
// `poisoned`, since what the lock guards may have been left half changed.
#pragma once

#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

#include "core/error.h"

namespace tarnwick::app {

class PoisonableMutex {
public:
    class Guard {
    public:
        explicit Guard(PoisonableMutex& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) noexcept = default;
        ~Guard() {
            if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_)
                owner_->poisoned_ = true;
        }

    private:
        PoisonableMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    // The held lock, or `poisoned`.
    Result<Guard> lock() {
        Guard guard(*this);
        if (poisoned_) return std::unexpected(errors::poisoned());
        return guard;
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
};

// A value behind a PoisonableMutex, reached only through a function run under the lock.
template <class T>
class Guarded {
public:
    template <class Use>
    auto use(Use&& fn) const -> Result<decltype(fn(std::declval<const T&>()))> {
        return run(fn, value_);
    }
    template <class Use>
    auto change(Use&& fn) -> Result<decltype(fn(std::declval<T&>()))> {
        return run(fn, value_);
    }

private:
    template <class Use, class V>
    auto run(Use& fn, V& value) const -> Result<decltype(fn(value))> {
        auto held = mutex_.lock();
        if (!held) return std::unexpected(held.error());
        if constexpr (std::is_void_v<decltype(fn(value))>) {
            fn(value);
            return {};
        } else {
            return fn(value);
        }
    }

    mutable PoisonableMutex mutex_;
    T value_{};
};

}  // namespace tarnwick::app
