/*
 * Checks how a command name is found, how its arguments are read and how its one answer gets back
 * to the page. The index tests look names up in a small table of their own. The fixture tests put
 * window state into `state_`, send a command through the dispatcher from a chosen window label,
 * then compare the answer's JSON or the state left behind. The closing tests build a CommandCall
 * or CommandArgs by hand, with no dispatcher between. Refused arguments come back as a plain JSON
 * string, application errors as an object with `kind`, `message` and `data`, so the checks parse
 * only the latter.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "core/command_index.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

// Fills the entry column of the table below; the index tests only look names up and do not run it.
void no_entry(app::CommandCall, app::App&) {}

// Names of every length class the word comparison treats differently: 7 (two 4-byte halves), 8, 9 to
// 16 (head and tail words), 17 to 30 (four words).
constexpr std::array kNames = std::to_array<app::CommandSpec>({
    {"doc_zip", app::CommandMode::synchronous, &no_entry},
    {"doc_zap", app::CommandMode::synchronous, &no_entry},
    {"app_exit", app::CommandMode::synchronous, &no_entry},
    {"pick_file", app::CommandMode::synchronous, &no_entry},
    {"vcs_stage_hunks", app::CommandMode::synchronous, &no_entry},
    {"vcs_stage_patch", app::CommandMode::synchronous, &no_entry},
    {"prompt_formalize", app::CommandMode::synchronous, &no_entry},
    {"drovik_run_exists", app::CommandMode::synchronous, &no_entry},
    {"worktrees_orphans_remove", app::CommandMode::synchronous, &no_entry},
    {"project_bootstrap_tasks_add", app::CommandMode::synchronous, &no_entry},
    {"project_create_from_repository", app::CommandMode::synchronous, &no_entry},
});
// Being constexpr, the index is built while compiling: a constructor that cannot run in a constant
// expression stops the build instead of failing a test.
constexpr app::CommandIndex kIndex(kNames);

// Looks up each name as it stands, then with each of its bytes replaced in turn, so a byte that no
// compared word covers would show up as a false match.
TEST(CommandIndex, FindsEveryNameAndNoNameOneByteAway) {
    for (const app::CommandSpec& spec : kNames) {
        const app::CommandSpec* found = kIndex.find(spec.name);
        // Must be an ASSERT, because the next line reads through the pointer.
        ASSERT_NE(found, nullptr) << spec.name;
        EXPECT_EQ(found->name, spec.name);
        // Changing any single byte, wherever the words overlap, must miss.
        for (std::size_t i = 0; i < spec.name.size(); ++i) {
            // A fresh copy for each position, so that exactly one byte differs from the real name.
            std::string near(spec.name);
            // The replacement has to differ from the byte it replaces: `doc_zip` at 0 becomes
            // `xoc_zip`, while the x of `app_exit` becomes y.
            near[i] = near[i] == 'x' ? 'y' : 'x';
            // A hit is accepted only if the row found spells the changed name itself, so a table
            // may hold two names one byte apart, as `doc_zip` and `doc_zap` are.
            if (kIndex.find(near) != nullptr) {
                EXPECT_EQ(kIndex.find(near)->name, near) << "matched " << spec.name << " for " << near;
            }
        }
    }
}

// The counts follow the table: two names of 7 bytes, two of 15, one of 30. Length 29 lies between
// the longest names, 27 and 30, and has no row; 31 is past the longest and the empty name is below
// the shortest. A lookup of those lengths must give null.
TEST(CommandIndex, GroupsByLength) {
    EXPECT_EQ(kIndex.count_of_length(7), 2u);
    EXPECT_EQ(kIndex.count_of_length(15), 2u);
    EXPECT_EQ(kIndex.count_of_length(30), 1u);
    EXPECT_EQ(kIndex.count_of_length(29), 0u);
    EXPECT_EQ(kIndex.find(std::string(29, 'a')), nullptr);
    EXPECT_EQ(kIndex.find(std::string(31, 'a')), nullptr);
    EXPECT_EQ(kIndex.find(""), nullptr);
}

class Dispatch : public AppFixture {};

// Goes through `call` and not `answer`, since `answer` expects a known command and waits for a
// reply that an unknown name does not get.
TEST_F(Dispatch, OnlyTheExactNameIsKnown) {
    struct Case {
        std::string name;
        bool known;
    };
    // The variants change case, add a space, cut or extend the name, or swap its separator. The
    // one with a NUL states its length, 9, because a string built from the bare literal would end
    // at the NUL and be the known `app_exit`.
    for (const auto& [name, known] : std::vector<Case>{
             {"app_exit", true},
             {"App_exit", false},
             {"APP_EXIT", false},
             {"app_exit ", false},
             {" app_exit", false},
             {"app", false},
             {"app_exi", false},
             {"app-exit", false},
             {std::string("app_exit\0", 9), false},
             {"window_set_unsaved", true},
             {"window_set_unsave", false},
             {"settings_window_launch", true},
             {"settings_window_launch_", false},
             {"", false},
             {"e2e_echo", false},  // only with --e2e-hooks
         }) {
        // From a window that is not listed, so a known app_exit fails instead of ending anything.
        auto [found, reply] = call(name, "nowhere", json::object());
        EXPECT_EQ(found, known) << '"' << name << '"';
        // The reply is looked at only for unknown names; a known command has answered or will
        // answer in its own way.
        if (!known) {
            EXPECT_FALSE(reply->now().has_value()) << "an unknown name must be left to the shell";
        }
    }
}

TEST_F(Dispatch, ArgumentThatCannotBeSuppliedIsRejectedNamingIt) {
    struct Case {
        json args;
        std::string text;
    };
    // The start shared by the expected texts; what follows tells a missing key, a value of the
    // wrong type and arguments that are no object apart.
    const std::string head = "invalid args `unsaved` for command `window_set_unsaved`: ";
    for (const auto& [args, text] : std::vector<Case>{
             {json::object(), head + "command window_set_unsaved missing required key unsaved"},
             {{{"unsaved", "yes"}}, head + "invalid type: string \"yes\", expected a boolean"},
             {{{"unsaved", 1}}, head + "invalid type: integer `1`, expected a boolean"},
             {{{"unsaved", nullptr}}, head + "invalid type: null, expected a boolean"},
             {json::array({true}), head + "the arguments are not a JSON object"},
         }) {
        // That this succeeds shows `main` to be a window the core knows, so the refusal that
        // follows is due to the arguments and not to the caller.
        ASSERT_TRUE(state_.windows.set_window_unsaved("main", false));
        const auto answer = this->answer("window_set_unsaved", "main", args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.json_text, json(text).dump()) << args.dump();
    }
    // Nothing was marked by the rejected calls.
    auto elsewhere = state_.windows.unsaved_window_elsewhere("other");
    // Two layers: the outer result says that the query worked, the inner optional is empty when no
    // other window has unsaved changes. Asking for `other` keeps `main` among the windows
    // considered.
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(elsewhere->has_value());
}

TEST_F(Dispatch, PathsFromThePageMustBeAbsolute) {
    // Every argument that names a file or folder, with a path the program would otherwise resolve
    // against its own working folder: refused naming the argument, before the command does anything.
    struct Case {
        // `key` is the argument the refusal must name. For nested values it is the outer one: a
        // bad path inside `repos` is reported as `repos`.
        std::string cmd, key;
        // Builds the arguments around the path under test, so each command can be tried with each
        // bad path.
        std::function<json(const std::string&)> args;
    };
    const std::vector<Case> cases{
        {"thread_create", "repos",
         [](const std::string& p) {
             // Each entry of `repos` as an object with named fields; the next case gives the same
             // entry as a pair. Both shapes must have their path checked.
             return json{{"name", "N"},
                         {"description", ""},
                         {"agentProfileId", "p"},
                         {"repos", json::array({{{"repo", p}, {"role", "governed"}}})}};
         }},
        {"thread_create", "repos",
         [](const std::string& p) {
             return json{{"name", "N"},
                         {"description", ""},
                         {"agentProfileId", "p"},
                         {"repos", json::array({json::array({p, "governed"})})}};
         }},
        {"thread_add_root", "repo",
         [](const std::string& p) {
             return json{{"threadId", "t"}, {"repo", p}, {"role", "governed"}};
         }},
        {"project_open", "root",
         [](const std::string& p) {
             return json{{"root", p}};
         }},
        {"project_create", "root",
         [](const std::string& p) {
             // The other path is absolute, so only `root` can be the cause of the refusal; the
             // next case turns the two round.
             return json{{"name", "Acme"}, {"foundational", "/f.md"}, {"root", p}};
         }},
        {"project_create", "foundational",
         [](const std::string& p) {
             return json{{"name", "Acme"}, {"foundational", p}, {"root", "/w"}};
         }},
        {"window_open_project", "root",
         [](const std::string& p) {
             return json{{"root", p}, {"newWindow", false}};
         }},
        {"settings_import", "path",
         [](const std::string& p) {
             return json{{"path", p}};
         }},
        {"vcs_stage_hunks", "path",
         [](const std::string& p) {
             return json{{"path", p}, {"hunks", json::array()}, {"shown", json::array()}};
         }},
    };
    // A bare name, a climb out of the folder, a dot path, the empty string and a tilde, which is
    // not expanded. The last starts with a slash but holds a NUL: the length 4 keeps the bytes
    // `/a`, NUL and `b`, and it must be refused as well.
    for (const std::string& relative :
         {std::string("repo"), std::string("../../../tmp/x"), std::string("./x"), std::string(""),
          std::string("~/x"), std::string("/a\0b", 4)}) {
        for (const auto& c : cases) {
            const auto answer = this->answer(c.cmd, "main", c.args(relative));
            EXPECT_FALSE(answer.ok) << c.cmd << " " << relative;
            // The path is dumped as JSON inside the text, and the whole text is dumped again, so
            // quotes and the NUL are escaped twice. For `project_open` with `repo` the text before
            // the outer dump ends in: invalid value: string "repo", expected an absolute path.
            EXPECT_EQ(answer.json_text, json("invalid args `" + c.key + "` for command `" + c.cmd +
                                             "`: invalid value: string " + json(relative).dump() +
                                             ", expected an absolute path")
                                            .dump())
                << c.cmd << " " << relative;
        }
    }
    // A value that is no string is an `invalid type`, where a string that is not absolute is an
    // `invalid value`.
    const auto typed = this->answer("project_open", "main", {{"root", 7}});
    EXPECT_EQ(typed.json_text,
              json("invalid args `root` for command `project_open`: invalid type: integer `7`, expected an "
                   "absolute path")
                  .dump());
}

// The empty label stands for a caller without a window. The refusal names `window`, which is not
// among the arguments the page sends but comes from the call itself.
TEST_F(Dispatch, CallerThatIsNotAWindowIsRejected) {
    const auto answer = this->answer("app_exit", "");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json_text,
              json("invalid args `window` for command `app_exit`: the caller is not a window").dump());
}

TEST_F(Dispatch, WindowSetUnsavedMarksTheCallingWindow) {
    // Setting its content, here with no project, makes `project-1` a window the core knows;
    // without it the mark would be refused as it is for `project-9` below.
    ASSERT_TRUE(state_.windows.set_window_content("project-1", std::nullopt));
    EXPECT_EQ(answer("window_set_unsaved", "project-1", {{"unsaved", true}}).json_text, "null");
    auto elsewhere = state_.windows.unsaved_window_elsewhere("main");
    // The outer result is tested before the optional inside it, as the next line goes through
    // both.
    ASSERT_TRUE(elsewhere && elsewhere->has_value());
    EXPECT_EQ((*elsewhere)->label, "project-1");

    // An application window the core does not know.
    const auto unknown = answer("window_set_unsaved", "project-9", {{"unsaved", true}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(json::parse(unknown.json_text)["data"],
              json({{"reason", "the window 'project-9' is not one the core knows"}}));
}

// Unlike an unknown application window, an unrecorded settings window is answered with null and no
// error, and the call must not create an entry for it.
TEST_F(Dispatch, WindowSetUnsavedFromAnUnknownSettingsWindowChangesNothing) {
    const auto answer = this->answer("window_set_unsaved", "settings-main", {{"unsaved", true}});
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json_text, "null");
    EXPECT_FALSE(state_.settings_windows.entry("settings-main"));

    // The callback edits the map itself, so the entry is there for the next call.
    ASSERT_TRUE(state_.settings_windows.with_windows(
        [](windows::SettingsWindowMap& map) { map["settings-main"] = {.launch = {.owner = "main"}}; }));
    EXPECT_EQ(this->answer("window_set_unsaved", "settings-main", {{"unsaved", true}}).json_text, "null");
    EXPECT_TRUE(state_.settings_windows.entry("settings-main")->unsaved);
}

// `project-1` is marked before `main`, yet `main` is named first because m sorts before p: the
// order of labels decides, not the order of marking.
TEST_F(Dispatch, AppExitNamesTheFirstUnsavedWindowInByteOrder) {
    ASSERT_TRUE(state_.windows.set_window_content("project-1", "p1"));
    ASSERT_TRUE(state_.windows.set_window_content("project-2", "p2"));
    ASSERT_TRUE(state_.windows.set_window_unsaved("project-1", true));
    ASSERT_TRUE(state_.windows.set_window_unsaved("main", true));

    // The caller has nothing unsaved itself, so the refusal comes from the other windows.
    const auto answer = this->answer("app_exit", "project-2");
    EXPECT_FALSE(answer.ok);
    const json error = json::parse(answer.json_text);
    EXPECT_EQ(error["kind"], "unsavedElsewhere");
    // `id` is the project shown by the window named, null here as `main` was given none.
    EXPECT_EQ(error["data"], json({{"label", "main"}, {"id", nullptr}}));
    EXPECT_EQ(error["message"],
              "the window 'main' has documents with unsaved changes: the application does not exit.");

    // The window named carries its project.
    ASSERT_TRUE(state_.windows.set_window_unsaved("main", false));
    // With `main` cleared, `project-1` is the only marked window left, and its id is the `p1` set
    // above.
    EXPECT_EQ(json::parse(this->answer("app_exit", "project-2").json_text)["data"],
              json({{"label", "project-1"}, {"id", "p1"}}));
}

// No settings window has been recorded in this test, so the refusal does not depend on an entry
// being there.
TEST_F(Dispatch, AppExitFromASettingsWindowFails) {
    const auto answer = this->answer("app_exit", "settings-main");
    EXPECT_FALSE(answer.ok);
    const json error = json::parse(answer.json_text);
    EXPECT_EQ(error["kind"], "windowFailed");
    EXPECT_EQ(error["data"],
              json({{"reason", "'settings-main' is a settings window, not a window of the application"}}));
}

// The caller's own unsaved changes do not hold the exit back; only those of other windows do.
TEST_F(Dispatch, AppExitFromTheOnlyUnsavedWindowEndsTheApplication) {
    ASSERT_TRUE(state_.windows.set_window_unsaved("main", true));
    const auto answer = this->answer("app_exit", "main");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json_text, "null");
    // The shell was asked to end with 0: its loop ends at once.
    EXPECT_EQ(shell_.run(), 0);
}

TEST_F(Dispatch, SettingsWindowLaunchAnswersThePageOncePerLaunch) {
    // The entry is recorded as a launch still waiting to be fetched, with `page` and
    // `new_projects` set so that their disappearance can be seen.
    ASSERT_TRUE(state_.settings_windows.with_windows([](windows::SettingsWindowMap& map) {
        map["settings-project-3"] = {.launch = {.owner = "project-3",
                                                .page = "editor",
                                                .thread_id = "t1",
                                                .project_id = "p3",
                                                .new_projects = true},
                                     .launch_pending = true};
    }));
    // Compared as text and not parsed, which fixes the order of the keys too.
    EXPECT_EQ(answer("settings_window_launch", "settings-project-3").json_text,
              R"({"page":"editor","newProjects":true,"owner":"project-3","threadId":"t1","projectId":"p3"})");
    // The first answer used the launch up: `page` is now null and `newProjects` false, while
    // owner, thread and project stay, since they describe the window and not the launch.
    EXPECT_EQ(answer("settings_window_launch", "settings-project-3").json_text,
              R"({"page":null,"newProjects":false,"owner":"project-3","threadId":"t1","projectId":"p3"})");
    // A settings window nobody recorded: its owner from its label.
    EXPECT_EQ(answer("settings_window_launch", "settings-main").json_text,
              R"({"page":null,"newProjects":false,"owner":"main","threadId":null,"projectId":null})");
}

// The kind is the one `app_exit` gives a settings window, so the message is checked as well to
// tell the reason.
TEST_F(Dispatch, SettingsWindowLaunchFromAnotherWindowFails) {
    const auto answer = this->answer("settings_window_launch", "main");
    EXPECT_FALSE(answer.ok);
    const json error = json::parse(answer.json_text);
    EXPECT_EQ(error["kind"], "windowFailed");
    EXPECT_EQ(error["message"], "the window could not be created: 'main' is not a settings window");
}

class DispatchWithE2eHooks : public AppFixture {
protected:
    // The flag has to be handed to the base constructor, which builds the application with it; the
    // other fixture leaves it false, and there `e2e_echo` is unknown.
    DispatchWithE2eHooks() : AppFixture(true) {}
};

TEST_F(DispatchWithE2eHooks, TestCommandsAnswerTheirWay) {
    // The arguments come back with their keys sorted, `a` before `b`, because nlohmann's default
    // object is an ordered map. The inner braces make an array, as their first element is not a
    // string.
    EXPECT_EQ(answer("e2e_echo", "main", {{"b", 1}, {"a", {true, nullptr}}}).json_text,
              R"({"a":[true,null],"b":1})");

    // Asynchronous, on the runtime: the application error's whole JSON object.
    const auto failed = answer("e2e_fail", "main");
    EXPECT_FALSE(failed.ok);
    const json error = json::parse(failed.json_text);
    EXPECT_EQ(error["kind"], "notImplemented");
    EXPECT_TRUE(error["message"].is_string());
    EXPECT_EQ(error["leftBehind"], json::array());
    EXPECT_TRUE(error["data"].is_object());

    // Test commands have their arguments checked by the same convention and with the same wording
    // as the others.
    const auto bad = answer("e2e_emit", "main", {{"event", 5}});
    EXPECT_EQ(
        bad.json_text,
        json("invalid args `event` for command `e2e_emit`: invalid type: integer `5`, expected a string")
            .dump());
}

// The inner scopes matter: each call is destroyed at the closing brace, before the checks, because
// the destructor is part of what is tested.
TEST(CommandCall, AnswersOnceAndNeverLeavesTheCallerWaiting) {
    auto answered = std::make_shared<KeptReply>();
    {
        app::CommandCall call(shell::Invocation{"some_command", "main", json::object(), answered});
        call.answer(Result<int>(7));
        // The second answer is dropped: the sink counts one and keeps 7, not 8.
        call.answer(Result<int>(8));
    }
    EXPECT_EQ(answered->answers(), 1);
    EXPECT_EQ(answered->now()->json_text, "7");

    auto dropped = std::make_shared<KeptReply>();
    { app::CommandCall call(shell::Invocation{"some_command", "main", json::object(), dropped}); }
    // The destructor has answered in place of the command, with a failure naming it, so a page
    // waiting on the call is not left hanging.
    ASSERT_TRUE(dropped->now().has_value());
    EXPECT_FALSE(dropped->now()->ok);
    EXPECT_EQ(dropped->now()->json_text, json("command some_command ended without an answer").dump());

    auto released = std::make_shared<KeptReply>();
    {
        app::CommandCall call(shell::Invocation{"some_command", "main", json::object(), released});
        // Releasing takes the duty to answer off the call, so its destructor sends nothing and the
        // sink stays empty.
        call.release();
    }
    EXPECT_FALSE(released->now().has_value());
}

TEST(CommandArgs, TypedArguments) {
    // The braces decide the JSON: `names` is the array of "a" and 2, while the doubled braces of
    // `channel` make an object with one key.
    const app::CommandArgs args("cmd", "main",
                                {{"small", 300},
                                 {"negative", -1},
                                 {"fraction", 1.5},
                                 {"names", {"a", 2}},
                                 {"nothing", nullptr},
                                 {"channel", {{"__channel", 4}}},
                                 {"count", 42}});
    // 300 is an integer but above 255, so it is an invalid value; -1 fails for u32 in the same
    // way. 1.5 for an integer is an invalid type.
    EXPECT_EQ(args.required<std::uint8_t>("small").error(),
              "invalid args `small` for command `cmd`: invalid value: integer `300`, expected u8");
    EXPECT_EQ(args.required<std::uint32_t>("negative").error(),
              "invalid args `negative` for command `cmd`: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(args.required<std::int64_t>("fraction").error(),
              "invalid args `fraction` for command `cmd`: invalid type: floating point `1.5`, expected i64");
    // The error describes the element that does not fit, the 2, though it names the argument that
    // holds it.
    EXPECT_EQ(args.required<std::vector<std::string>>("names").error(),
              "invalid args `names` for command `cmd`: invalid type: integer `2`, expected a string");
    EXPECT_EQ(args.required<std::uint16_t>("count").value(), 42);
    EXPECT_EQ(args.required<double>("fraction").value(), 1.5);

    // A null and a missing key both give an empty optional without an error.
    EXPECT_EQ(args.optional<std::string>("nothing").value(), std::nullopt);
    EXPECT_EQ(args.optional<std::string>("absent").value(), std::nullopt);
    // Optional covers absence only: a value of the wrong type is still an error and is not taken
    // as missing.
    EXPECT_FALSE(args.optional<std::string>("count").has_value());

    auto channel = args.required<app::Channel>("channel");
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->id(), 4u);
    // The id comes from the argument, the label from the window the arguments were built for.
    EXPECT_EQ(channel->label(), "main");
    EXPECT_EQ(args.required<app::Channel>("count").error(),
              "invalid args `count` for command `cmd`: invalid type: integer `42`, expected a channel");
}

}  // namespace
}  // namespace tarnwick::testing
