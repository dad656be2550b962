/*
 * Lets coroutines wait for a cancellation, a deadline or a one-time event without blocking a
 * thread. Each waiter registers a bell, checks its condition and sleeps on the bell; a ring only
 * means "look again", so the waits loop. Token and latch keep their state behind a mutex and ring
 * or call back after releasing it.
 */
#include "editor/lsp/async.h"

#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/panic.h"

namespace tarnwick::editor::lsp {

void note_task_end(std::exception_ptr escaped) {
    if (!escaped) return;
    try {
        // Rethrowing is how the type and text behind an exception_ptr are reached; a null pointer,
        // meaning a normal end, has already returned.
        std::rethrow_exception(escaped);
    } catch (const std::exception& e) {
        app::record_panic(std::string("a language-server task ended by an exception: ") + e.what());
    } catch (...) {
        app::record_panic("a language-server task ended by an exception of unknown type");
    }
}

void Bell::ring() {
    // The channel holds one entry and try_send drops what does not fit: three rings with nobody
    // waiting leave one, and the next wait returns at once. The captured pointer keeps the bell
    // alive until the posted send runs.
    asio::post(channel_.get_executor(),
               [self = shared_from_this()] { self->channel_.try_send(asio::error_code{}, 0); });
}

asio::awaitable<bool> Bell::wait() {
    // No structured binding here: GCC 12 does not keep one in the coroutine's frame.
    auto received = co_await channel_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    co_return !std::get<0>(received);
}

struct CancelToken::State {
    std::mutex mutex;
    bool cancelled = false;
    // Ids start at 1, so the 0 that subscribe returns after running f at once matches no entry in
    // unsubscribe.
    std::uint64_t next_id = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        state_->cancelled = true;
        callbacks.swap(state_->callbacks);
    }
    // Run outside the lock, since a callback may use this token again and the mutex is not
    // recursive. An unsubscribe that comes after the swap no longer stops its callback, so
    // callbacks must own what they touch.
    for (auto& [id, f] : callbacks) f();
}

bool CancelToken::cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

std::uint64_t CancelToken::subscribe(std::function<void()> f) const {
    {
        std::lock_guard lock(state_->mutex);
        // Test and insertion share one lock, so a cancel cannot fall between them and miss f.
        if (!state_->cancelled) {
            std::uint64_t id = state_->next_id++;
            state_->callbacks.emplace_back(id, std::move(f));
            return id;
        }
    }
    f();
    return 0;
}

void CancelToken::unsubscribe(std::uint64_t id) const {
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->callbacks, [id](const auto& entry) { return entry.first == id; });
}

RingOnCancel::RingOnCancel(const CancelToken& token, std::shared_ptr<Bell> bell)
    : token_(token), id_(token.subscribe([bell = std::move(bell)] { bell->ring(); })) {}

RingOnCancel::~RingOnCancel() { token_.unsubscribe(id_); }

asio::awaitable<bool> sleep_unless_cancelled(std::chrono::steady_clock::duration delay, CancelToken token) {
    auto executor = co_await asio::this_coro::executor;
    auto bell = std::make_shared<Bell>(executor);
    // Subscribed before the first check: a cancel that comes between check and wait leaves its
    // ring in the bell.
    RingOnCancel on_cancel(token, bell);
    const auto deadline = std::chrono::steady_clock::now() + delay;
    asio::steady_timer timer(executor, deadline);
    timer.async_wait([bell](const asio::error_code&) { bell->ring(); });
    for (;;) {
        if (token.cancelled()) co_return false;
        // The clock, not the ring, decides whether the delay has passed; a ring with time left
        // goes round again.
        if (std::chrono::steady_clock::now() >= deadline) co_return true;
        if (!co_await bell->wait()) co_return false;
    }
}

void Latch::set() {
    std::vector<std::shared_ptr<Bell>> waiters;
    {
        std::lock_guard lock(state_->mutex);
        state_->set = true;
        waiters.swap(state_->waiters);
    }
    for (auto& bell : waiters) bell->ring();
}

bool Latch::is_set() const {
    std::lock_guard lock(state_->mutex);
    return state_->set;
}

void Latch::ring_when_set(const std::shared_ptr<Bell>& bell) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->set) {
            state_->waiters.push_back(bell);
            return;
        }
    }
    bell->ring();
}

asio::awaitable<void> Latch::wait() const {
    auto bell = std::make_shared<Bell>(co_await asio::this_coro::executor);
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->set) co_return;
            // Added under the lock that read the flag, so set() either is seen here or finds this
            // bell.
            state_->waiters.push_back(bell);
        }
        // A cancelled wait also returns, with the latch possibly unset.
        if (!co_await bell->wait()) co_return;
    }
}

asio::awaitable<bool> Latch::wait_for(std::chrono::steady_clock::duration limit) const {
    auto executor = co_await asio::this_coro::executor;
    auto bell = std::make_shared<Bell>(executor);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    asio::steady_timer timer(executor, deadline);
    timer.async_wait([bell](const asio::error_code&) { bell->ring(); });
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            // Looked at before the deadline: a latch set just as the limit runs out still counts
            // as set.
            if (state_->set) co_return true;
            state_->waiters.push_back(bell);
        }
        if (std::chrono::steady_clock::now() >= deadline) co_return false;
        if (!co_await bell->wait()) co_return false;
    }
}

}  // namespace tarnwick::editor::lsp
