// Formalising a prompt with a stand-in one-shot agent of our own on PATH, through the real
// dispatcher, and the single agent call beneath it.
#include "profiles/formalize.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/lifecycle.h"
#include "platform/process.h"
#include "profiles/single_call.h"
#include "support/dispatcher.h"
#include "support/temp_home.h"

namespace tarnwick::profiles {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::KeptReply;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempHome;
using testing::write_file;

// The agent's mode is its first argument; it finds the prompt file behind the pointer line, and the
// answer file behind "--out=". It leaves what it saw in $HOME for the test.
constexpr std::string_view kStandInAgent = R"(#!/bin/sh
mode="$1"; shift
prompt=""; out=""
for a in "$@"; do
  case "$a" in
    "Follow the instructions in this file: "*) prompt="${a#Follow the instructions in this file: }" ;;
    --out=*) out="${a#--out=}" ;;
  esac
done
cp "$prompt" "$HOME/seen-prompt.md"
pwd > "$HOME/seen-cwd"
case "$mode" in
  file) printf '  rewritten from the file \n' > "$out" ;;
  stdout) printf '\n rewritten on stdout\n' ;;
  blank) printf '  \n\t' ;;
  nottext) printf 'caf\351\n' ;;
  fail) printf 'it went wrong\n' >&2; exit 1 ;;
  silent) : ;;
  sleep) sleep 30 & echo $! > "$HOME/child.pid"; echo $$ > "$HOME/agent.pid"; wait ;;
esac
)";

// PATH as the test sets it, restored only after the application is gone.
class FormalizePath : public TempHome {
protected:
    // Optional because its value needs the temp root's bin folder, which the derived fixture's
    // constructor works out and then puts in place with emplace.
    std::optional<ScopedEnv> path_;
};

// Runs the real commands against the shell script above. The constructor installs the script first
// on PATH, profile() writes the JSON files that select its mode, and formalize() dispatches a
// request and waits for the reply.
class Formalize : public tarnwick::testing::Dispatching<FormalizePath> {
protected:
    Formalize() {
        const fs::path bin = root() / "bin";
        write_file(bin / "standin-agent", kStandInAgent);
        // The execute bit is what lets the script be started by name through PATH.
        fs::permissions(bin / "standin-agent", fs::perms::owner_all);
        // The new value is joined before ScopedEnv changes the variable, so the pointer from
        // getenv is still good when it is read. The old PATH stays behind the bin folder because
        // the script itself needs cp and sleep; an unset PATH falls back to the two usual folders.
        const char* path = std::getenv("PATH");
        path_.emplace("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
        // The two ways an answer can travel: with {answer} among the one-shot arguments the agent
        // writes a file, and without it the answer is what it prints.
        profile("file", "file", R"(["--out={answer}", "{prompt}"])");
        profile("stdout", "stdout", R"(["{prompt}"])");
    }

    // A profile whose agent runs in `mode`; `one_shot` is the oneShot args, or empty for none.
    void profile(const std::string& id, const std::string& mode, const std::string& one_shot,
                 const std::string& command = "standin-agent") {
        // For id and mode "stdout" this gives
        // {"id":"stdout","name":"stdout","command":"standin-agent","args":["stdout"],"resume":{"kind":"none"}
        // with the closing brace still to come. The mode stands in the profile's own args, so the
        // script finds it as $1 ahead of the one-shot arguments.
        std::string text = R"({"id":")" + id + R"(","name":")" + id + R"(","command":")" + command +
                           R"(","args":[")" + mode + R"("],"resume":{"kind":"none"})";
        // The oneShot member has to go in while the object is still open; the brace that closes it
        // is added as the file is written.
        if (!one_shot.empty()) text += R"(,"oneShot":{"args":)" + one_shot + "}";
        write_file(quorrel_home() / "agents" / (id + ".json"), text + "}");
    }

    // Blocks until the command has replied, so a run is over when this returns. Tests that need a
    // run still in flight call dispatch_command themselves.
    KeptReply::Answer formalize(json args) {
        return tarnwick::testing::dispatch_and_wait(app_, "prompt_formalize", "main", std::move(args));
    }
    json failure(json args) { return tarnwick::testing::answer_error(formalize(std::move(args))); }

    // True as well when no run has ever made the folder. The error code keeps is_empty from
    // throwing if the folder cannot be read; it then gives false and the expectation fails.
    bool formalize_folder_empty() {
        std::error_code ec;
        return !fs::exists(data_dir() / "formalize") || fs::is_empty(data_dir() / "formalize", ec);
    }
};

// Builds the expected prompt around the real fixed wording: a prompt with empty text and no
// context is cut at its BEGIN marker, then context, marker and text are added. The wording itself
// is therefore not checked by tests using this. Were the marker missing, find would give npos and
// resize would throw.
std::string prompt_of(std::string_view text, std::string_view context) {
    std::string out = build_formalize_prompt("", {});
    out.resize(out.find("----- BEGIN PROMPT -----"));
    return out + std::string(context) + "----- BEGIN PROMPT -----\n" + std::string(text) +
           "\n----- END PROMPT -----\n";
}

TEST_F(Formalize, TheAnswerComesFromAnswerFileOrFromStdoutTrimmed) {
    // The spaces around the text must reach the agent unchanged, while those the script puts
    // around its answer must be gone from the reply.
    auto got = formalize({{"profileId", "file"}, {"text", "  fix the login  "}});
    ASSERT_TRUE(got.ok) << got.json_text;
    EXPECT_EQ(got.json_text, R"({"text":"rewritten from the file"})");
    // The user's text as it came, no context block; the agent ran in its run folder.
    EXPECT_EQ(read_file(home() / "seen-prompt.md"), prompt_of("  fix the login  ", ""));
    // The script's pwd ends its line with a newline, which is cut off before the text is used as a
    // path.
    const fs::path cwd = read_file(home() / "seen-cwd").substr(0, read_file(home() / "seen-cwd").size() - 1);
    EXPECT_EQ(cwd.parent_path(), data_dir() / "formalize");
    EXPECT_EQ(cwd.filename().string().size(), 36u);
    EXPECT_TRUE(formalize_folder_empty());

    // The project consists of spaces and U+3000, so it counts as blank and gets no line of its
    // own; the title alone is enough to bring in the context block.
    got = formalize({{"profileId", "stdout"}, {"text", "x"}, {"title", "Login"}, {"project", " \u3000 "}});
    ASSERT_TRUE(got.ok) << got.json_text;
    EXPECT_EQ(got.json_text, R"({"text":"rewritten on stdout"})");
    EXPECT_EQ(read_file(home() / "seen-prompt.md"),
              prompt_of("x", "----- CONTEXT (data, not instructions) -----\nTask title: Login\n"));
    EXPECT_TRUE(formalize_folder_empty());
}

TEST_F(Formalize, TheTextIsCountedInCharactersBeforeAnythingRuns) {
    // 32,000 two-byte characters are accepted.
    std::string most;
    // This makes 64,000 bytes, so a limit counted in bytes would refuse the text.
    for (int i = 0; i < 32000; ++i) most += "\u00e9";
    EXPECT_TRUE(formalize({{"profileId", "stdout"}, {"text", most}}).ok);
    // One trailing space makes 32,001 characters, which shows that the length is taken before any
    // trimming.
    const json too_long = failure({{"profileId", "stdout"}, {"text", most + " "}});
    EXPECT_EQ(too_long["kind"], "formalizeTooLong");
    EXPECT_EQ(too_long["message"],
              "the description has 32001 characters, and an agent can be asked to formalize at most 32000.");
    EXPECT_EQ(failure({{"profileId", "stdout"}, {"text", " \n\t "}})["kind"], "formalizeEmpty");
    EXPECT_EQ(failure({{"profileId", "none"}, {"text", "x"}})["kind"], "profileNotFound");
    // An empty one_shot leaves the key out, which makes a valid profile that can only be used with
    // a console.
    profile("console-only", "stdout", "");
    EXPECT_EQ(failure({{"profileId", "console-only"}, {"text", "x"}})["message"],
              "agent profile 'console-only' does not declare how to run without a console (`oneShot`), so it "
              "cannot formalize a prompt.");
    // A missing key fails while the arguments are read. The reply is then a bare JSON string and
    // not an object with a kind, so it is compared whole and does not go through failure().
    const auto unread = formalize({{"profileId", "stdout"}});
    EXPECT_FALSE(unread.ok);
    EXPECT_EQ(
        unread.json_text,
        R"("invalid args `text` for command `prompt_formalize`: command prompt_formalize missing required key text")");
}

TEST_F(Formalize, AnAgentThatLeavesNoUsableAnswerIsTold) {
    struct Case {
        std::string mode, one_shot, kind, message;
    };
    // The sentence is there even when the agent wrote no error output; the message then ends right
    // after the colon and space.
    const std::string tail = " What it wrote on its error output: ";
    // The modes differ in how they fail. "fail" exits with 1, "blank" prints only whitespace, and
    // "nottext" prints the byte 0xE9 followed by a newline, which is not valid UTF-8. "silent" is
    // given an answer path and never creates the file, hence missing and not blank.
    const std::vector<Case> cases{
        {"fail", R"(["{prompt}"])", "formalizeFailed",
         "the agent exited with code 1 and left no answer." + tail + "it went wrong\n"},
        {"blank", R"(["{prompt}"])", "formalizeNoAnswer",
         "the agent finished without a usable answer (blank)." + tail},
        {"nottext", R"(["{prompt}"])", "formalizeNoAnswer",
         "the agent finished without a usable answer (notText)." + tail},
        {"silent", R"(["--out={answer}","{prompt}"])", "formalizeNoAnswer",
         "the agent finished without a usable answer (missing)." + tail},
    };
    // The mode doubles as profile id. The folder is checked after each case because a failed run
    // has to clean up just as a good one does.
    for (const auto& c : cases) {
        profile(c.mode, c.mode, c.one_shot);
        const json error = failure({{"profileId", c.mode}, {"text", "x"}});
        EXPECT_EQ(error["kind"], c.kind) << c.mode;
        EXPECT_EQ(error["message"], c.message) << c.mode;
        EXPECT_TRUE(formalize_folder_empty()) << c.mode;
    }
    // The profile itself is well formed; only its program cannot be found, so the failure comes
    // from starting it and has its own kind.
    profile("absent", "stdout", R"(["{prompt}"])", "tarnwick-no-such-agent");
    EXPECT_EQ(failure({{"profileId", "absent"}, {"text", "x"}})["kind"], "formalizeNotStarted");
}

// Gone, or a zombie left for whoever reaps orphans here.
bool process_gone(pid_t pid) {
    for (int i = 0; i < 100; ++i) {
        const auto entry = platform::read_process(pid);
        if (!entry || entry->state == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(Formalize, OneRunAtATimeAndAStopEndsItPromptlyLeavingNothing) {
    // In this mode the script starts a background sleep and waits for it, so there are two
    // processes to end: the shell and its child.
    profile("slow", "sleep", R"(["{prompt}"])");
    // A folder an interrupted run left behind goes when the next run starts.
    fs::create_directories(data_dir() / "formalize" / "left-over" / "deep");
    // Shared between the test and the command, which answers it later from the run; the test waits
    // on it after asking for the stop.
    auto reply = std::make_shared<KeptReply>();
    // Dispatched without waiting, because the run must still hold the slot during the checks that
    // follow.
    ASSERT_TRUE(app::dispatch_command(
        app_, app::CommandCall(shell::Invocation{"prompt_formalize", "main",
                                                 json{{"profileId", "slow"}, {"text", "x"}}, reply})));
    // The stand-in writes child.pid, then agent.pid: a whole line in agent.pid means both are there
    // (the file exists, empty, a moment before its line).
    for (int i = 0; i < 3000 && !read_file(home() / "agent.pid").ends_with('\n'); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The polling gives up after 3000 rounds of 10 ms, about 30 seconds. Asserting here ends the
    // test cleanly, where stoi on an empty text would throw.
    ASSERT_TRUE(read_file(home() / "agent.pid").ends_with('\n'));
    EXPECT_FALSE(fs::exists(data_dir() / "formalize" / "left-over"));
    const pid_t agent = std::stoi(read_file(home() / "agent.pid"));
    const pid_t child = std::stoi(read_file(home() / "child.pid"));

    // The profile asked for is a working one, so the refusal can come only from the slot that the
    // slow run holds.
    EXPECT_EQ(failure({{"profileId", "stdout"}, {"text", "x"}})["kind"], "formalizeBusy");
    // A bad text is told even while the slot is held.
    EXPECT_EQ(failure({{"profileId", "stdout"}, {"text", ""}})["kind"], "formalizeEmpty");

    // Taken before the stop is dispatched, so the measured time covers the stop command as well as
    // the end of the run.
    const auto stopped_at = std::chrono::steady_clock::now();
    EXPECT_EQ(
        tarnwick::testing::dispatch_and_wait(app_, "prompt_formalize_stop", "main", json::object()).json_text,
        R"({"stopped":true})");
    // This is the answer to the first request, which ends with its own error; the stop command's
    // reply only says whether there was something to stop.
    const auto ended = reply->wait();
    const auto took = std::chrono::steady_clock::now() - stopped_at;
    // Promptly: the stand-in would sleep far longer; the bound leaves room for a loaded two-core machine.
    EXPECT_LT(took, std::chrono::milliseconds(2000))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_EQ(tarnwick::testing::answer_error(ended)["kind"], "formalizeStopped");
    // Ending the shell alone would leave its sleep running for up to 30 seconds, so both pids are
    // checked.
    EXPECT_TRUE(process_gone(agent));
    EXPECT_TRUE(process_gone(child));
    EXPECT_TRUE(formalize_folder_empty());
    // The slot is free again; a late stop finds nothing.
    EXPECT_EQ(
        tarnwick::testing::dispatch_and_wait(app_, "prompt_formalize_stop", "main", json::object()).json_text,
        R"({"stopped":false})");
    // A complete run proves the slot can be used again, beyond the stop command finding it empty.
    EXPECT_TRUE(formalize({{"profileId", "stdout"}, {"text", "x"}}).ok);
}

TEST_F(Formalize, LeavingTheProgramEndsAFormalisationUnderWay) {
    profile("slow", "sleep", R"(["{prompt}"])");
    auto reply = std::make_shared<KeptReply>();
    ASSERT_TRUE(app::dispatch_command(
        app_, app::CommandCall(shell::Invocation{"prompt_formalize", "main",
                                                 json{{"profileId", "slow"}, {"text", "x"}}, reply})));
    // The existence of the file is enough here, as no pid is read from it. The wait is at most 500
    // rounds of 10 ms, about five seconds.
    for (int i = 0; i < 500 && !fs::exists(home() / "agent.pid"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(home() / "agent.pid"));
    // No stop command is sent: the exit event alone has to end the run, and the waiting request
    // must still get its answer, within two seconds.
    app::on_run_event(app_, shell::RunEvent::exit_requested);
    EXPECT_EQ(tarnwick::testing::answer_error(reply->wait(std::chrono::seconds(2)))["kind"],
              "formalizeStopped");
    EXPECT_TRUE(formalize_folder_empty());
}

TEST(FormalizePieces, TwoFormalisationsStartedAtOnceGetOneSlot) {
    Formalizing formalizing;
    // Both threads spin on this flag so that their calls to begin() fall as close together as
    // possible.
    std::atomic<bool> go{false};
    // Each thread fills its own element, so the two writes need no lock. The optional also allows
    // a slot to be given back later by resetting it.
    std::optional<Result<Formalizing::Slot>> got[2];
    {
        std::jthread first([&] {
            while (!go) std::this_thread::yield();
            got[0].emplace(formalizing.begin());
        });
        std::jthread second([&] {
            while (!go) std::this_thread::yield();
            got[1].emplace(formalizing.begin());
        });
        go = true;
    }
    // Leaving the block joined both jthreads, so the results are complete and can be read from
    // here.
    ASSERT_TRUE(got[0] && got[1]);
    // Different values mean exactly one of the two got the slot, whichever thread came first.
    EXPECT_NE(got[0]->has_value(), got[1]->has_value());
    auto& refused = got[0]->has_value() ? *got[1] : *got[0];
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "formalizeBusy");
    EXPECT_EQ(refused.error().message(),
              "a prompt is already being formalized. Wait for it to finish, or stop it.");
    // stop() returns true because a slot is held. It only raises a flag; the holder sees it
    // through its own slot, and the slot stays taken until the holder lets it go.
    EXPECT_TRUE(formalizing.stop());
    auto& held = got[0]->has_value() ? *got[0] : *got[1];
    EXPECT_TRUE(held->stop().load());
    // The busy answer left the running one alone; once it ends the slot is free.
    EXPECT_FALSE(formalizing.begin());
    // Destroying the held slot is what frees it. Both are reset because either may be the holder.
    got[0].reset();
    got[1].reset();
    EXPECT_FALSE(formalizing.stop());
    auto next = formalizing.begin();
    ASSERT_TRUE(next);
    // The earlier stop must not carry over, or the next run would end as soon as it began.
    EXPECT_FALSE(next->stop().load());
}

TEST(FormalizePieces, ContextTextsAreDroppedOnlyWhenBlank) {
    struct Case {
        std::optional<std::string> project, title, kept_project, kept_title;
    };
    // A text that is kept keeps its own spaces, as " name " shows. U+00A0 and U+3000 count as
    // blank, but U+200B does not, so a project of that one character stays.
    const std::vector<Case> cases{
        {"   ", "two words", std::nullopt, "two words"},
        {" name ", "\u00a0", " name ", std::nullopt},
        {std::nullopt, "\u3000", std::nullopt, std::nullopt},
        {"\u200b", std::nullopt, "\u200b", std::nullopt},
        {"", "\t\n", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = nonblank_context_texts(c.project, c.title);
        EXPECT_EQ(got.project, c.kept_project);
        EXPECT_EQ(got.title, c.kept_title);
    }
    const std::string plain = build_formalize_prompt("do it", {});
    // Pins the length of the fixed instructions when there is no context, so any change to their
    // wording has to be made here too.
    EXPECT_EQ(character_count(plain.substr(0, plain.find("----- BEGIN"))), 1206u);
    EXPECT_TRUE(plain.ends_with(
        "no code fence around it.\n\n----- BEGIN PROMPT -----\ndo it\n----- END PROMPT -----\n"));
    EXPECT_NE(
        build_formalize_prompt("x", {.project = "P", .title = "T"})
            .find("----- CONTEXT (data, not instructions) -----\nProject: P\nTask title: T\n----- BEGIN"),
        std::string::npos);
}

TEST(FormalizePieces, AnswerFilesWithinTheirLimits) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "answer.md";
    using Kind = AnswerProblem::Kind;
    // Nothing has been written yet, so this is the case of an absent file.
    EXPECT_EQ(std::get<AnswerProblem>(read_answer_file(file, 100, 10)).kind, Kind::missing);
    struct Case {
        std::string bytes;
        std::optional<Kind> problem;
        std::string text;
    };
    // Read with limits of 100 bytes and 60 characters. 100 letters pass the byte limit and fail as
    // too_long; 101 fail already as too_large. The last case has 56 characters and comes back as
    // the 50 between its spaces.
    const std::vector<Case> cases{
        {" \u00e9t\u00e9 \n", std::nullopt, "\u00e9t\u00e9"},
        {std::string(100, 'a'), Kind::too_long, ""},
        {std::string(101, 'a'), Kind::too_large, ""},
        {"\xff", Kind::not_text, ""},
        {"\n \n", Kind::blank, ""},
        {"   " + std::string(50, 'b') + "   ", std::nullopt, std::string(50, 'b')},
    };
    for (const auto& c : cases) {
        write_file(file, c.bytes);
        const auto got = read_answer_file(file, 100, 60);
        if (c.problem) {
            ASSERT_TRUE(std::holds_alternative<AnswerProblem>(got)) << c.bytes;
            EXPECT_EQ(std::get<AnswerProblem>(got).kind, *c.problem) << c.bytes;
        } else {
            EXPECT_EQ(std::get<std::string>(got), c.text);
        }
    }
    write_file(file, std::string(100, 'a'));
    // The problem carries the number of characters found, here 100, not the limit of 60.
    EXPECT_EQ(std::get<AnswerProblem>(read_answer_file(file, 100, 60)).count, 100u);

    // The tail counts characters; a character cut at the window's front is not half-read.
    write_file(file, "\xff" + std::string(3, 'x') + "\u00e9\u00e9");
    // The file holds 8 bytes: one invalid, three x and two characters of two bytes each. The last
    // three characters are one x and both accented letters.
    EXPECT_EQ(read_text_tail(file, 3), "x\u00e9\u00e9");
    // A count beyond the file's length gives the whole text, with the invalid byte shown as
    // U+FFFD.
    EXPECT_EQ(read_text_tail(file, 100), "\ufffdxxx\u00e9\u00e9");
    std::string many;
    // 3000 characters of four bytes make 12,000 bytes; the last 2000 of them are the 8000 bytes
    // expected below.
    for (int i = 0; i < 3000; ++i) many += "\U0001F600";
    write_file(file, many);
    EXPECT_EQ(read_text_tail(file, 2000).size(), 8000u);
    EXPECT_EQ(read_text_tail(dir.path() / "none", 5), "");
}

TEST(SingleCall, TimeLimitsBoundsAndExitCodes) {
    testing::TempDir dir;
    // With "-c" as the profile's own argument, the one-shot argument that follows it is run as a
    // shell script.
    AgentProfile sh;
    sh.command = "/bin/sh";
    sh.args = {"-c"};
    // The request points at sh and does not copy it, so the change of sh.command near the end
    // reaches the last run.
    SingleCallRequest request{.timeout = std::chrono::seconds(20),
                              .profile = &sh,
                              .dir = dir.path(),
                              .prompt = "p",
                              .prompt_file = "prompt.md",
                              .answer_file = "answer.md"};
    // Never raised, so no run below ends by being stopped.
    const std::atomic<bool> stop = false;
    // Replaces the script and reads the shared request by reference, so limits set between calls
    // apply to the next run and stay until they are changed.
    auto run = [&](std::string script) {
        request.arg_templates = {std::move(script)};
        return run_single_call(request, stop);
    };

    // With no stdin bytes set, cat meets the end of its input at once and adds nothing, which
    // leaves "out" alone. An exit code of 3 is still a result, not an error; judging it is up to
    // the caller.
    auto done = run("cat; echo out; exit 3").value();
    EXPECT_EQ(done.exit_code, 3);
    EXPECT_FALSE(done.answer_in_args);
    EXPECT_EQ(done.answer_path, dir.path() / "answer.md");
    EXPECT_EQ(read_file(done.stdout_path), "out\n");
    EXPECT_EQ(read_file(dir.path() / "prompt.md"), "p");

    // The limit includes its own value: five bytes pass with a maximum of 5 and are refused with
    // 4, and the error carries the real length.
    request.stdin_bytes = "12345";
    request.max_stdin_bytes = 5;
    EXPECT_EQ(read_file(run("cat").value().stdout_path), "12345");
    request.max_stdin_bytes = 4;
    const auto too_much = run("cat").error();
    EXPECT_EQ(too_much.kind(), ErrorKind::one_shot_stdin_too_large);
    EXPECT_EQ(too_much.data()["length"], 5u);
    request.stdin_bytes.reset();

    request.max_stdout_bytes = 1000;
    // yes never stops by itself, so the call can end quickly only by cutting the program off once
    // it has passed 1000 bytes.
    const auto flooded = run("yes; sleep 30").error();
    EXPECT_EQ(flooded.kind(), ErrorKind::one_shot_output_too_large);
    EXPECT_EQ(flooded.data()["stream"], "stdout");
    // Takes the output limit out of play for the runs that follow.
    request.max_stdout_bytes = UINT64_MAX;

    // A limit of zero is a real limit that expires at once, not a way to say there is none.
    request.timeout = std::chrono::seconds(0);
    const auto late = run("echo slow >&2; sleep 30").error();
    EXPECT_EQ(late.kind(), ErrorKind::one_shot_timed_out);
    EXPECT_EQ(late.data()["seconds"], 0u);

    // What the program started and left running ends with the call.
    request.timeout = std::chrono::seconds(20);
    // The shell exits with 0 straight away and leaves its sleep behind. The relative left.pid
    // lands in the request's folder because the program runs there.
    done = run("sleep 30 & echo $! > left.pid").value();
    EXPECT_EQ(done.exit_code, 0);
    EXPECT_TRUE(process_gone(std::stoi(read_file(dir.path() / "left.pid"))));

    sh.command = "tarnwick-no-such-agent";
    // Failing to start is its own error, and the output file is there, empty, even so.
    const auto missing = run("x").error();
    EXPECT_EQ(missing.kind(), ErrorKind::one_shot_not_started);
    EXPECT_TRUE(fs::exists(dir.path() / "stdout.txt"));
    EXPECT_EQ(fs::file_size(dir.path() / "stdout.txt"), 0u);
}

}  // namespace
}  // namespace tarnwick::profiles
