/*
 * Exercises a bounded channel that carries log lines from many senders to one receiver. Offering
 * never waits: it reports accepted, full or closed. The receiver gets a line, a timeout, or closed
 * once the last sender is gone and the queue is empty. Several tests hold the pair in a unique_ptr
 * so that they can choose the moment its ends are destroyed.
 */
#include "core/log_channel.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick::app {
namespace {

LogLine line(std::string text) { return LogLine{std::move(text), {2026, 3, 7}, false}; }

std::string text_of(const LogReceived& received) {
    auto* got = std::get_if<LogLine>(&received);
    return got != nullptr && got->text ? *got->text : "<none>";
}

TEST(LogChannel, HoldsExactly4096AndRefusesTheNextWithoutWaiting) {
    auto [sender, receiver] = make_log_channel();
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(sender.offer(line(std::to_string(i))), OfferResult::accepted) << i;
    EXPECT_EQ(sender.offer(line("over")), OfferResult::full);
    EXPECT_EQ(sender.offer(line("over")), OfferResult::full);

    EXPECT_EQ(text_of(receiver.try_receive()), "0");
    // Taking one line frees exactly one slot. The run 1 to 4096 that follows also proves that the
    // two refused "over" lines were not stored.
    EXPECT_EQ(sender.offer(line("4096")), OfferResult::accepted);
    for (int i = 1; i <= 4096; ++i) ASSERT_EQ(text_of(receiver.try_receive()), std::to_string(i));
    EXPECT_TRUE(std::holds_alternative<LogTimeout>(receiver.try_receive()));
}

TEST(LogChannel, ClosesAfterTheLastSenderOnceDrained) {
    auto pair = std::make_unique<LogChannelPair>(make_log_channel(16));
    LogReceiver receiver = std::move(pair->receiver);
    {
        LogSender copy = pair->sender;
        // Destroys the original sender, leaving the copy as the only one; an empty channel must
        // still report a timeout here, not closed.
        pair.reset();
        copy.offer(line("last"));
        EXPECT_EQ(text_of(receiver.try_receive()), "last");
        EXPECT_TRUE(std::holds_alternative<LogTimeout>(receiver.try_receive()));
        copy.offer(line("after"));
    }
    EXPECT_EQ(text_of(receiver.try_receive()), "after");
    EXPECT_TRUE(std::holds_alternative<LogClosed>(receiver.try_receive()));
}

TEST(LogChannel, OfferToAChannelWhoseReceiverWentIsClosed) {
    auto pair = std::make_unique<LogChannelPair>(make_log_channel(16));
    LogSender sender = pair->sender;
    // The receiver goes with the pair, while the copied sender lives on to make the offer.
    pair.reset();
    EXPECT_EQ(sender.offer(line("x")), OfferResult::closed);
}

TEST(LogChannel, SleepingReceiverWakesForALineAndForTheLastSenderLeaving) {
    auto pair = std::make_unique<LogChannelPair>(make_log_channel(16));
    LogReceiver receiver = std::move(pair->receiver);
    std::vector<std::string> seen;
    std::thread consumer([&] {
        for (;;) {
            auto got = receiver.receive_until(std::chrono::steady_clock::now() + std::chrono::hours(1));
            if (std::holds_alternative<LogClosed>(got)) return;
            seen.push_back(text_of(got));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it fall asleep first
    pair->sender.offer(line("a"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pair->sender.offer(line("b"));
    // Drops the last sender perhaps before "b" has been taken, so the line must still be delivered
    // ahead of the close. The receiver was moved out earlier and is not affected.
    pair.reset();
    consumer.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST(LogChannel, QuietChannelTimesOut) {
    auto [sender, receiver] = make_log_channel(16);
    auto got = receiver.receive_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    EXPECT_TRUE(std::holds_alternative<LogTimeout>(got));
}

TEST(LogChannel, ManyProducersLoseNothingTheyWereToldWasAccepted) {
    constexpr int kProducers = 8, kEach = 20000;
    // With 64 slots for 160000 offers, refusals are expected; the test counts what was accepted,
    // not what was offered.
    auto pair = std::make_unique<LogChannelPair>(make_log_channel(64));
    LogReceiver receiver = std::move(pair->receiver);
    std::vector<int> accepted(kProducers, 0);
    std::vector<std::vector<int>> received(kProducers);
    std::thread consumer([&] {
        for (;;) {
            auto got = receiver.receive_until(std::chrono::steady_clock::now() + std::chrono::hours(1));
            if (std::holds_alternative<LogClosed>(got)) return;
            auto& text = *std::get<LogLine>(got).text;
            auto colon = text.find(':');
            // A text of "3:17" is filed as number 17 of producer 3.
            received[std::stoi(text.substr(0, colon))].push_back(std::stoi(text.substr(colon + 1)));
        }
    });
    {
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            // Each thread owns a copy of the sender and writes only its own element of the counts,
            // so no lock is needed.
            producers.emplace_back([&, p, sender = pair->sender] {
                for (int i = 0; i < kEach; ++i)
                    if (sender.offer(line(std::to_string(p) + ":" + std::to_string(i))) ==
                        OfferResult::accepted)
                        ++accepted[p];
            });
        }
        for (auto& t : producers) t.join();
    }
    // The consumer sees closed only after the producers' copies and this last sender are gone;
    // joining it before this would hang.
    pair.reset();
    consumer.join();
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(static_cast<int>(received[p].size()), accepted[p]) << p;
        // Order is promised per producer only, so lines of different producers may interleave
        // freely.
        EXPECT_TRUE(std::is_sorted(received[p].begin(), received[p].end())) << p;
    }
}

}  // namespace
}  // namespace tarnwick::app
