/*
 * Broadcasts events through one bounded window that the subscriptions share, each reading with its
 * own cursor. push appends under the lock and wakes the readers; next compares its cursor with the
 * window to tell a message from a timeout, a lost place or the end. The shared state is held by
 * shared_ptr, so a subscription can outlast the hub and still learn that it closed.
 */
#include "mobile/events.h"

#include "core/event_listeners.h"

namespace tarnwick::mobile {

EventHub::Subscription::Subscription(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    std::lock_guard guard(shared_->lock);
    ++shared_->subscribers;
    // Starts just past the newest message: with first_seq 10 and 3 messages in the window the
    // cursor is 13, the number the next message will get.
    cursor_ = shared_->first_seq + shared_->window.size();
}

// The subscriber count stays as it is, since the subscription only changes hands; the null left in
// `other` keeps its destructor from counting down a second time.
EventHub::Subscription::Subscription(Subscription&& other) noexcept
    : shared_(std::move(other.shared_)), cursor_(other.cursor_) {}

EventHub::Subscription::~Subscription() {
    if (!shared_) return;
    std::lock_guard guard(shared_->lock);
    --shared_->subscribers;
}

EventHub::Next EventHub::Subscription::next(std::chrono::milliseconds wait) {
    std::unique_lock lock(shared_->lock);
    auto end = [&] { return shared_->first_seq + shared_->window.size(); };
    shared_->ready.wait_for(lock, wait, [&] { return cursor_ < end() || shared_->closed; });
    // For a cursor at 0, the 257th unread message moves first_seq to 1 and the place is gone. The
    // cursor is left alone, so later calls report lagged again.
    if (cursor_ < shared_->first_seq) return {Next::Kind::lagged, {}};
    if (cursor_ < end()) return {Next::Kind::message, shared_->window[cursor_++ - shared_->first_seq]};
    // Reached only when nothing is left to read, so messages sent before the close are delivered
    // before closed is reported.
    return {shared_->closed ? Next::Kind::closed : Next::Kind::timeout, {}};
}

EventHub::~EventHub() {
    for (auto id : listeners_) app::events::unlisten(id);
    close();
}

void EventHub::push(Shared& shared, PhoneEvent event) {
    {
        std::lock_guard guard(shared.lock);
        if (shared.subscribers == 0 || shared.closed) return;
        if (shared.window.size() == kHubSlots) {
            shared.window.pop_front();
            ++shared.first_seq;
        }
        shared.window.push_back(std::move(event));
    }
    shared.ready.notify_all();
}

void EventHub::send(PhoneEvent event) const { push(*shared_, std::move(event)); }

EventHub::Subscription EventHub::subscribe() const { return Subscription(shared_); }

void EventHub::close() const {
    {
        std::lock_guard guard(shared_->lock);
        shared_->closed = true;
    }
    shared_->ready.notify_all();
}

bool EventHub::closed() const {
    std::lock_guard guard(shared_->lock);
    return shared_->closed;
}

std::chrono::milliseconds EventHub::keep_alive() const {
    std::lock_guard guard(shared_->lock);
    return shared_->keep_alive;
}

void EventHub::set_keep_alive(std::chrono::milliseconds interval) const {
    std::lock_guard guard(shared_->lock);
    shared_->keep_alive = interval;
}

void EventHub::forward_app_events() {
    std::lock_guard guard(relay_lock_);
    if (!listeners_.empty()) return;
    // The listeners hold the hub's state, not the hub: an emission racing the hub's end is harmless.
    for (std::string_view name : kPhoneEvents) {
        listeners_.push_back(
            app::events::listen(std::string(name), [shared = shared_, name](std::string_view payload) {
                push(*shared, {PhoneEvent::Kind::forwarded, std::string(name), std::string(payload), {}});
            }));
    }
}

void forward_event(const EventHub& hub, std::string_view name, std::string_view payload) {
    hub.send({PhoneEvent::Kind::forwarded, std::string(name), std::string(payload), {}});
}

void announce_revoked(const EventHub& hub, std::string_view device_id) {
    hub.send({PhoneEvent::Kind::revoked, {}, {}, std::string(device_id)});
}

// The payload `a`, CRLF, `b`, LF gives three data lines: `a`, `b` and an empty one. An empty
// payload still gives one empty data line. The name is written as it is, so it must be a single
// line.
std::string sse_event(std::string_view name, std::string_view payload) {
    std::string out = "event: ";
    out.append(name).append("\n");
    // A line ends at CR, LF or CRLF for an event-stream reader: each line gets its own data field.
    std::size_t at = 0;
    while (true) {
        const std::size_t end = payload.find_first_of("\r\n", at);
        out.append("data: ")
            .append(payload.substr(at, end == std::string_view::npos ? end : end - at))
            .append("\n");
        if (end == std::string_view::npos) break;
        at = end + (payload.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    out.append("\n");
    return out;
}

}  // namespace tarnwick::mobile
