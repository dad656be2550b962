// Error propagation for Result<T>: the happy path reads straight down.
#pragma once

#include <utility>

// Unwraps a Result<T> (or Result<void>) or returns its error from the enclosing function.
#define TRY(expr)                                                                     \
    ({                                                                                \
        auto&& _tarnwick_try = (expr);                                                \
        if (!_tarnwick_try) return std::unexpected(std::move(_tarnwick_try).error()); \
        std::move(_tarnwick_try).value();                                             \
    })

// Same as TRY for a Result<void>, or where the value is not needed: only the failure is passed on.
#define TRY_VOID(expr)                                                                \
    do {                                                                              \
        auto&& _tarnwick_try = (expr);                                                \
        if (!_tarnwick_try) return std::unexpected(std::move(_tarnwick_try).error()); \
    } while (0)
