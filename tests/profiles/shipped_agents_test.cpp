// The shipped launch profiles against the real agent CLIs from npm (tests/agents-cli, installed by
// scripts/deps): each starts its CLI in a thread's session, the thread made by the program's own
// creation in a project opened as the README says (the project's folder is the repository, so the
// worktree lies in its `.worktrees`) or on a repository the project names as external, where the gate
// answers the folder-trust question and opens on the CLI's input box with no key pressed by anyone; its
// waiting set-up applies to the home folder and its verify command passes; its global MCP registration
// reaches a running tarnwick-mcp as the CLI's own `mcp list` shows it. No vendor service is reachable here,
// so the home folder holds what a user's CLI keeps after its own first-run setup (onboarding done, a key
// given), and nothing more.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/screen_model.h"
#include "profiles/launch.h"
#include "profiles/setup_steps.h"
#include "profiles/store.h"
#include "projects/operations.h"
#include "projects/registry.h"
#include "sessions/delivery.h"
#include "sessions/process_watch.h"
#include "sessions/session_fixture.h"
#include "sessions/startup.h"
#include "sessions/typed_text.h"
#include "threads/creation.h"

namespace tarnwick::profiles {
namespace {

using sessions::DeliveryKind;
using sessions::testing::SessionTest;
using tarnwick::testing::ScopedEnv;

const fs::path kShipped = fs::path(TARNWICK_SOURCE_DIR) / "resources" / "agents";
const fs::path kClis = fs::path(TARNWICK_SOURCE_DIR) / "tests" / "agents-cli" / "node_modules" / ".bin";

fs::path mcp_server() { return fs::path(TARNWICK_BINARY_DIR) / "programs" / "tarnwick-mcp"; }

AgentProfile shipped(const std::string& id) {
    auto profile = parse_agent_profile(id, read_file(kShipped / (id + ".json")));
    EXPECT_TRUE(profile) << (profile ? "" : profile.error().message());
    return profile ? *profile : AgentProfile{};
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

std::string held_text(const sessions::GateOutcome& outcome) {
    if (!outcome) return "open";
    return std::string(sessions::hold_reason_word(outcome->reason)) + ":\n" + joined(outcome->lines);
}

class ShippedAgentTest : public SessionTest {
protected:
    ShippedAgentTest()
        : clis_path_("PATH", kClis.string() + ":" + bin_.string() + ":/usr/local/bin:/usr/bin:/bin"),
          term_("TERM", "xterm-256color") {
        clear_ci_variables();
        ctx_.folder_trusted = [](const fs::path&) { return true; };
        fs::create_directories(folder_);
    }
    ~ShippedAgentTest() override { sessions::forget_agent_jobs(id_); }

    // Where the thread's repository lies: the project's folder itself, as a project opened the
    // README's way has it, or a repository inside it that the project names as external.
    enum class Layout { own, external };

    // The shipped profile as the store installs it, and the thread using it, made as the program
    // makes one: the project "shop" opened from its folder, then the thread created in it by the
    // program's own thread creation, its worktree in the project's `.worktrees`.
    AgentProfile install(const std::string& id, Layout layout = Layout::own, const std::string& name = "shop",
                         const std::string& thread = "work") {
        const auto copied = install_shipped_profiles_into(quorrel_home() / "agents", kShipped);
        EXPECT_TRUE(copied);
        const fs::path project = root() / "work" / name;
        const fs::path repo = layout == Layout::own ? project : project / "app";
        fs::create_directories(repo);
        nlohmann::json file = {{"id", name}, {"name", name}};
        if (layout == Layout::external) file["externals"] = {{{"path", "app"}}};
        write_file(project / ".tarnwick" / "project.json", file.dump());
        const std::string git = "git -c user.name=t -c user.email=t@t -C '" + repo.string() + "' ";
        const std::string adds = layout == Layout::own ? git + "add .tarnwick && " : "";
        EXPECT_EQ(
            std::system(
                (git + "init -q -b main && " + adds + git + "commit -q --allow-empty -m first").c_str()),
            0);
        {
            auto held = projects_.lock_operations();
            EXPECT_TRUE(held);
            if (held) {
                EXPECT_TRUE(projects::open_project_at_root(projects_, *held, project, {}));
            }
        }
        project_ = name;
        repository_ = repo;
        const Thread made = add_thread(id, thread);
        id_ = made.id;
        folder_ = made.folder;
        EXPECT_EQ(folder_, (layout == Layout::own ? project / ".worktrees" / name / thread
                                                  : project / ".worktrees" / "app" / thread));
        return shipped(id);
    }

    struct Thread {
        std::string id;
        fs::path folder;
    };

    // One more thread of the project `install` opened, on the same repository, made by the program's
    // own thread creation: its worktree lies beside the first one's.
    Thread add_thread(const std::string& profile_id, const std::string& name) {
        threads::NewThread made;
        made.name = name;
        made.agent_profile_id = profile_id;
        made.roots.push_back({repository_.string(), threads::Role::governed});
        auto record = threads::create_thread_in_project(registry_, projects_, made, project_);
        EXPECT_TRUE(record) << (record ? "" : record.error().message());
        if (!record) return {};
        threads_made_.push_back({record->id, record->roots.at(0).worktree});
        return threads_made_.back();
    }

    // The output of one thread's sessions, since its session last started.
    const std::string& thread_output(const std::string& id) {
        auto added = sent_.events_since(events_read_);
        events_read_ += added.size();
        for (auto& e : added) {
            if (e.name != "session_output") continue;
            const auto payload = nlohmann::json::parse(e.payload);
            outputs_[payload["threadId"].get<std::string>()] += payload["data"].get<std::string>();
        }
        return outputs_[id];
    }

    // The thread's screen as its session's output since it started draws it.
    std::string screen_of(const std::string& id) {
        platform::ScreenModel model(40, 120);
        model.feed(thread_output(id));
        return joined(model.lines());
    }

    // Starts the thread's session as the program does when it opens the thread (a new session or,
    // after a restart, the resumed one); its output is read from here on.
    void start_thread(const std::string& id) {
        thread_output(id);
        outputs_[id].clear();
        answered_[id].clear();
        auto started = sessions::session_start(ctx_, id, std::nullopt, sessions::SizeArg{120, 40});
        EXPECT_TRUE(started) << (started ? "" : started.error().message());
    }

    // Waits for the gates of the threads' sessions to decide, all at once, answering meanwhile what
    // each CLI asks of its terminal.
    std::vector<sessions::GateOutcome> decide_all(const std::vector<Thread>& threads) {
        std::vector<std::future<sessions::GateOutcome>> decided;
        for (const auto& thread : threads) {
            auto gate = sessions_.gate(thread.id);
            EXPECT_TRUE(gate && *gate) << "the profile declares a start-up screen, so the session has a gate";
            if (!gate || !*gate) {
                std::promise<sessions::GateOutcome> none;
                none.set_value(sessions::GateHeld{{"no gate"}});
                decided.push_back(none.get_future());
                continue;
            }
            decided.push_back(std::async(
                std::launch::async, [gate = *gate] { return gate->request(DeliveryKind::thread_prompt); }));
        }
        for (auto& one : decided)
            while (one.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) answer_queries();
        std::vector<sessions::GateOutcome> out;
        for (auto& one : decided) out.push_back(one.get());
        return out;
    }

    // The working folder of the thread's agent: its session's first process.
    std::optional<fs::path> agent_folder(const std::string& id) {
        auto session = sessions_.find(id);
        if (!session) return std::nullopt;
        std::error_code ec;
        const fs::path cwd = fs::read_symlink("/proc/" + std::to_string((*session)->pid()) + "/cwd", ec);
        if (ec) return std::nullopt;
        return cwd;
    }

    // Whether a file below `folder` holds `text`: where a CLI keeps its conversations.
    static bool kept_below(const fs::path& folder, std::string_view text) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->file_size(ec) > (16u << 20)) continue;
            if (read_file(it->path()).find(text) != std::string::npos) return true;
        }
        return false;
    }

    // Two threads of one repository, each given a first prompt that its CLI keeps (`kept` says when
    // it has), then the program's sessions ended as at its exit and started again as at its next
    // start, `restarts` times. Each time every gate opens on the resumed screen, each agent runs in
    // its own worktree and shows its own first prompt and not the other thread's, and a prompt sent
    // then is delivered, not held.
    // `idle`, when given, says when the CLIs are done with what they were sent, for a restart to
    // wait for. `never`, when given, is a start-up question a resumed CLI must not ask: no resumed
    // screen shows it, at any restart.
    void expect_each_thread_resumes_its_own(const std::string& profile_id, int restarts,
                                            const std::function<bool(const Thread&, std::string_view)>& kept,
                                            const std::function<bool()>& idle = {},
                                            const std::string& never = {}) {
        const AgentProfile profile = install(profile_id, Layout::own, "shop", "alpha");
        if (profile.waiting_setup) apply_waiting_setup(profile);
        const Thread other = add_thread(profile_id, "beta");
        const std::vector<Thread> both{{id_, folder_}, other};
        const std::vector<std::string> first{"first words of alpha", "first words of beta"};
        const bool gated = profile.startup_screen.has_value();

        const auto start_all = [&](const std::string& when) {
            for (const auto& thread : both) start_thread(thread.id);
            if (gated) {
                const auto outcomes = decide_all(both);
                for (std::size_t i = 0; i < both.size(); ++i)
                    EXPECT_EQ(held_text(outcomes[i]), "open") << when << "\n" << screen_of(both[i].id);
            }
            if (never.empty()) return;
            for (const auto& thread : both)
                EXPECT_EQ(thread_output(thread.id).find(never), std::string::npos) << when << "\n"
                                                                                   << screen_of(thread.id);
        };
        // Sent through the session's delivery, as Send Prompt to Session sends it; without a gate,
        // once the CLI shows its prompt.
        const auto send = [&](const Thread& thread, const std::string& text) {
            if (!gated) {
                EXPECT_TRUE(eventually(
                    [&] {
                        answer_queries();
                        return screen_of(thread.id).find(profile_prompt_) != std::string::npos;
                    },
                    std::chrono::seconds(180)))
                    << screen_of(thread.id);
            }
            auto delivered = std::async(std::launch::async, [&] {
                return sessions::deliver_prompt(ctx_, thread.id, text, DeliveryKind::thread_prompt);
            });
            while (delivered.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                answer_queries();
            const auto result = delivered.get();
            EXPECT_TRUE(result) << (result ? "" : result.error().message()) << "\n" << screen_of(thread.id);
        };

        start_all("at creation");
        for (std::size_t i = 0; i < both.size(); ++i) send(both[i], first[i]);
        for (std::size_t i = 0; i < both.size(); ++i)
            EXPECT_TRUE(eventually(
                [&] {
                    answer_queries();
                    return kept(both[i], first[i]);
                },
                std::chrono::seconds(60)))
                << screen_of(both[i].id);

        const auto wait_idle = [&] {
            if (!idle) return;
            EXPECT_TRUE(eventually(
                [&] {
                    answer_queries();
                    return idle();
                },
                std::chrono::seconds(180)));
        };
        for (int round = 1; round <= restarts; ++round) {
            const std::string when = "after restart " + std::to_string(round);
            wait_idle();
            // As the program's exit ends its sessions.
            sessions_.shutdown_sessions();
            start_all(when);
            for (std::size_t i = 0; i < both.size(); ++i) {
                const std::string& own = first[i];
                const std::string& others = first[1 - i];
                EXPECT_TRUE(eventually(
                    [&] {
                        answer_queries();
                        return screen_of(both[i].id).find(own) != std::string::npos;
                    },
                    std::chrono::seconds(60)))
                    << when << "\n"
                    << screen_of(both[i].id);
                EXPECT_EQ(screen_of(both[i].id).find(others), std::string::npos) << when << "\n"
                                                                                 << screen_of(both[i].id);
                EXPECT_EQ(agent_folder(both[i].id), fs::canonical(both[i].folder)) << when;
            }
            for (const auto& thread : both) send(thread, "again after restart " + std::to_string(round));
        }
        sessions_.shutdown_sessions();
    }

    std::string project_;
    fs::path repository_;
    std::vector<Thread> threads_made_;
    std::map<std::string, std::string> outputs_;
    std::size_t events_read_ = 0;
    // What a CLI without a start-up screen shows once it takes input.
    std::string profile_prompt_;

    // Starts the thread's session and waits for its gate to decide, answering meanwhile what the CLI
    // asks of its terminal as the thread's view does (some CLIs wait for those answers before they
    // draw anything more).
    sessions::GateOutcome start_and_decide() {
        start_thread(id_);
        if (!sessions_.exists(id_)) return sessions::GateHeld{{"no session"}};
        auto gate = sessions_.gate(id_);
        EXPECT_TRUE(gate && *gate) << "the profile declares a start-up screen, so the session has a gate";
        if (!gate || !*gate) return sessions::GateHeld{{"no gate"}};
        auto decided = std::async(std::launch::async,
                                  [gate = *gate] { return gate->request(DeliveryKind::thread_prompt); });
        while (decided.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) answer_queries();
        return decided.get();
    }

    // Each terminal query in the output so far that has not been answered yet gets the answer an
    // xterm gives; with `background` false the background-colour query stays unanswered, as a
    // terminal that does not know it leaves it.
    void answer_queries(bool background = true) {
        static const std::vector<std::pair<std::string, std::string>> answers = {
            {"\x1b[6n", "\x1b[1;1R"},
            {"\x1b[c", "\x1b[?1;2c"},
            {"\x1b]10;?", "\x1b]10;rgb:e5e5/e5e5/e5e5\x1b\\"},
            {"\x1b]11;?", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
        };
        std::vector<std::string> ids{id_};
        for (const auto& thread : threads_made_)
            if (thread.id != id_) ids.push_back(thread.id);
        for (const auto& id : ids) {
            const std::string& out = thread_output(id);
            auto& answered = answered_[id];
            answered.resize(answers.size());
            for (std::size_t i = 0; i < answers.size(); ++i) {
                if (!background && answers[i].first == "\x1b]11;?") continue;
                std::size_t count = 0;
                for (auto at = out.find(answers[i].first); at != std::string::npos;
                     at = out.find(answers[i].first, at + 1))
                    ++count;
                for (; answered[i] < count; ++answered[i])
                    ignore_failure(
                        sessions::session_write(ctx_, id, answers[i].second, std::nullopt, std::nullopt),
                        "an agent that has ended takes no more answers; the test reads its screen");
            }
        }
    }

    // The global registration's steps applied with the built server, as the MCP switch does.
    void register_mcp(const AgentProfile& profile) {
        ASSERT_TRUE(profile.mcp_global);
        for (const auto& step : fill_mcp_server_in_steps(profile.mcp_global->steps, mcp_server().string())) {
            const auto target = setup_target_path(home(), step.path);
            ASSERT_TRUE(target) << step.path;
            ASSERT_TRUE(apply_setup_step(step, *target));
        }
    }

    // The profile's waiting set-up applied to the home folder, as its repair does: every step holds
    // and the verify command passes.
    void apply_waiting_setup(const AgentProfile& profile) {
        const auto repaired = repair_waiting_setup(profile, home());
        ASSERT_TRUE(repaired) << repaired.error().message();
        EXPECT_TRUE(repaired->status.profile_ready);
        EXPECT_EQ(repaired->status.verified, VerifyOutcome::yes);
        for (const auto& step : repaired->status.steps) EXPECT_TRUE(step.satisfied) << step.describe;
    }

    // Whether the CLI's screen shows `text` within a minute, its terminal queries answered meanwhile.
    bool shows(std::string_view text) {
        return eventually(
            [&] {
                answer_queries();
                return screen().find(text) != std::string::npos;
            },
            std::chrono::seconds(60));
    }

    // Presses `keys` until `taken` holds: keys that come while a CLI still sets up its input are
    // dropped, and a user presses a key again when nothing happens.
    bool press_until(std::string_view keys, const std::function<bool()>& taken) {
        for (int tries = 0; tries < 5; ++tries) {
            EXPECT_TRUE(sessions::session_write(ctx_, id_, std::string(keys), std::nullopt, std::nullopt));
            if (eventually(
                    [&] {
                        answer_queries();
                        return taken();
                    },
                    std::chrono::seconds(10)))
                return true;
        }
        return false;
    }

    // Types `text` key by key, each seen after `prompt` on the screen before the next (CLIs take
    // quick keys and an Enter after them for a paste), then presses Enter until `sent` holds (an
    // Enter again on the emptied input line sends nothing).
    void type_and_send(std::string_view text, std::string_view prompt, const std::function<bool()>& sent) {
        std::string typed(prompt);
        for (const char key : text) {
            typed += key;
            ASSERT_TRUE(press_until(std::string(1, key), [&] {
                return screen().find(typed) != std::string::npos;
            })) << screen();
        }
        EXPECT_TRUE(press_until("\r", sent)) << screen();
    }

    bool marked(std::string_view on) {
        const std::string off = on == "waiting" ? "working" : "waiting";
        return fs::exists(folder_ / ".agent" / on) && !fs::exists(folder_ / ".agent" / off);
    }

    // The CLI's screen as its output so far draws it, for the failure messages.
    std::string screen() {
        platform::ScreenModel model(40, 120);
        model.feed(output());
        return joined(model.lines());
    }

    // A CI machine's variables (CI, CONTINUOUS_INTEGRATION, CI_*) make Ink-drawn CLIs such as Gemini
    // draw only their last frame, when they end; a user's terminal has none of them.
    void clear_ci_variables() {
        std::vector<std::string> names;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            const std::string name(text.substr(0, text.find('=')));
            if (name == "CI" || name == "CONTINUOUS_INTEGRATION" || name.starts_with("CI_"))
                names.push_back(name);
        }
        for (auto& name : names) ci_.push_back(std::make_unique<ScopedEnv>(std::move(name), std::nullopt));
    }

    // The thread and its session's folder (a plain folder until a thread is installed).
    std::string id_{sessions::testing::kThreadId};
    fs::path folder_ = folder();
    projects::ProjectRegistry projects_;
    ScopedEnv clis_path_;
    ScopedEnv term_;
    std::vector<std::unique_ptr<ScopedEnv>> ci_;
    // Per thread, how many of each terminal query its session's output asked have been answered.
    std::map<std::string, std::vector<std::size_t>> answered_;
};

// ---- Claude Code ----

class ClaudeTest : public ShippedAgentTest {
protected:
    ClaudeTest() : key_("ANTHROPIC_API_KEY", "sk-ant-api03-offline-key-0123456789ab") {
        // After its first run: onboarding done and this key accepted (the CLI keeps its last 20
        // characters).
        write_file(home() / ".claude.json",
                   R"({"hasCompletedOnboarding": true, "lastOnboardingVersion": "2.1.358",)"
                   R"( "customApiKeyResponses": {"approved": ["ine-key-0123456789ab"], "rejected": []}})");
    }
    ScopedEnv key_;
};

TEST_F(ClaudeTest, TheWaitingSetupAppliesKeepsTheUsersHooksAndVerifies) {
    const std::string users_hook =
        R"({"matcher": "", "hooks": [{"type": "command", "command": "say done"}]})";
    write_file(home() / ".claude" / "settings.json",
               R"({"model": "opus", "hooks": {"Stop": [)" + users_hook + "]}}");
    const AgentProfile profile = shipped("claude");
    EXPECT_EQ(check_waiting_setup(profile, home()).verified, VerifyOutcome::no);

    const auto repaired = repair_waiting_setup(profile, home());
    ASSERT_TRUE(repaired) << repaired.error().message();
    EXPECT_TRUE(repaired->status.profile_ready);
    EXPECT_EQ(repaired->status.verified, VerifyOutcome::yes);
    for (const auto& step : repaired->status.steps) EXPECT_TRUE(step.satisfied) << step.describe;
    const auto settings = nlohmann::json::parse(read_file(home() / ".claude" / "settings.json"));
    EXPECT_EQ(settings["model"], "opus");
    ASSERT_EQ(settings["hooks"]["Stop"].size(), 2u);
    EXPECT_EQ(settings["hooks"]["Stop"][0], nlohmann::json::parse(users_hook));

    // Applied again, it changes nothing.
    const std::string once = read_file(home() / ".claude" / "settings.json");
    ASSERT_TRUE(repair_waiting_setup(profile, home()));
    EXPECT_EQ(read_file(home() / ".claude" / "settings.json"), once);
}

// In the program's own layout the thread's worktree lies inside the repository, and the CLI's trust
// question ("Trust this repository?") names only the repository's main checkout, never the session's
// folder: the profile does not ask for a folder on the screen, and the gate answers it in a project
// the user trusts.
TEST_F(ClaudeTest, AThreadAnswersTheTrustQuestionReachesThePromptAndMarksItselfWaiting) {
    const AgentProfile profile = install("claude");
    ASSERT_TRUE(repair_waiting_setup(profile, home()));
    const auto outcome = start_and_decide();
    EXPECT_EQ(held_text(outcome), "open") << screen();
    // The CLI's own session-start hook, from the waiting set-up, wrote the mark in the thread's folder.
    EXPECT_TRUE(eventually([&] { return fs::exists(folder_ / ".agent" / "waiting"); })) << output();
    EXPECT_FALSE(fs::exists(folder_ / ".agent" / "working"));
    // The trust answer is the CLI's own record now, made for the repository's main checkout, the
    // one folder its question names here: the worktree lies inside it.
    const auto state = nlohmann::json::parse(read_file(home() / ".claude.json"));
    const std::string repository = (root() / "work" / "shop").string();
    ASSERT_TRUE(state["projects"].contains(repository)) << state.dump(2);
    EXPECT_EQ(state["projects"][repository]["hasTrustDialogAccepted"], true) << state.dump(2);
    EXPECT_FALSE(state["projects"].contains(folder_.string())) << state.dump(2);
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

// On a repository the project names as external the worktree lies outside the repository's main
// checkout: the CLI asks whether to trust the repository ("Trust this repository?", "Yes, I trust
// this repository"), naming the main checkout and the worktree it was opened from, and the gate
// answers it as in the program's own layout.
TEST_F(ClaudeTest, OnAnExternalRepositoryAThreadAnswersTheRepositoryTrustQuestionAndReachesThePrompt) {
    const AgentProfile profile = install("claude", Layout::external);
    ASSERT_TRUE(repair_waiting_setup(profile, home()));
    const auto outcome = start_and_decide();
    EXPECT_EQ(held_text(outcome), "open") << screen();
    EXPECT_TRUE(eventually([&] { return marked("waiting"); }, std::chrono::seconds(60))) << screen();
    EXPECT_EQ(screen().find("Trust this"), std::string::npos) << screen();
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

TEST_F(ClaudeTest, ItsMcpListSeesTarnwickMcpConnected) {
    // With a key and no network the CLI waits for the vendor's service before it exits.
    const ScopedEnv no_key("ANTHROPIC_API_KEY", std::nullopt);
    const AgentProfile profile = shipped("claude");
    register_mcp(profile);
    EXPECT_EQ(run_waiting_verify(profile.mcp_global->verify), VerifyOutcome::yes);
    // The CLI checks servers only in a folder it trusts, as the thread's folder is once its trust
    // question was answered.
    auto state = nlohmann::json::parse(read_file(home() / ".claude.json"));
    state["projects"][folder_.string()]["hasTrustDialogAccepted"] = true;
    write_file(home() / ".claude.json", state.dump(2));
    EXPECT_EQ(run_waiting_verify(WaitingVerify{"sh",
                                               {"-c", "cd '" + folder_.string() + "' && claude mcp list"},
                                               mcp_server().string() + " - ✔ Connected"}),
              VerifyOutcome::yes);
}

// How often the tests restart the program with two resumed threads of one CLI.
constexpr int kRestarts = 3;

// The CLI keeps each folder's conversations apart, and `--continue` takes the folder's latest one.
// A resumed session shows its conversation above the prompt, the earlier prompts each on a row that
// starts with the same ❯ its menus point with: the gate opens on the framed prompt below them.
TEST_F(ClaudeTest, TwoThreadsOfOneRepositoryEachResumeTheirOwnConversationAtEveryRestart) {
    expect_each_thread_resumes_its_own("claude", kRestarts, [&](const Thread&, std::string_view text) {
        return kept_below(home() / ".claude" / "projects", text);
    });
}

// ---- Codex ----

class CodexTest : public ShippedAgentTest {
protected:
    // After `codex login --with-api-key`.
    CodexTest() {
        write_file(home() / ".codex" / "auth.json",
                   R"({"auth_mode": "apikey", "OPENAI_API_KEY": "sk-offline-key-0123456789ab"})");
    }
    // The thread's folder and its repository trusted before, as the CLI records it.
    void trust_in_codex() {
        std::string config;
        for (const fs::path& folder : {folder_, root() / "work" / "shop"})
            config += "[projects.\"" + folder.string() + "\"]\ntrust_level = \"trusted\"\n";
        write_file(home() / ".codex" / "config.toml", config);
    }
};

// The CLI draws its composer, "› Ask Codex to do anything", between two rules only when the terminal
// leaves its background-colour query unanswered; a thread's view answers it as xterm does, and the
// CLI then draws the rows above and below the composer as blank rows of background colour, which no
// one-character ready frame marks. So its gate never sees it ready: in a folder the CLI trusts it is
// seen reaching its prompt on the screen itself, once it has loaded (while loading it draws the
// composer without its model line), and the gate, finding no trust question, asks nothing.
TEST_F(CodexTest, AThreadReachesThePrompt) {
    install("codex");
    trust_in_codex();
    auto started = sessions::session_start(ctx_, id_, std::nullopt, sessions::SizeArg{120, 40});
    ASSERT_TRUE(started) << started.error().message();
    const std::string settled = "default · " + folder_.string();
    EXPECT_TRUE(eventually(
        [&] {
            answer_queries();
            const std::string now = screen();
            return now.find("› Ask Codex to do anything") != std::string::npos &&
                   now.find(settled) != std::string::npos;
        },
        std::chrono::seconds(60)))
        << screen();
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

// Why its gate cannot open: a ready mark for the composer ("›" between rules of "─") sees it only
// while the terminal leaves the background-colour query unanswered; answered, as the thread's view
// answers it, the rows around the composer are blank and its "›" line reads as a menu.
TEST_F(CodexTest, ItsComposerIsFramedByRulesOnlyWhileTheTerminalLeavesItsBackgroundColourUnanswered) {
    install("codex");
    trust_in_codex();
    const StartupScreen composer{std::nullopt, "›", ReadyMark{"›", "─"}, std::nullopt, std::nullopt};
    const struct {
        bool background;
        sessions::ScreenClass::Kind seen;
    } cases[] = {{false, sessions::ScreenClass::ready}, {true, sessions::ScreenClass::dialog}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background ? "background colour answered" : "background colour unanswered");
        const std::size_t from = output().size();
        const auto drawn = [&] {
            platform::ScreenModel model(40, 120);
            model.feed(output().substr(from));
            return model.lines();
        };
        const auto loaded = [&] {
            const std::string now = joined(drawn());
            return now.find("› Ask Codex to do anything") != std::string::npos &&
                   now.find("default · " + folder_.string()) != std::string::npos;
        };
        ASSERT_TRUE(sessions::session_start(ctx_, id_, std::nullopt, sessions::SizeArg{120, 40}));
        // The CLI waits a fifth of a second for the answer, so queries are answered at once here and
        // the screen is read only now and then.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int look = 0; std::chrono::steady_clock::now() < deadline; ++look) {
            answer_queries(c.background);
            if (look % 25 == 0 && loaded()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(loaded()) << joined(drawn());
        EXPECT_EQ(sessions::classify_screen(drawn(), composer, {}, false, true).kind, c.seen)
            << joined(drawn());
        ASSERT_TRUE(sessions::session_kill(ctx_, id_));
        ASSERT_TRUE(eventually([&] { return !sessions_.exists(id_); }));
    }
}

// The trust question the profile's texts are matched against, as the CLI asks it with no gate to
// answer it: in a folder it does not know yet, a numbered menu naming the folder, with the pointer
// "› 1." on the accept option.
TEST_F(CodexTest, InAFreshFolderItAsksItsTrustQuestion) {
    const AgentProfile profile = install("codex");
    ASSERT_TRUE(profile.startup_screen && profile.startup_screen->trust);
    auto ungated = nlohmann::json::parse(read_file(quorrel_home() / "agents" / "codex.json"));
    ungated.erase("startupScreen");
    write_file(quorrel_home() / "agents" / "codex.json", ungated.dump(2));
    auto started = sessions::session_start(ctx_, id_, std::nullopt, sessions::SizeArg{120, 40});
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_FALSE(*sessions_.gate(id_));
    const auto& trust = *profile.startup_screen->trust;
    ASSERT_TRUE(shows(profile.startup_screen->pointer + " " + trust.accept)) << screen();
    const std::string asked = screen();
    EXPECT_NE(asked.find(trust.question), std::string::npos) << asked;
    EXPECT_NE(asked.find(folder_.string()), std::string::npos) << asked;
    EXPECT_NE(asked.find("2. " + trust.reject), std::string::npos) << asked;
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

// In a folder the CLI has never seen, in the program's own layout and on a repository the project
// names as external, it asks "Trust this folder?" with a numbered menu, "› 1. Trust and continue"
// selected, naming the folder: the gate answers it, and the CLI records the trust for the repository's
// top. Its composer has no ready mark the gate can see while the terminal answers its
// background-colour query, as a thread's view does, so the gate keeps its deadline and ends
// "timeout": the thread's first prompt is held and shown so, never typed into a menu.
TEST_F(CodexTest, TheGateAnswersTheTrustQuestionAndHoldsTheFirstPrompt) {
    const struct {
        Layout layout;
        const char* project;
        const char* thread;
    } cases[] = {{Layout::own, "shop", "work"}, {Layout::external, "store", "task"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project);
        const std::size_t notices = events("session_delivery_held").size();
        install("codex", c.layout, c.project, c.thread);
        const auto outcome = start_and_decide();
        ASSERT_TRUE(outcome) << screen();
        EXPECT_EQ(outcome->reason, sessions::HoldReason::timeout) << held_text(outcome);
        EXPECT_TRUE(shows("› Ask Codex to do anything")) << screen();
        EXPECT_EQ(screen().find("Trust this folder?"), std::string::npos) << screen();
        const std::string config = read_file(home() / ".codex" / "config.toml");
        // Recorded for the repository's main checkout.
        const fs::path project = root() / "work" / c.project;
        const fs::path repository = c.layout == Layout::own ? project : project / "app";
        EXPECT_NE(config.find("[projects.\"" + repository.string() + "\"]\ntrust_level = \"trusted\""),
                  std::string::npos)
            << config;
        // The first prompt waited on the gate and is held, with the notice the page shows.
        const auto held = events("session_delivery_held");
        ASSERT_EQ(held.size(), notices + 1);
        const auto notice = nlohmann::json::parse(held.back().payload);
        EXPECT_EQ(notice["via"], "thread_prompt") << notice.dump();
        EXPECT_EQ(notice["cause"], "timeout") << notice.dump();
        const auto delivered = sessions::deliver_prompt(ctx_, id_, "hello", DeliveryKind::thread_prompt);
        ASSERT_FALSE(delivered);
        EXPECT_EQ(delivered.error().kind_name(), "deliveryHeld");
        EXPECT_EQ(screen().find("hello"), std::string::npos) << screen();
        ASSERT_TRUE(sessions::session_kill(ctx_, id_));
        ASSERT_TRUE(eventually([&] { return !sessions_.exists(id_); }));
        output_.clear();
        answered_.clear();
    }
}

TEST_F(CodexTest, ItsMcpRegistrationKeepsTheUsersConfigAndIsListed) {
    const std::string users = "# mine\nmodel = \"o4\"\n\n[mcp_servers.other]\ncommand = \"other-server\"\n";
    write_file(home() / ".codex" / "config.toml", users);
    const AgentProfile profile = shipped("codex");
    register_mcp(profile);
    const std::string config = read_file(home() / ".codex" / "config.toml");
    EXPECT_TRUE(config.starts_with(users)) << config;
    EXPECT_EQ(run_waiting_verify(profile.mcp_global->verify), VerifyOutcome::yes);
    EXPECT_EQ(run_waiting_verify(WaitingVerify{"codex", {"mcp", "list"}, mcp_server().string()}),
              VerifyOutcome::yes);
}

// The CLI runs hooks only once the user trusts them in its own review, and it starts its session, and
// with it the hooks, at the first prompt. The review records each trusted hook in config.toml under a
// key made of the hooks file's absolute path, the event and the hook's place among that event's
// groups ("<home>/.codex/hooks.json:stop:1:0" for ours behind the user's own Stop hook), with a hash
// of the hook: a key that names the user's home folder and counts the user's own hooks, which a
// set-up step, whose keys are written as declared, cannot record for them.
TEST_F(CodexTest, ItsWaitingSetupMarksTheThreadWorkingOnceItsHooksAreTrusted) {
    const std::string users =
        R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "say done"}]}]}})";
    write_file(home() / ".codex" / "hooks.json", users);
    const AgentProfile profile = install("codex");
    apply_waiting_setup(profile);
    const auto hooks = nlohmann::json::parse(read_file(home() / ".codex" / "hooks.json"));
    ASSERT_EQ(hooks["hooks"]["Stop"].size(), 2u);
    EXPECT_EQ(hooks["hooks"]["Stop"][0], nlohmann::json::parse(users)["hooks"]["Stop"][0]);

    trust_in_codex();
    auto started = sessions::session_start(ctx_, id_, std::nullopt, sessions::SizeArg{120, 40});
    ASSERT_TRUE(started) << started.error().message();
    // The user's answer to the CLI's review of the hooks it found: "2. Trust all and continue" chosen
    // and confirmed.
    ASSERT_TRUE(shows("Hooks need review")) << screen();
    ASSERT_TRUE(press_until("2", [&] {
        return screen().find("› 2. Trust all and continue") != std::string::npos;
    })) << screen();
    ASSERT_TRUE(press_until("\r", [&] { return screen().find("Hooks need review") == std::string::npos; }))
        << screen();
    ASSERT_TRUE(shows("Ask Codex to do anything")) << screen();
    const std::string hooks_file = (home() / ".codex" / "hooks.json").string();
    const auto recorded = [&] {
        const std::string config = read_file(home() / ".codex" / "config.toml");
        return std::ranges::all_of(
            std::vector<std::string>{"session_start:0:0", "user_prompt_submit:0:0", "stop:0:0", "stop:1:0"},
            [&](const std::string& key) {
                return config.find("[hooks.state.\"" + hooks_file + ":" + key +
                                   "\"]\ntrusted_hash = \"sha256:") != std::string::npos;
            });
    };
    EXPECT_TRUE(eventually(recorded)) << read_file(home() / ".codex" / "config.toml");
    type_and_send("hello", "› ", [&] { return marked("working"); });
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

// ---- GitHub Copilot CLI ----

// The token cannot be checked here: the CLI says so above its prompt and takes input all the same.
// With COLORTERM=truecolor, as a session's terminal sets it, the CLI frames its input row with a row of
// ▄ above and one of ▀ below, which no one-character ready frame marks; its profile clears COLORTERM so
// the CLI draws the ─ rules and ❯ prompt its ready mark names.
class CopilotTest : public ShippedAgentTest {
protected:
    CopilotTest() : token_("GH_TOKEN", "gho_offline0123456789") {}
    // Whether the CLI's own list of open sessions has one at work.
    bool copilot_working() {
        const fs::path open = home() / ".copilot" / "open-sessions-state.json";
        if (!fs::exists(open)) return false;
        const auto sessions = nlohmann::json::parse(read_file(open), nullptr, false);
        if (!sessions.is_object()) return true;
        return std::ranges::any_of(sessions.items(),
                                   [](const auto& entry) { return entry.value().value("working", false); });
    }
    ScopedEnv token_;
};

TEST_F(CopilotTest, AThreadAnswersTheTrustQuestionAndReachesThePrompt) {
    install("copilot");
    const auto outcome = start_and_decide();
    EXPECT_EQ(held_text(outcome), "open") << screen();
    EXPECT_EQ(screen().find("Do you trust the files in this folder?"), std::string::npos) << screen();
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

TEST_F(CopilotTest, OnAnExternalRepositoryAThreadAnswersTheTrustQuestionAndReachesThePrompt) {
    install("copilot", Layout::external);
    const auto outcome = start_and_decide();
    EXPECT_EQ(held_text(outcome), "open") << screen();
    EXPECT_EQ(screen().find("Do you trust the files in this folder?"), std::string::npos) << screen();
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

// Signed in to GitHub but with no network, the CLI runs no hook ("You must be logged in to send
// messages"); its own settings listing shows the hooks set up.
TEST_F(CopilotTest, ItsWaitingSetupKeepsTheUsersSettingsAndTheCliListsItsHooks) {
    write_file(home() / ".copilot" / "settings.json", R"({"theme": "dim", "beep": true})");
    const AgentProfile profile = shipped("copilot");
    EXPECT_EQ(check_waiting_setup(profile, home()).verified, VerifyOutcome::no);
    apply_waiting_setup(profile);
    const auto settings = nlohmann::json::parse(read_file(home() / ".copilot" / "settings.json"));
    EXPECT_EQ(settings["theme"], "dim");
    EXPECT_EQ(settings["beep"], true);
    EXPECT_EQ(run_waiting_verify(WaitingVerify{
                  "copilot", {"config", "--list"}, R"(hooks.agentStop=[{"type":"command","bash":)"}),
              VerifyOutcome::yes);
}

// The CLI's own offline mode with its local model provider down: the provider's port is held bound
// and not listening, so every request to it is refused. `port` is 0 when no port could be held.
struct OfflineCopilot {
    platform::UniqueFd provider{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::uint16_t port = held_port(provider);
    ScopedEnv offline{"COPILOT_OFFLINE", "true"};
    ScopedEnv base_url{"COPILOT_PROVIDER_BASE_URL", "http://127.0.0.1:" + std::to_string(port) + "/v1"};
    ScopedEnv model{"COPILOT_MODEL", "gpt-4o"};

    static std::uint16_t held_port(const platform::UniqueFd& fd) {
        if (!fd) return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
        socklen_t size = sizeof address;
        if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
        return ntohs(address.sin_port);
    }
};

// A user of the CLI's own offline mode, whose local model provider is down: the CLI needs no GitHub
// sign-in there, and its hooks from the waiting set-up run.
TEST_F(CopilotTest, OfflineWithItsLocalProviderDownItsWaitingSetupMarksTheThreadWorkingOnTheFirstPrompt) {
    const OfflineCopilot offline;
    ASSERT_NE(offline.port, 0);

    const AgentProfile profile = install("copilot");
    apply_waiting_setup(profile);
    const auto outcome = start_and_decide();
    ASSERT_EQ(held_text(outcome), "open") << screen();
    EXPECT_FALSE(fs::exists(folder_ / ".agent" / "working"));

    // The thread's first prompt, typed through the open gate, is the CLI's first prompt.
    auto delivered = std::async(std::launch::async, [&] {
        return sessions::deliver_prompt(ctx_, id_, "hello", DeliveryKind::thread_prompt);
    });
    EXPECT_TRUE(eventually(
        [&] {
            answer_queries();
            return marked("working");
        },
        std::chrono::seconds(60)))
        << screen();
    const auto result = delivered.get();
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

// The CLI asks its trust question again at each start (the gate answers "1. Yes", for the session
// only), and `--continue` takes the latest conversation of the folder it starts in. The program is
// restarted once the CLIs have given the prompts up (no provider answers). A CLI killed outright
// leaves its session's "in use" lock behind (`inuse.<pid>.lock`) and, started again soon after, asks
// whether to resume a session "in use by another CLI or application"; hung up first, as the
// program's exit ends it, it lets the lock go, and no restart asks that.
TEST_F(CopilotTest, TwoThreadsOfOneRepositoryEachResumeTheirOwnConversationAtEveryRestart) {
    const OfflineCopilot offline;
    ASSERT_NE(offline.port, 0);
    expect_each_thread_resumes_its_own(
        "copilot", kRestarts,
        [&](const Thread&, std::string_view text) {
            return kept_below(home() / ".copilot" / "session-state", text);
        },
        [&] { return !copilot_working(); }, "Session in use");
}

// ---- OpenCode ----

class OpencodeTest : public ShippedAgentTest {
protected:
    // How many times the session the plugin named in the thread's folder holds `text`, as the CLI's
    // own export shows it; none while the plugin has named no session.
    std::size_t recorded(std::string_view text) {
        const fs::path named = folder_ / ".agent" / "session-id";
        if (!fs::exists(named)) return 0;
        const fs::path exported = root() / "exported.json";
        const std::string command = "cd '" + folder_.string() + "' && timeout 60 opencode export '" +
                                    read_file(named) + "' > '" + exported.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) return 0;
        const std::string all = read_file(exported);
        std::size_t count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }
};

// It asks nothing about the folder. Its input box ("┃  Ask anything…" with an example that changes,
// empty in a resumed conversation) has a bar at its left, blank rows of background colour around its
// input row and, under its last row (the agent and model), one edge of half blocks `╹▀▀▀…`, whether or
// not the terminal says its background colour: the ready mark is that last row over its edge.
TEST_F(OpencodeTest, AThreadReachesThePrompt) {
    install("opencode");
    EXPECT_EQ(held_text(start_and_decide()), "open") << screen();
    EXPECT_NE(screen().find("Ask anything"), std::string::npos) << screen();
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

TEST_F(OpencodeTest, OnAnExternalRepositoryAThreadReachesThePromptAskingNothing) {
    install("opencode", Layout::external);
    EXPECT_EQ(held_text(start_and_decide()), "open") << screen();
    EXPECT_NE(screen().find("Ask anything"), std::string::npos) << screen();
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

// A message sent while the CLI starts, before it has drawn its input box (keys typed then are lost),
// is held and nothing is typed; once the box is up the gate opens, and the same message sent then is
// submitted, once: the CLI's session records it.
TEST_F(OpencodeTest, AMessageSentWhileItStartsIsHeldAndSubmittedOnceItsPromptIsUp) {
    const AgentProfile profile = install("opencode");
    apply_waiting_setup(profile);
    start_thread(id_);
    auto gate = sessions_.gate(id_);
    ASSERT_TRUE(gate && *gate);
    const std::string text = "the words sent while it starts";
    const auto send = [&] {
        auto sent = std::async(std::launch::async, [&] {
            return sessions::send_input(
                ctx_, id_, sessions::SendRequest{.bytes = app::as_paste(text), .keep_when_held = true});
        });
        while (sent.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) answer_queries();
        return sent.get();
    };
    // About 1 s in, OpenCode has set its terminal up and has not drawn its box yet.
    ASSERT_TRUE(eventually([&] { return !thread_output(id_).empty(); }, std::chrono::seconds(60)));
    ASSERT_EQ((*gate)->state().phase, sessions::GateState::Phase::pending) << screen();
    const auto early = send();
    ASSERT_TRUE(early) << early.error().message();
    EXPECT_EQ(early->outcome, sessions::SendAnswer::Outcome::held);
    EXPECT_EQ(early->cause, sessions::HeldCause::starting);

    auto decided =
        std::async(std::launch::async, [gate = *gate] { return gate->request(DeliveryKind::thread_prompt); });
    while (decided.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) answer_queries();
    ASSERT_EQ(held_text(decided.get()), "open") << screen();
    EXPECT_NE(screen().find("Ask anything"), std::string::npos) << screen();
    EXPECT_EQ(screen().find(text), std::string::npos) << "nothing was typed while it started\n" << screen();

    const auto later = send();
    ASSERT_TRUE(later) << later.error().message();
    EXPECT_EQ(later->outcome, sessions::SendAnswer::Outcome::submitted) << screen();
    EXPECT_TRUE(eventually(
        [&] {
            answer_queries();
            return recorded(text) > 0;
        },
        std::chrono::seconds(60)))
        << screen();
    EXPECT_EQ(recorded(text), 1u);
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

TEST_F(OpencodeTest, ItsMcpListSeesTarnwickMcpConnected) {
    write_file(home() / ".config" / "opencode" / "opencode.json",
               R"({"theme": "system", "mcp": {"other": {"type": "local", "command": ["other-server"]}}})");
    const AgentProfile profile = shipped("opencode");
    register_mcp(profile);
    const auto config = nlohmann::json::parse(read_file(home() / ".config" / "opencode" / "opencode.json"));
    EXPECT_EQ(config["theme"], "system");
    EXPECT_EQ(config["mcp"]["other"]["command"][0], "other-server");
    EXPECT_EQ(run_waiting_verify(profile.mcp_global->verify), VerifyOutcome::yes);
    EXPECT_EQ(run_waiting_verify(WaitingVerify{"opencode", {"mcp", "list"}, mcp_server().string()}),
              VerifyOutcome::yes);
}

TEST_F(OpencodeTest, ItsWaitingSetupMarksTheThreadWaitingAndThenWorkingOnAPrompt) {
    const AgentProfile profile = install("opencode");
    apply_waiting_setup(profile);
    auto started = sessions::session_start(ctx_, id_, std::nullopt, sessions::SizeArg{120, 40});
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_TRUE(eventually(
        [&] {
            answer_queries();
            return marked("waiting") && screen().find("Ask anything") != std::string::npos;
        },
        std::chrono::seconds(60)))
        << screen();
    type_and_send("hello", "", [&] { return marked("working"); });
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

// The CLI's `--continue` takes the latest conversation of the repository, whichever worktree it was
// in, and goes on working in that worktree: the profile resumes the session its plugin named in the
// thread's own folder instead.
TEST_F(OpencodeTest, TwoThreadsOfOneRepositoryEachResumeTheirOwnConversation) {
    // A user's CLI has made its database at its first run; two first runs at once in a new home
    // race to make its tables and one ends ("Failed query: CREATE TABLE ...").
    ASSERT_EQ(std::system("timeout 60 opencode session list > /dev/null 2>&1"), 0);
    // The plugin names the session once the CLI has made it; the CLI's own export shows when it
    // holds the prompt.
    expect_each_thread_resumes_its_own("opencode", 1, [&](const Thread& thread, std::string_view text) {
        const fs::path named = thread.folder / ".agent" / "session-id";
        if (!fs::exists(named)) return false;
        const fs::path exported = root() / "exported.json";
        const std::string command = "cd '" + thread.folder.string() + "' && timeout 60 opencode export '" +
                                    read_file(named) + "' > '" + exported.string() + "' 2>/dev/null";
        return std::system(command.c_str()) == 0 && read_file(exported).find(text) != std::string::npos;
    });
}

// The plugin's own handling of OpenCode's events, run by node as OpenCode runs it: the thread's
// session is named once it is made, a subagent's session never, and a session the user goes on in
// (picked from OpenCode's list) is named in its place. Outside a thread it names nothing.
TEST_F(OpencodeTest, ItsPluginNamesTheThreadsOwnSessionAndNoSubagentsOne) {
    const AgentProfile profile = shipped("opencode");
    ASSERT_TRUE(profile.waiting_setup);
    ASSERT_EQ(profile.session_id_file, ".agent/session-id");
    write_file(root() / "plugin.mjs", profile.waiting_setup->steps.at(0).content);
    const fs::path named = folder_ / ".agent" / "session-id";
    // Each step's events, then what the session-id file holds after them.
    const struct {
        const char* events;
        const char* holds;
    } steps[] = {
        {R"([{"type": "session.created", "properties": {"info": {"id": "ses_main"}}}])", "ses_main"},
        {R"([{"type": "session.created", "properties": {"info": {"id": "ses_sub", "parentID": "ses_main"}}},
             {"type": "message.updated", "properties": {"info": {"role": "user", "sessionID": "ses_sub"}}},
             {"type": "message.updated", "properties": {"info": {"role": "assistant", "sessionID": "ses_x"}}}])",
         "ses_main"},
        {R"([{"type": "message.updated", "properties": {"info": {"role": "user", "sessionID": "ses_older"}}}])",
         "ses_older"},
    };
    const auto run = [&](const std::string& events, bool in_thread) {
        write_file(root() / "events.json", events);
        write_file(root() / "drive.mjs",
                   "import { readFileSync } from 'node:fs';\n"
                   "import { TarnwickMarks } from './plugin.mjs';\n"
                   "const hooks = await TarnwickMarks({ directory: process.argv[2] });\n"
                   "for (const event of JSON.parse(readFileSync(process.argv[3], 'utf8')))\n"
                   "  await hooks.event({ event });\n");
        const std::string command =
            std::string(in_thread ? "TARNWICK_THREAD=t " : "env -u TARNWICK_THREAD ") + "node '" +
            (root() / "drive.mjs").string() + "' '" + folder_.string() + "' '" +
            (root() / "events.json").string() + "'";
        return std::system(command.c_str());
    };
    ASSERT_EQ(run(steps[0].events, false), 0);
    EXPECT_FALSE(fs::exists(named));
    for (const auto& step : steps) {
        ASSERT_EQ(run(step.events, true), 0) << step.events;
        EXPECT_EQ(read_file(named), step.holds) << step.events;
        EXPECT_EQ(read_session_id(profile, folder_), step.holds) << "the program reads what the plugin wrote";
    }
}

// ---- Gemini CLI ----

class GeminiTest : public ShippedAgentTest {
protected:
    // The message stands in the conversation ("> hello") and the input line below it is empty, its
    // placeholder shown again.
    bool submitted(std::string_view message) {
        platform::ScreenModel model(40, 120);
        model.feed(output());
        const auto rows = model.lines();
        const auto trimmed = [](const std::string& row) {
            const auto first = row.find_first_not_of(' ');
            if (first == std::string::npos) return std::string();
            return row.substr(first, row.find_last_not_of(' ') - first + 1);
        };
        const auto sent = std::ranges::find_if(
            rows, [&](const std::string& row) { return trimmed(row) == "> " + std::string(message); });
        return sent != rows.end() && std::any_of(sent, rows.end(), [&](const std::string& row) {
                   const std::string line = trimmed(row);
                   return line.starts_with(">") && trimmed(line.substr(1)).starts_with("Type your message");
               });
    }
    // Every process of the terminal's process group is stopped; one that ended is left for its stopped
    // parent to reap and counts as stopped.
    static bool group_stopped(pid_t group) {
        bool any = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
            const std::string stat = read_file(entry.path() / "stat");
            const auto end = stat.rfind(") ");
            if (end == std::string::npos) continue;
            std::istringstream fields(stat.substr(end + 2));
            std::string state, parent, pgrp;
            fields >> state >> parent >> pgrp;
            if (pgrp != std::to_string(group)) continue;
            any = true;
            if (state != "T" && state != "Z") return false;
        }
        return any;
    }

    // After its first run: the API key chosen as the way to sign in.
    GeminiTest() : key_("GEMINI_API_KEY", "offline-key-0123456789") {
        write_file(home() / ".gemini" / "settings.json",
                   R"({"security": {"auth": {"selectedType": "gemini-api-key"}}})");
    }
    ScopedEnv key_;
};

// A new user, with nothing of the waiting set-up in the CLI's settings: the profile has the CLI
// draw without colours, and so its input line between two rules of ─ rather than between rows of ▄
// and ▀. The gate answers the trust question, the CLI restarts into its prompt, the gate opens there,
// and the thread's first prompt is typed and submitted: it stands in the conversation and the input
// line is empty again. The user's settings are left as they were.
TEST_F(GeminiTest, ForANewUserTheFirstPromptIsDeliveredAndSubmitted) {
    const std::string settings = read_file(home() / ".gemini" / "settings.json");
    install("gemini");
    const auto outcome = start_and_decide();
    ASSERT_EQ(held_text(outcome), "open") << screen();
    const auto trusted = nlohmann::json::parse(read_file(home() / ".gemini" / "trustedFolders.json"));
    EXPECT_EQ(trusted[folder_.string()], "TRUST_FOLDER") << trusted.dump();
    auto delivered = std::async(std::launch::async, [&] {
        return sessions::deliver_prompt(ctx_, id_, "hello", DeliveryKind::thread_prompt);
    });
    EXPECT_TRUE(eventually(
        [&] {
            answer_queries();
            return submitted("hello");
        },
        std::chrono::seconds(60)))
        << screen();
    const auto result = delivered.get();
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    EXPECT_EQ(read_file(home() / ".gemini" / "settings.json"), settings);
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

// The CLI stops reading for two seconds (every process of its terminal stopped) while a prompt is
// sent: the Enter waits until it has read the paste, so the prompt is submitted and its input line
// is empty after it, not left holding the prompt with a line break.
TEST_F(GeminiTest, ACliThatStopsReadingWhileAPromptIsSentSubmitsIt) {
    install("gemini");
    ASSERT_EQ(held_text(start_and_decide()), "open") << screen();
    auto session = sessions_.find(id_);
    ASSERT_TRUE(session);
    const pid_t group = (*session)->pid();
    ASSERT_EQ(::kill(-group, SIGSTOP), 0);
    ASSERT_TRUE(eventually([&] { return group_stopped(group); })) << "the CLI's processes stopped";
    auto delivered = std::async(std::launch::async, [&] {
        return sessions::deliver_prompt(ctx_, id_, "hello", DeliveryKind::thread_prompt);
    });
    EXPECT_TRUE(eventually([&] {
        auto unread = sessions_.unread_input(id_);
        return unread && *unread > 0;
    })) << "the paste waits in the terminal's input";
    // Stopped for two seconds in all, longer than the pause before Enter: a timer of its own sends
    // the SIGCONT, and the test waits on the CLI's screen.
    ASSERT_EQ(std::system(("perl -e 'sleep 2; kill \"CONT\", -" + std::to_string(group) + "' &").c_str()), 0);
    EXPECT_TRUE(eventually(
        [&] {
            answer_queries();
            return submitted("hello");
        },
        std::chrono::seconds(60)))
        << screen();
    const auto result = delivered.get();
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

// With the waiting set-up, which has the CLI draw its prompt between two rules: the gate answers the
// trust question, the CLI redraws the answered question over "restarting", its new process draws its
// prompt below the old screen, and there the gate opens. The thread's first prompt, waiting on the
// gate, is typed into that prompt and the CLI's hook marks the thread working.
TEST_F(GeminiTest, AThreadAnswersTheTrustQuestionAndTheRestartedPromptTakesTheFirstPrompt) {
    const AgentProfile profile = install("gemini");
    apply_waiting_setup(profile);
    const auto outcome = start_and_decide();
    EXPECT_EQ(held_text(outcome), "open") << screen();
    EXPECT_NE(output().find("Gemini CLI is restarting to apply the trust changes"), std::string::npos)
        << screen();
    const auto trusted = nlohmann::json::parse(read_file(home() / ".gemini" / "trustedFolders.json"));
    EXPECT_EQ(trusted[folder_.string()], "TRUST_FOLDER") << trusted.dump();

    auto delivered = std::async(std::launch::async, [&] {
        return sessions::deliver_prompt(ctx_, id_, "hello", DeliveryKind::thread_prompt);
    });
    EXPECT_TRUE(eventually(
        [&] {
            answer_queries();
            return marked("working") || screen().find("> hello") != std::string::npos;
        },
        std::chrono::seconds(60)))
        << screen();
    const auto result = delivered.get();
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    // The Enter came only once the CLI had read the paste, so the prompt was submitted.
    EXPECT_TRUE(eventually([&] { return marked("working"); }, std::chrono::seconds(60))) << screen();
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

// With the waiting set-up the CLI draws its input line between two rules (it draws no background
// colours), so in a folder trusted before the gate opens on its prompt; its hooks mark the thread
// waiting at the session's start and working on a prompt.
TEST_F(GeminiTest, WithItsWaitingSetupAThreadInATrustedFolderOpensTheGateAndMarksItselfWaitingThenWorking) {
    const AgentProfile profile = install("gemini");
    apply_waiting_setup(profile);
    const auto settings = nlohmann::json::parse(read_file(home() / ".gemini" / "settings.json"));
    EXPECT_EQ(settings["security"]["auth"]["selectedType"], "gemini-api-key");
    write_file(home() / ".gemini" / "trustedFolders.json",
               nlohmann::json{{folder_.string(), "TRUST_FOLDER"}}.dump());
    const auto outcome = start_and_decide();
    EXPECT_EQ(held_text(outcome), "open") << screen();
    EXPECT_TRUE(eventually([&] { return marked("waiting"); }, std::chrono::seconds(60))) << screen();
    type_and_send("hello", "", [&] { return marked("working"); });
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

// On a repository the project names as external, a folder the CLI has never seen: the gate answers
// its trust question, the CLI restarts into its prompt and the gate opens there, no key pressed.
TEST_F(GeminiTest, OnAnExternalRepositoryAThreadAnswersTheTrustQuestionAndReachesThePrompt) {
    const AgentProfile profile = install("gemini", Layout::external);
    apply_waiting_setup(profile);
    const auto outcome = start_and_decide();
    EXPECT_EQ(held_text(outcome), "open") << screen();
    const auto trusted = nlohmann::json::parse(read_file(home() / ".gemini" / "trustedFolders.json"));
    EXPECT_EQ(trusted[folder_.string()], "TRUST_FOLDER") << trusted.dump();
    EXPECT_TRUE(eventually([&] { return marked("waiting"); }, std::chrono::seconds(60))) << screen();
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

// In a project the user has not trusted, the CLI's trust question is the user's to answer: the gate
// presses nothing, ends "dialog" on the question, and the CLI records no trust.
TEST_F(GeminiTest, InAProjectNotTrustedTheGateLeavesTheTrustQuestionToTheUser) {
    ctx_.folder_trusted = [](const fs::path&) { return false; };
    const AgentProfile profile = install("gemini");
    apply_waiting_setup(profile);
    const auto outcome = start_and_decide();
    ASSERT_TRUE(outcome) << screen();
    EXPECT_EQ(outcome->reason, sessions::HoldReason::dialog) << held_text(outcome);
    const std::string held = joined(outcome->lines);
    EXPECT_NE(held.find(profile.startup_screen->trust->question), std::string::npos) << held;
    EXPECT_NE(held.find(profile.startup_screen->trust->accept), std::string::npos) << held;
    EXPECT_NE(screen().find(profile.startup_screen->trust->question), std::string::npos) << screen();
    EXPECT_FALSE(fs::exists(home() / ".gemini" / "trustedFolders.json"));
    ASSERT_TRUE(sessions::session_kill(ctx_, id_));
}

TEST_F(GeminiTest, ItsMcpRegistrationKeepsTheUsersSettingsAndIsListed) {
    const AgentProfile profile = shipped("gemini");
    register_mcp(profile);
    const auto settings = nlohmann::json::parse(read_file(home() / ".gemini" / "settings.json"));
    EXPECT_EQ(settings["security"]["auth"]["selectedType"], "gemini-api-key");
    EXPECT_EQ(run_waiting_verify(profile.mcp_global->verify), VerifyOutcome::yes);
}

}  // namespace
}  // namespace tarnwick::profiles
