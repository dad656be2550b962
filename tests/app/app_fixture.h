// An application over a loopback shell that is never started, and a reply sink that keeps the answer:
// enough to drive the dispatcher directly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/dispatch.h"
#include "core/command_call.h"
#include "shell/http/loopback_shell.h"

namespace tarnwick::testing {

class KeptReply final : public shell::ReplySink {
public:
    struct Answer {
        bool ok;
        std::string json_text;
    };

    void resolve(std::string json_text) override { keep(true, std::move(json_text)); }
    void reject(std::string json_text) override { keep(false, std::move(json_text)); }

    // The answer; fails the test when none comes within 10 s.
    Answer wait() {
        std::unique_lock lock(mutex_);
        if (!answered_.wait_for(lock, std::chrono::seconds(10), [this] { return answer_.has_value(); })) {
            ADD_FAILURE() << "no answer came";
            return {false, "<none>"};
        }
        return *answer_;
    }
    std::optional<Answer> now() {
        std::lock_guard lock(mutex_);
        return answer_;
    }
    int answers() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    void keep(bool ok, std::string text) {
        {
            std::lock_guard lock(mutex_);
            ++count_;
            if (!answer_) answer_ = Answer{ok, std::move(text)};
        }
        answered_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<Answer> answer_;
    int count_ = 0;
};

// Dispatches one call from `label` and waits for its answer; a name the dispatcher does not know
// fails the test.
inline KeptReply::Answer dispatch_and_wait(app::App& app, std::string cmd, std::string label,
                                           nlohmann::json args) {
    auto reply = std::make_shared<KeptReply>();
    EXPECT_TRUE(app::dispatch_command(
        app, app::CommandCall(shell::Invocation{std::move(cmd), std::move(label), std::move(args), reply})))
        << "unknown command";
    return reply->wait();
}

// The answer of a call that should succeed, parsed; null (and a test failure) when it failed.
inline nlohmann::json answer_value(const KeptReply::Answer& got) {
    EXPECT_TRUE(got.ok) << got.json_text;
    return got.ok ? nlohmann::json::parse(got.json_text) : nlohmann::json();
}

// The error of a call that should fail, parsed (a test failure when it succeeded). Text that is not
// JSON gives a discarded value.
inline nlohmann::json answer_error(const KeptReply::Answer& got) {
    EXPECT_FALSE(got.ok) << got.json_text;
    return nlohmann::json::parse(got.json_text, nullptr, false);
}

class AppFixture : public ::testing::Test {
protected:
    explicit AppFixture(bool e2e_hooks = false) : app_{shell_, runtime_, state_, {.e2e_hooks = e2e_hooks}} {}

    // Dispatches one call from `label`; the sink holds the answer.
    std::pair<bool, std::shared_ptr<KeptReply>> call(std::string cmd, std::string label,
                                                     nlohmann::json args) {
        auto reply = std::make_shared<KeptReply>();
        const bool known = app::dispatch_command(
            app_,
            app::CommandCall(shell::Invocation{std::move(cmd), std::move(label), std::move(args), reply}));
        return {known, reply};
    }

    // The answer of a known command.
    KeptReply::Answer answer(std::string cmd, std::string label,
                             nlohmann::json args = nlohmann::json::object()) {
        auto [known, reply] = call(std::move(cmd), std::move(label), std::move(args));
        EXPECT_TRUE(known);
        return reply->wait();
    }

    shell::http::LoopbackShell shell_;
    app::AppState state_;
    app::Runtime runtime_{app::Runtime::Options{.workers = 2, .blocking = 2}};
    app::App app_;
};

}  // namespace tarnwick::testing
