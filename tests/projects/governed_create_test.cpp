/*
 * Creates governed projects against a shell script that plays the engine on PATH and lays out real
 * git repositories. Files in the work folder switch the script's behaviour, and the arguments it
 * writes down show whether a call reached `init` and with which values. The tests move outwards:
 * first the creation function and its refusals, then the engine call beneath it, then two
 * creations that overlap, and at the end the same work as a command sent from a window.
 */
#include "projects/governed_create.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_fixture.h"
#include "core/shared_ops.h"
#include "engine/driver.h"
#include "fixture.h"
#include "projects/commands.h"
#include "projects/project_file.h"
#include "shell/context/assets.h"
#include "shell/context/config.h"
#include "support/dispatcher.h"

namespace tarnwick::projects {
namespace {

using nlohmann::json;
using tarnwick::testing::KeptReply;
using tarnwick::testing::ScopedEnv;
using testing::ProjectsTest;
using testing::read_file;
using testing::write_file;

// A stand-in for the maker's tool on PATH. `init` lays out `<root>/<name>-engineering` as a git
// repository and records its arguments one a line; `model` declares the name kept in that folder.
// Mode files make it fail, hold `init` until released, or leave the name out of the model.
class GovernedCreate : public ProjectsTest {
protected:
    GovernedCreate() : path_("PATH", (work() / "bin").string() + ":/usr/bin:/bin") {
        const std::string w = work().string();
        write_file(
            work() / "bin" / "quorrel",
            "#!/bin/sh\n"
            "w='" +
                w +
                "'\n"
                "case \"$1\" in\n"
                "--version) cat \"$w/version.txt\" ;;\n"
                "init)\n"
                "  for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$w/init-args.txt\"\n"
                "  if [ -f \"$w/hold\" ]; then\n"
                "    touch \"$w/started\"; i=0\n"
                "    while [ ! -f \"$w/release\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                "  fi\n"
                "  if [ -f \"$w/init-fails\" ]; then echo 'wrote half'; echo '  disk full  ' >&2; exit 4; "
                "fi\n"
                "  dir=\"$7/$3-engineering\"\n"
                "  git init -q \"$dir\" || exit 9\n"
                "  printf 'Governed %s' \"$3\" > \"$dir/name.txt\"\n"
                "  echo \"initialised $3\" ;;\n"
                "model)\n"
                "  [ -d \"$4\" ] || exit 3\n"
                "  if [ -f \"$w/nameless\" ]; then printf '{\"projection\":1,\"engine\":\"q\",\"root\":\"r\","
                "\"project\":{}}'; exit 0; fi\n"
                "  printf '{\"projection\":1,\"engine\":\"q\",\"root\":\"r\",\"project\":{\"name\":\"%s\"}}' "
                "\"$(cat \"$4/name.txt\")\" ;;\n"
                "*) exit 2 ;;\n"
                "esac\n");
        fs::permissions(work() / "bin" / "quorrel", fs::perms::owner_all);
        set_version("0.18.0");
    }

    void set_version(std::string_view v) {
        write_file(work() / "version.txt", std::string(v) + "\n");
        // The version file is read only when the tool is asked, so an answer remembered from
        // before has to be dropped along with each change.
        governance::forget_engine_versions();
    }
    // The script looks only at whether the file exists, so its content can be empty. Removing a
    // file that is not there is no error, which makes switching off a flag twice harmless.
    void set_flag(const std::string& name, bool on) {
        if (on)
            write_file(work() / name, "");
        else
            fs::remove(work() / name);
    }
    // The script appends, so this holds the arguments of every `init` since the file was last
    // removed, and is empty when there was none.
    std::string init_args() const { return read_file(work() / "init-args.txt"); }

    // Shared by all creations within one test, so a leftover from a refused creation would show up
    // in it.
    ProjectRegistry registry;

private:
    ScopedEnv path_;
};

TEST_F(GovernedCreate, TheToolLaysOutTheGovernanceAndItBecomesAProject) {
    const auto root = folder("space");
    // The arguments reach the tool as they are, each one argument, never through a shell.
    const std::string foundational = "Build a \"ledger\"; $(touch pwned) `id` & more";
    auto summary = create_governed_project(registry, "  Acme  ", foundational, root, {"t1"}).value();

    // The name arrives without its surrounding blanks, while the foundational text arrives with
    // its quotes, dollar sign and backquotes untouched.
    EXPECT_EQ(init_args(), "init\n-n\nAcme\n-f\n" + foundational + "\n-d\n" + root.string() + "\n");
    EXPECT_FALSE(fs::exists(root / "pwned"));
    const auto governance = root / "Acme-engineering";
    EXPECT_TRUE(fs::is_directory(governance / ".git"));
    // The name comes from the model, which reads what `init` wrote into name.txt, and not from the
    // text the caller gave.
    EXPECT_EQ(summary.name, "Governed Acme");
    EXPECT_EQ(summary.root, app::normalize_path(governance).string());
    EXPECT_TRUE(summary.open);
    EXPECT_EQ(summary.bootstrap, BootstrapStage::pending);

    // One id ties three places together: the project file inside the governance folder, the stored
    // state and the registry. The checks below follow it through each.
    EXPECT_EQ(read_project_file(governance).value().id, summary.id);
    // The first value() opens the result, the second the optional inside it, which would be empty
    // for an id with no stored state.
    auto stored = load_project_state(summary.id).value().value();
    EXPECT_TRUE(stored.open);
    EXPECT_EQ(stored.bootstrap, BootstrapStage::pending);
    EXPECT_EQ(registered_project_ids(registry).value(), std::vector<std::string>{summary.id});
}

TEST_F(GovernedCreate, RefusalsLeaveNoProjectAndReleaseTheCreationMark) {
    struct Case {
        std::string name;
        std::string flag;     // mode file set for this case
        std::string version;  // the tool's version, empty for none on PATH
        std::string kind;
        std::string message;  // expected message, or a prefix of it when it ends with "…"
        // Speaks of `init` alone: the script does not log version questions, so a tool that was
        // only asked for its version counts as not run.
        bool tool_runs;
    };
    const auto root = folder("space");
    const std::string folder_b = (root / "B-engineering").string();
    // The first three cases are refused for the name alone: blanks trim to nothing, `../up` leads
    // out of the root, and ` -x ` trims to an option. Creation asks for at least 0.18.0, so 0.17.9
    // is too old here although the model reading accepts 0.3.0. In the failing `init`, normal
    // output and error output are joined with an empty line between them and the blanks around
    // `disk full` are gone. The nameless case fails last, after the folder has been laid out.
    const std::vector<Case> cases{
        {" \t ", "", "0.18.0", "emptyName", "a project needs a name, and this one is blank.", false},
        {"../up", "", "0.18.0", "pathOutsideRoot",
         "'" + (root / "../up-engineering").string() + "' is outside…", false},
        {" -x ", "", "0.18.0", "engineFailed",
         "the quorrel engine failed: `quorrel init` was not run: the name '-x' begins with '-' and would be "
         "read as an option",
         false},
        {"A", "", "", "engineUnavailable", "`quorrel` was not found on the PATH…", false},
        {"A", "", "0.17.9", "engineTooOld", "`quorrel` 0.17.9 is older than this version needs (0.18.0…",
         false},
        {"A", "init-fails", "0.18.0", "initFailed",
         "the engine could not start the governance and nothing was opened; what it wrote is left where it "
         "is: wrote half\n\ndisk full",
         true},
        {"B", "nameless", "0.18.0", "engineFailed",
         "the quorrel engine failed: el modelo de " + folder_b +
             " no declara nombre de proyecto, y no se inventa uno",
         true},
    };
    for (const auto& c : cases) {
        // Adds the expected kind to any failure message, since all cases share the same
        // assertions.
        SCOPED_TRACE(c.kind);
        // Arguments pile up in this file, so it must go before each case for an empty text to mean
        // that this case never reached `init`.
        fs::remove(work() / "init-args.txt");
        if (!c.flag.empty()) set_flag(c.flag, true);
        // Declared inside the loop so that the shorter PATH ends with its own case; the next case
        // expects to find the tool again.
        std::optional<ScopedEnv> no_tool;
        if (c.version.empty())
            no_tool.emplace("PATH", "/usr/bin:/bin");
        else
            set_version(c.version);

        auto refused = create_governed_project(registry, c.name, "f", root, {});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind_name(), c.kind);
        const auto message = refused.error().message();
        // The ellipsis takes three bytes in UTF-8, so cutting three from the size removes exactly
        // that mark and leaves the prefix.
        if (c.message.ends_with("…"))
            EXPECT_TRUE(message.starts_with(c.message.substr(0, c.message.size() - 3))) << message;
        else
            EXPECT_EQ(message, c.message);
        EXPECT_EQ(!init_args().empty(), c.tool_runs);
        // Holds for the nameless case too: its repository exists on disk by then, but no project
        // was registered for it.
        EXPECT_TRUE(registered_project_ids(registry).value().empty());

        if (!c.flag.empty()) set_flag(c.flag, false);
    }
    // The lambda switches the flag off again before anything is asserted, and returns the error by
    // value so that it outlives the result it came from.
    auto init_failed = [&] {
        set_flag("init-fails", true);
        auto e = create_governed_project(registry, "C", "f", root, {}).error();
        set_flag("init-fails", false);
        return e;
    }();
    // The exit code travels in the error's data as text, not as a number.
    EXPECT_EQ(init_failed.data()["code"], "4");
    // Every refusal let go of the mark: a creation now goes through.
    set_version("0.18.0");
    EXPECT_TRUE(create_governed_project(registry, "D", "f", root, {}));
}

// Calls the engine function directly, beneath the creation function, so the refusal is shown to
// belong to the engine call itself. Name, document and folder are each tried, because any of the
// three could be taken for an option.
TEST_F(GovernedCreate, ValuesTheToolWouldReadAsOptionsNeverReachIt) {
    struct Case {
        std::string name, foundational, root, what;
    };
    const std::string root = folder("space").string();
    for (const auto& c : std::vector<Case>{
             {"-x", "/f.md", root, "the name '-x'"},
             {"--help", "/f.md", root, "the name '--help'"},
             {"Acme", "-f.md", root, "the foundational document '-f.md'"},
             {"Acme", "/f.md", "-d", "the folder '-d'"},
         }) {
        fs::remove(work() / "init-args.txt");
        auto refused = governance::engine_init(c.name, c.foundational, c.root);
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(refused.error().kind_name(), "engineFailed");
        // The message names the offending value by its role, so each case supplies only that part
        // and the rest is fixed.
        EXPECT_EQ(refused.error().message(), "the quorrel engine failed: `quorrel init` was not run: " +
                                                 c.what + " begins with '-' and would be read as an option");
        EXPECT_TRUE(init_args().empty()) << c.what;
    }
    // A '-' further in is only text.
    auto ran = governance::engine_init("a-b", "/f-1.md", root);
    // Here `init` really runs. The argument file was removed in the last round of the loop and
    // nothing was logged since, so it holds this one call.
    ASSERT_TRUE(ran);
    EXPECT_EQ(init_args(), "init\n-n\na-b\n-f\n/f-1.md\n-d\n" + root + "\n");
}

TEST_F(GovernedCreate, OneCreationAtATime) {
    const auto root = folder("space");
    // Must be set before the thread starts, or the first `init` could run through before the
    // second creation is tried.
    set_flag("hold", true);
    // Stays empty until the thread assigns it. The test reads it only after join(), so the two
    // threads never touch it at the same time.
    std::optional<Result<ProjectSummary>> first;
    std::thread running([&] { first = create_governed_project(registry, "First", "f", root, {}); });
    // The script creates `started` from within `init`, so its presence proves that the first
    // creation is under way. The wait is at most 400 times 25 milliseconds, 10 seconds, which is
    // less than the script's own limit on the hold.
    for (int i = 0; i < 400 && !fs::exists(work() / "started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(fs::exists(work() / "started"));

    auto second = create_governed_project(registry, "Second", "f", root, {});
    // Comes before join(), which would otherwise wait until the script gives up holding.
    set_flag("release", true);
    running.join();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind_name(), "createInFlight");
    // Looks first at whether the thread stored a result and then at whether that result is a
    // success.
    ASSERT_TRUE(first && *first);
    set_flag("hold", false);
    // The refused name works once the first creation is over, so the refusal left nothing behind
    // that blocks it.
    EXPECT_TRUE(create_governed_project(registry, "Second", "f", root, {}));
    EXPECT_EQ(registered_project_ids(registry).value().size(), 2u);
}

// `project_create` through the real dispatcher.
class ProjectCreateCommand : public tarnwick::testing::Dispatching<GovernedCreate> {
protected:
    // The declared `main` window exists in the shell, as after start-up.
    ProjectCreateCommand() {
        shell_.set_context(app::context::build_app_context(app::context::embedded_assets()));
        EXPECT_TRUE(shell_.create_window({.label = "main"}));
    }
    // The label says which window the call comes from. Only `main` is created by this fixture, so
    // another label stands for a window that is not there.
    KeptReply::Answer answer(json args, std::string label = "main") {
        return tarnwick::testing::dispatch_and_wait(app_, "project_create", std::move(label),
                                                    std::move(args));
    }
    // The foundational document, by its absolute path as the page names it.
    std::string foundational() const { return (work() / "f.md").string(); }
    json list() {
        return json::parse(
            tarnwick::testing::dispatch_and_wait(app_, "projects_list", "main", json::object()).json_text);
    }
};

TEST_F(ProjectCreateCommand, AnswersTheNewProjectAndListsIt) {
    const auto root = folder("space");
    auto created = answer({{"name", "Acme"},
                           {"foundational", foundational()},
                           {"root", root.string()},
                           {"newWindow", nullptr}});
    // Prints the answer's text on failure, because that is where the error is described.
    ASSERT_TRUE(created.ok) << created.json_text;
    auto summary = json::parse(created.json_text);
    EXPECT_EQ(summary["name"], "Governed Acme");
    EXPECT_EQ(summary["bootstrap"], "pending");
    auto listed = list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], summary["id"]);
    // The announcement went out (no window listens here, so it shows as the logged failure).
    auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    // Only the beginning is fixed; the reason for the failed announcement follows it.
    EXPECT_TRUE(lines.back().starts_with("[projects] no se pudo anunciar el cambio: "));
}

TEST_F(ProjectCreateCommand, ArgumentsFirstThenTheWindowAfterTheProjectExists) {
    const auto root = folder("space");
    // The first set leaves out `foundational`; the second has everything but gives `newWindow` a
    // text. Null is accepted for it in the test above, so it is the type that is refused.
    for (const json& args :
         {json{{"name", "A"}, {"root", root.string()}}, json{{"name", "A"},
                                                             {"foundational", foundational()},
                                                             {"root", root.string()},
                                                             {"newWindow", "yes"}}}) {
        auto refused = answer(args);
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.json_text.find("foundational") != std::string::npos ||
                    refused.json_text.find("newWindow") != std::string::npos)
            << refused.json_text;
    }
    // Both calls were turned down while their arguments were read, before the tool was started.
    EXPECT_EQ(init_args(), "");

    // A name the tool would read as an option is never handed to it.
    auto option = answer({{"name", " -n "}, {"foundational", foundational()}, {"root", root.string()}});
    EXPECT_FALSE(option.ok);
    EXPECT_EQ(json::parse(option.json_text)["kind"], "engineFailed");
    EXPECT_EQ(init_args(), "");

    // Nothing is wrong with these arguments, so the project is created first, and only then does
    // the lookup of the calling window fail.
    auto no_window =
        answer({{"name", "A"}, {"foundational", foundational()}, {"root", root.string()}}, "project-9");
    EXPECT_FALSE(no_window.ok);
    // The expected kind is taken from the same window lookup, so the test holds whatever kind that
    // lookup reports.
    EXPECT_EQ(json::parse(no_window.json_text)["kind"],
              state_.windows.app_window_entry("project-9").error().kind_name());
    // The caller got an error, yet the project stays registered: a failure at the window step does
    // not undo the creation.
    EXPECT_EQ(list().size(), 1u);
}

}  // namespace
}  // namespace tarnwick::projects
