// Driving the dispatcher directly: an application over a loopback shell that is never started, and
// the calls a test makes on it from the "main" window.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/dispatch.h"
#include "core/command_call.h"
#include "shell/http/loopback_shell.h"
#include "support/kept_reply.h"
#include "support/temp_home.h"

namespace tarnwick::testing {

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

// The answer of a call from "main" that should succeed, parsed, and what was logged on standard
// error while it was made.
inline std::pair<nlohmann::json, std::string> answer_and_log(app::App& app, std::string cmd,
                                                             nlohmann::json args) {
    ::testing::internal::CaptureStderr();
    auto got = dispatch_and_wait(app, std::move(cmd), "main", std::move(args));
    std::string logged = ::testing::internal::GetCapturedStderr();
    return {answer_value(got), std::move(logged)};
}

// The error of a call that should fail, parsed (a test failure when it succeeded). Text that is not
// JSON gives a discarded value.
inline nlohmann::json answer_error(const KeptReply::Answer& got) {
    EXPECT_FALSE(got.ok) << got.json_text;
    return nlohmann::json::parse(got.json_text, nullptr, false);
}

// The application of a test, after everything `Base` sets up (a home, a repository, the environment
// the application must start in): `Base` is made first and goes last.
template <class Base = TempHome>
class Dispatching : public Base {
protected:
    Dispatching() = default;
    explicit Dispatching(app::Runtime::Options runtime) : runtime_(runtime) {}
    Dispatching(app::Runtime::Options runtime, app::AppOptions options)
        : runtime_(runtime), app_{shell_, runtime_, state_, std::move(options)} {}

    // The answer of a call from "main".
    KeptReply::Answer answer(std::string cmd, nlohmann::json args = nlohmann::json::object()) {
        return dispatch_and_wait(app_, std::move(cmd), "main", std::move(args));
    }
    // The answer of a call that should succeed, parsed.
    nlohmann::json value(std::string cmd, nlohmann::json args = nlohmann::json::object()) {
        return answer_value(answer(std::move(cmd), std::move(args)));
    }
    // The error of a call that should fail, parsed.
    nlohmann::json failure(std::string cmd, nlohmann::json args = nlohmann::json::object()) {
        return answer_error(answer(std::move(cmd), std::move(args)));
    }

    shell::http::LoopbackShell shell_;
    app::AppState state_;
    app::Runtime runtime_{app::Runtime::Options{.workers = 2, .blocking = 2}};
    app::App app_{shell_, runtime_, state_, {}};
};

}  // namespace tarnwick::testing
