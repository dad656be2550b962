// A second program on the question store, as the MCP server is: it asks, answers, withdraws and
// reads through the same library, so the suites can race two processes over one folder.
//
//   question_peer ask <development> <thread or -> <text> [option...]   prints the id
//   question_peer answer <id> <text> [choice]                           prints "ok" or the error
//   question_peer withdraw <id> <reason>                                prints "1" or "0"
//   question_peer state <id>                                            prints the state
//   question_peer wait <id> <seconds>                                   waits while open, prints it
//
// With QUESTION_PEER_START set, it first waits (up to 10 s) for that file to exist, so several
// peers act at the same moment; with QUESTION_PEER_READY set, it first makes a file named by its
// pid in that folder. With QUESTION_PEER_WAITING set, `wait` makes that file once it found the
// question open.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <unistd.h>

#include "questions/store.h"

namespace q = tarnwick::questions;
using namespace std::chrono_literals;

namespace {

std::string state_text(const std::string& id) {
    auto file = q::question_file_path(id);
    if (!file) return "none";
    auto loaded = q::question_load(*file);
    if (!loaded) return "error:" + loaded.error().message();
    if (!*loaded) return "none";
    const auto& state = (*loaded)->state;
    if (const auto* answered = std::get_if<q::AnsweredState>(&state))
        return "answered:" + answered->text +
               (answered->choice ? ":" + std::to_string(*answered->choice) : "");
    if (const auto* withdrawn = std::get_if<q::WithdrawnState>(&state))
        return "withdrawn:" + withdrawn->reason;
    return "open";
}

std::optional<q::WithdrawReason> reason_named(const std::string& name) {
    for (auto reason : {q::WithdrawReason::session_ended, q::WithdrawReason::stopped,
                        q::WithdrawReason::app_closed, q::WithdrawReason::development_gone})
        if (q::to_text(reason) == name) return reason;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return 2;
    // Tells the test this program is up and holds on the start file.
    if (const char* ready = std::getenv("QUESTION_PEER_READY"))
        std::ofstream(std::filesystem::path(ready) / std::to_string(::getpid())).put('\n');
    if (const char* start = std::getenv("QUESTION_PEER_START")) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(start) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    const std::string& verb = args[0];
    if (verb == "ask" && args.size() >= 4) {
        q::QuestionAsk ask{.text = args[3], .development = args[1]};
        if (args[2] != "-") ask.thread = args[2];
        ask.options.assign(args.begin() + 4, args.end());
        auto id = q::question_ask(ask);
        if (!id) {
            std::printf("error:%s\n", id.error().message().c_str());
            return 1;
        }
        std::printf("%s\n", id->c_str());
        return 0;
    }
    if (verb == "answer" && args.size() >= 3) {
        std::optional<std::uint64_t> choice;
        if (args.size() >= 4) choice = std::stoull(args[3]);
        auto answered = q::question_answer(args[1], args[2], choice);
        std::printf("%s\n", answered ? "ok" : answered.error().to_json().dump().c_str());
        return answered ? 0 : 1;
    }
    if (verb == "withdraw" && args.size() == 3) {
        auto reason = reason_named(args[2]);
        if (!reason) return 2;
        auto withdrawn = q::question_withdraw(args[1], *reason);
        if (!withdrawn) {
            std::printf("error:%s\n", withdrawn.error().message().c_str());
            return 1;
        }
        std::printf("%d\n", *withdrawn ? 1 : 0);
        return 0;
    }
    if (verb == "state" && args.size() == 2) {
        std::printf("%s\n", state_text(args[1]).c_str());
        return 0;
    }
    if (verb == "wait" && args.size() == 3) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(args[2]));
        std::string state = state_text(args[1]);
        // Tells the test the question was seen open and the wait goes on.
        if (const char* waiting = std::getenv("QUESTION_PEER_WAITING"); waiting && state == "open")
            std::ofstream(waiting).put('\n');
        while (state == "open" && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            state = state_text(args[1]);
        }
        std::printf("%s\n", state.c_str());
        return 0;
    }
    return 2;
}
