// git fetching over https from a loopback server with Basic auth, the real program as its askpass
// helper, and the askpass server of the suite answering the questions it is shown. The suite names
// where remembered passwords are kept; the tokens git got and the diagnostics log written meanwhile
// are at hand for the check that no secret reached the log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/error_log.h"
#include "core/uuid.h"
#include "git/git_fixture.h"
#include "git/https_git_server.h"
#include "support/build_paths.h"
#include "support/log_test_support.h"
#include "vcs/cli.h"
#include "vcs/remote/askpass_client.h"
#include "vcs/remote/askpass_server.h"

namespace tarnwick::testing {

// Hands git the server's environment and notes each command's askpass token on the way.
class TokenNotingProvider final : public vcs::AskpassProvider {
public:
    explicit TokenNotingProvider(std::shared_ptr<vcs::AskpassServer> server) : server_(std::move(server)) {}
    vcs::EnvPairs env_for_command(std::uint64_t id, const std::optional<std::string>& window) override {
        auto env = server_->env_for_command(id, window);
        std::lock_guard guard(lock_);
        for (const auto& [name, value] : env)
            if (name == vcs::askpass_token_variable) tokens_.push_back(value);
        return env;
    }
    void command_finished(std::uint64_t id, bool success, const std::string& stderr_tail) override {
        server_->command_finished(id, success, stderr_tail);
    }
    std::vector<std::string> tokens() {
        std::lock_guard guard(lock_);
        return tokens_;
    }

private:
    std::shared_ptr<vcs::AskpassServer> server_;
    std::mutex lock_;
    std::vector<std::string> tokens_;
};

class HttpsAskpassFlow : public GitTest {
protected:
    // Where the suite's server keeps remembered passwords.
    virtual vcs::CredentialKeeper keeper() = 0;

    void SetUp() override {
        GitTest::SetUp();
        const fs::path served = root() / "served";
        repo = work() / "r";
        init_repo(repo);
        serve_repo(served, repo);
        ASSERT_NO_FATAL_FAILURE(server.start(root() / "tls", served, "alice:correct horse"));
        git_ok(repo, {"remote", "add", "origin", server.url("r.git")});

        auto started = vcs::AskpassServer::start(
            [this](const std::optional<std::string>&, const vcs::AskpassPrompt& prompt) {
                std::lock_guard guard(lock);
                prompts.push_back(prompt);
                prompt_came.notify_all();
            },
            fs::path(binary_dir()) / "programs" / "tarnwick", keeper(), std::chrono::seconds(60));
        ASSERT_TRUE(started) << vcs::failure_text(started.error());
        askpass = *started;
        provider = std::make_shared<TokenNotingProvider>(askpass);
        vcs::set_askpass_provider(provider);
    }
    void TearDown() override {
        vcs::set_askpass_provider(nullptr);
        server.stop();
    }

    // Fetches from origin, answering each question as it comes with the next of `answers` (secrets
    // offered for remembering are remembered); the prompts shown meanwhile.
    std::pair<Result<void>, std::vector<vcs::AskpassPrompt>> fetch(std::vector<std::string> answers) {
        std::size_t first;
        {
            std::lock_guard guard(lock);
            first = prompts.size();
        }
        std::jthread answerer([this, answers, first](std::stop_token stop) {
            std::size_t next = 0;
            while (!stop.stop_requested() && next < answers.size()) {
                std::unique_lock guard(lock);
                if (!prompt_came.wait_for(guard, std::chrono::milliseconds(20),
                                          [&] { return prompts.size() > first + next; }))
                    continue;
                const auto prompt = prompts[first + next];
                guard.unlock();
                askpass->deliver(prompt.id, answers[next++], prompt.remember);
            }
        });
        auto fetched = vcs::run_git_streaming(repo, {"fetch", "--progress", "origin"},
                                              {{"GIT_SSL_CAINFO", server.ca().string()}}, false,
                                              vcs::GitCancel{}, [](const std::string&) {});
        answerer.request_stop();
        answerer.join();
        std::lock_guard guard(lock);
        return {fetched, std::vector(prompts.begin() + static_cast<std::ptrdiff_t>(first), prompts.end())};
    }

    // Every day file of this process's diagnostics log, read once a record logged now has reached it
    // (the writer keeps the order of records).
    std::string written_log() {
        const std::string marker = "[vcs] the credential flow ended " + app::random_uuid_v4();
        app::log_error(marker);
        std::string text;
        const bool reached = wait_until([&] {
            text.clear();
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(data_dir() / "logs", ec))
                text += read_file(entry.path());
            return text.find(marker) != std::string::npos;
        });
        EXPECT_TRUE(reached) << "the log of this process is not in its temporary home: run each test in a "
                                "process of its own, as ctest does";
        return text;
    }

    // None of the secrets, nor any askpass token git was given, is in the log.
    void expect_log_holds_no_secret(const std::vector<std::string>& secrets) {
        const std::string log = written_log();
        auto all = secrets;
        const auto tokens = provider->tokens();
        EXPECT_FALSE(tokens.empty());
        all.insert(all.end(), tokens.begin(), tokens.end());
        for (const auto& secret : all) {
            ASSERT_FALSE(secret.empty());
            EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds \"" << secret << "\":\n" << log;
        }
    }

    fs::path repo;
    HttpsGitServer server;
    std::shared_ptr<vcs::AskpassServer> askpass;
    std::shared_ptr<TokenNotingProvider> provider;
    std::mutex lock;
    std::condition_variable prompt_came;
    std::vector<vcs::AskpassPrompt> prompts;
};

}  // namespace tarnwick::testing
