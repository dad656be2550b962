// What the session suites share: a temporary home with a thread whose session folder is a plain
// folder, launch profiles that start a small agent stand-in script, the areas' state objects, and a
// recorder for the events the sessions send.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sessions/context.h"
#include "sessions/launch.h"
#include "sessions/operations.h"
#include "sessions/process_watch.h"
#include "support/event_recorder.h"
#include "support/temp_home.h"
#include "threads/record.h"

namespace tarnwick::sessions::testing {

namespace fs = std::filesystem;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// The stand-in agent: says it is ready (with its arguments), echoes every line it reads, ignores
// SIGTERM and SIGHUP, and by AGENT_MODE fails at once ("fail"), fails only when resumed ("resume"),
// leaves a grandchild behind it ("tree"), reports each prompt it reads in its prompt file
// ("report"), runs the script $AGENT_ESCAPES first and then ends ("escape") or goes on as always
// ("escape-stay"), or, as a loader that runs the CLI and waits for it, runs one that on SIGHUP
// writes `released` in its folder and ends, as a CLI that lets go of what it holds when its
// terminal closes ("hangup").
inline constexpr std::string_view kAgentScript = R"SH(#!/bin/sh
if [ "$AGENT_MODE" = hangup ]; then
  echo "agent ready"
  sh -c 'trap "echo released > released; exit 0" HUP; sleep 300 & wait $!'
  exit 0
fi
trap '' TERM HUP
if [ "$AGENT_MODE" = escape ] || [ "$AGENT_MODE" = escape-stay ]; then . "$AGENT_ESCAPES"; fi
if [ "$AGENT_MODE" = escape ]; then echo "escaped"; exit 0; fi
if [ "$AGENT_MODE" = fail ]; then echo "failing"; exit 1; fi
if [ "$AGENT_MODE" = resume ] && [ "$1" = --resume ]; then echo "no such conversation"; exit 1; fi
if [ "$AGENT_MODE" = tree ]; then sh -c "trap '' TERM HUP; sleep 300" & fi
echo "agent ready [$*] thread=$TARNWICK_THREAD"
while IFS= read -r line; do
  echo "got:$line"
  if [ "$AGENT_MODE" = report ]; then printf '{"prompt":"%s (as taken)"}\n' "$line" >> .agent/prompts.jsonl; fi
done
)SH";

inline constexpr std::string_view kThreadId = "0b6c2d1e-4f5a-4b3c-9d8e-7f6a5b4c3d2e";

class SessionTest : public tarnwick::testing::TempHome {
protected:
    SessionTest()
        : bin_(root() / "bin"),
          path_env_("PATH", (root() / "bin").string() + ":" +
                                std::string(std::getenv("PATH") ? std::getenv("PATH") : "")) {
        write_file(bin_ / "agent-standin", kAgentScript);
        ::chmod((bin_ / "agent-standin").c_str(), 0755);
        fs::create_directories(folder());
        threads_.set_threads_folder(quorrel_home() / "threads");
        threads_.set_session_test([this](std::string_view id) { return sessions_.exists(id); });
        threads::keep_registry_in_step(threads_, registry_);
    }
    ~SessionTest() override {
        // The tree watch's sink points at this fixture's context.
        forget_agent_jobs(kThreadId);
        sessions_.shutdown_sessions();
        // The sessions' threads report their end through the context: let them finish first.
        eventually([] { return running_session_pumps() == 0; }, std::chrono::seconds(3));
    }

    fs::path folder() const { return root() / "work" / "thread"; }

    // A profile starting the stand-in; `extra` members are merged in.
    void profile(const std::string& id, const nlohmann::json& extra = nlohmann::json::object()) {
        nlohmann::json p = {
            {"id", id}, {"name", id}, {"command", "agent-standin"}, {"resume", {{"kind", "none"}}}};
        p.update(extra);
        write_file(quorrel_home() / "agents" / (id + ".json"), p.dump(2));
    }

    // The thread, on disk and in the registry, using profile `profile_id`.
    void thread(const std::string& profile_id) {
        threads::ThreadRecord record;
        record.id = std::string(kThreadId);
        record.name = "work";
        record.roots.push_back({folder().string(), folder().string(), threads::Role::governed});
        record.agent_profile_id = profile_id;
        record.created_at = "2026-01-01T00:00:00Z";
        ASSERT_TRUE(threads::write_thread_record(quorrel_home() / "threads", record.id, record));
        ASSERT_TRUE(registry_.replace_or_append_thread(record));
    }

    std::vector<tarnwick::testing::SentEvent> events(std::string_view name) {
        std::vector<tarnwick::testing::SentEvent> out;
        for (auto& e : sent_.events())
            if (e.name == name) out.push_back(e);
        return out;
    }

    // All session_output data sent so far, joined. Events are only ever added, so each call reads on
    // from the last: a test polling a flood of megabytes would otherwise parse all of it at each
    // poll, and on a loaded machine its polls would run longer than the credit's stall.
    const std::string& output() {
        auto added = sent_.events_since(output_events_);
        output_events_ += added.size();
        for (auto& e : added)
            if (e.name == "session_output")
                output_ += nlohmann::json::parse(e.payload)["data"].get<std::string>();
        return output_;
    }

    // Waits up to `limit` for the condition.
    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return condition();
    }

    fs::path bin_;
    tarnwick::testing::ScopedEnv path_env_;
    tarnwick::testing::EventRecorder sent_;
    std::string output_;
    std::size_t output_events_ = 0;
    SessionRegistry sessions_;
    threads::ThreadRegistry registry_;
    threads::WorkFacts threads_{sent_.recorder()};
    RequestHistoryStore history_;
    PromptReports reports_;
    SessionStatuses statuses_;
    MarkWatches marks_;
    Context ctx_{sessions_, registry_, threads_,         history_, reports_,
                 statuses_, marks_,    sent_.recorder(), nullptr,  nullptr};
};

}  // namespace tarnwick::sessions::testing
