// A reply sink that keeps the first answer of a command call and lets a test wait for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/command_call.h"

namespace tarnwick::testing {

class KeptReply final : public app::ReplySink {
public:
    struct Answer {
        bool ok;
        std::string json_text;
    };

    void resolve(std::string json_text) override { keep(true, std::move(json_text)); }
    void reject(std::string json_text) override { keep(false, std::move(json_text)); }

    // The answer; fails the test when none comes within the limit.
    Answer wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        if (!answered_.wait_for(lock, limit, [this] { return answer_.has_value(); })) {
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

}  // namespace tarnwick::testing
