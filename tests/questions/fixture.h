// A temporary home with the application over a loopback shell, for the question store and its
// commands, and the second program that shares the store.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_fixture.h"
#include "app/application.h"
#include "platform/process.h"
#include "support/build_paths.h"
#include "support/dispatcher.h"
#include "support/temp_home.h"

namespace tarnwick::questions::testing {

namespace fs = std::filesystem;
using nlohmann::json;

class QuestionsTest : public tarnwick::testing::Dispatching<tarnwick::testing::TempHome> {
protected:
    fs::path store() const { return data_dir() / "questions"; }
    fs::path file_of(const std::string& id) const { return store() / (id + ".jsonl"); }

    // A question file written by hand, as another version or a damaged write may leave it.
    void write_question(const std::string& id, const std::string& content) {
        tarnwick::testing::write_file(file_of(id), content);
    }

    // The arguments go through their wire text, as the shell hands them over.
    tarnwick::testing::KeptReply::Answer call(std::string cmd, const json& args = json::object()) {
        return tarnwick::testing::dispatch_and_wait(app_, std::move(cmd), "main", json::parse(args.dump()));
    }
    json value(std::string cmd, const json& args = json::object()) {
        auto got = call(cmd, args);
        EXPECT_TRUE(got.ok) << cmd << ": " << got.json_text;
        return got.ok ? json::parse(got.json_text) : json();
    }
    // The kind and message of the application error of a failed call.
    json failure(std::string cmd, const json& args) {
        auto got = call(cmd, args);
        EXPECT_FALSE(got.ok) << cmd << ": " << got.json_text;
        auto parsed = json::parse(got.json_text, nullptr, false);
        if (!parsed.is_object()) return json(got.json_text);
        return {{"kind", parsed.value("kind", "")}, {"message", parsed.value("message", "")}};
    }

    // Runs the second program with these arguments; its output without the line feed.
    std::string peer(std::vector<std::string> args, platform::ChildEnv env = {}) {
        args.insert(args.begin(), peer_program().string());
        auto run = platform::run_and_capture({.argv = std::move(args), .env = std::move(env)});
        EXPECT_TRUE(run) << (run ? "" : run.error().message());
        if (!run) return {};
        std::string out = run->out;
        if (out.ends_with('\n')) out.pop_back();
        return out;
    }
    static fs::path peer_program() {
        return fs::path(tarnwick::testing::binary_dir()) / "tests" / "question_peer";
    }
};

}  // namespace tarnwick::questions::testing
