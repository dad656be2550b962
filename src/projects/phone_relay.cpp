/*
 * Application events are copied by listeners into one queue per subscriber, and each subscriber
 * takes messages from its own queue at its own pace. One mutex and one condition variable in the
 * shared state guard the queues, the sender count and the closed flag. Once the last sender is
 * destroyed the flag stays set, and a sender made later does not reopen the broadcast.
 */
#include "projects/phone_relay.h"

#include "core/event_listeners.h"

namespace tarnwick::projects {

PhoneBroadcast::Sender::Sender(std::shared_ptr<State> state) : state_(std::move(state)) {
    std::lock_guard guard(state_->lock);
    ++state_->senders;
}

PhoneBroadcast::Sender::~Sender() {
    // A moved-from sender holds no state and must not be counted down a second time.
    if (!state_) return;
    {
        std::lock_guard guard(state_->lock);
        if (--state_->senders == 0) state_->closed = true;
    }
    state_->ready.notify_all();
}

bool PhoneBroadcast::Sender::send(PhoneEvent event) const {
    bool delivered = false;
    {
        std::lock_guard guard(state_->lock);
        // Subscribers are held weakly, so dropping a Subscription is enough to unsubscribe; its
        // entry is cleared at the next send.
        std::erase_if(state_->subscribers, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : state_->subscribers) {
            if (auto queue = weak.lock()) {
                queue->messages.push_back(event);
                delivered = true;
            }
        }
    }
    if (delivered) state_->ready.notify_all();
    return delivered;
}

PhoneBroadcast::Subscription::Subscription(std::shared_ptr<State> state, std::shared_ptr<Queue> queue)
    : state_(std::move(state)), queue_(std::move(queue)) {}

std::optional<PhoneEvent> PhoneBroadcast::Subscription::next(std::chrono::milliseconds wait) {
    std::unique_lock lock(state_->lock);
    // The condition variable is shared, so a wake may be for another queue and the predicate looks
    // at this one. Messages queued before closing are still handed out.
    state_->ready.wait_for(lock, wait, [&] { return !queue_->messages.empty() || state_->closed; });
    if (queue_->messages.empty()) return std::nullopt;
    PhoneEvent event = std::move(queue_->messages.front());
    queue_->messages.pop_front();
    return event;
}

PhoneBroadcast::Sender PhoneBroadcast::sender() const { return Sender(state_); }

PhoneBroadcast::Subscription PhoneBroadcast::subscribe() const {
    auto queue = std::make_shared<Queue>();
    std::lock_guard guard(state_->lock);
    state_->subscribers.push_back(queue);
    return Subscription(state_, queue);
}

bool PhoneBroadcast::closed() const {
    std::lock_guard guard(state_->lock);
    return state_->closed;
}

std::vector<std::uint64_t> relay_phone_events(const PhoneBroadcast& broadcast) {
    std::vector<std::uint64_t> ids;
    for (std::string_view name : kPhoneEvents) {
        // A sender cannot be copied; sharing it lets the listener be copied while still counting
        // as one sender.
        auto sender = std::make_shared<PhoneBroadcast::Sender>(broadcast.sender());
        ids.push_back(app::events::listen(std::string(name), [sender, name](std::string_view payload) {
            sender->send({std::string(name), std::string(payload)});
        }));
    }
    return ids;
}

PhoneRelay::~PhoneRelay() {
    for (auto id : listeners_) app::events::unlisten(id);
}

void PhoneRelay::start() {
    std::lock_guard guard(lock_);
    // The lock covers the check and the registration, so calls at the same moment register one
    // set.
    if (listeners_.empty()) listeners_ = relay_phone_events(broadcast_);
}

}  // namespace tarnwick::projects
