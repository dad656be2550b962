/*
 * Tests the log's switches, folder choice, opening record and termination hook, most of which
 * depend on a process's environment and start-up. Such a test runs this same program again through
 * run_child with chosen variables. In the child, a namespace-scope initializer finds the action's
 * name, runs it and ends the process before main. The parent then judges the exit code, the
 * standard error and the files left in a temporary folder. Pure rules, such as how a switch value
 * is read, are called directly.
 */
#include "core/log.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/log_record.h"
#include "diagnostics/log_file.h"
#include "diagnostics/writer.h"
#include "support/log_test_support.h"
#include "support/temp_home.h"

namespace tarnwick::app {
namespace {

using namespace tarnwick::testing;
using diagnostics::local_today;
using diagnostics::log_file_name;

// --- Child actions: this program run again with a fresh environment (see run_child) ---------------

// 0: this process's record (`member` == `value`) reached today's file; 3: this process keeps no
// log; 4: it never arrived.
int wait_until_logged(std::string_view kind, std::string_view member, const nlohmann::json& value) {
    // No sender means that logging is off in this process, so there is nothing to wait for.
    if (diagnostics_sender() == nullptr) return 3;
    auto dir = ui_state_dir();
    // Code 5 sets a missing state folder apart from a record that never arrived.
    if (!dir) return 5;
    fs::path file = *dir / "logs" / log_file_name(local_today());
    return wait_until([&] {
        // The file is read again on each try. A record without the member yields null here and so
        // does not match a real value.
        for (const auto& r : records_of_kind(read_log_records(file), kind))
            if (r.value(member, nlohmann::json()) == value) return true;
        return false;
    })
               ? 0
               : 4;
}

// The returned number becomes the child's exit code. The trace action answers 10 or 11 so that
// neither can be confused with a plain success or with the logging codes, and 99 marks an unknown
// action.
int run_child_action(std::string_view action) {
    // The writer the program installs at start-up.
    diagnostics::install_log_writer();
    if (action == "record") {
        open_diagnostics_log();
        // The process id tells this child's record from those of earlier children that wrote to
        // the same day's file.
        diagnostics::record_diagnostic(false, "probe", std::nullopt, {{"pid", ::getpid()}});
        return wait_until_logged("probe", "pid", ::getpid());
    }
    if (action == "trace") return trace_enabled() ? 10 : 11;
    if (action == "error") {
        const char* message = std::getenv("TARNWICK_TEST_MESSAGE");
        log_error(message != nullptr ? message : "");
        return wait_until_logged("error", "text", message != nullptr ? message : "");
    }
    if (action == "terminate") {
        const rlimit no_core{0, 0};  // the abort is expected: leave no core file behind
        ::setrlimit(RLIMIT_CORE, &no_core);
        diagnostics::install_diagnostics_panic_hook();
        // Nothing catches this: an exception that leaves a namespace-scope initializer ends in
        // std::terminate, which is what the hook is there for. The _Exit in the caller is
        // therefore not reached.
        throw std::runtime_error("boom");
    }
    return 99;
}

// Runs before main, so a child never reaches the test runner. The test program holds other folders'
// suites too: an action of theirs is left to them.
[[maybe_unused]] const bool child_action_done = [] {
    const char* action = std::getenv(kChildActionVar);
    if (action == nullptr) return false;
    // A new action has to be named here as well as in run_child_action, otherwise the child goes
    // on into the test runner.
    for (std::string_view own : {"record", "trace", "error", "terminate"})
        if (action == own) std::_Exit(run_child_action(action));
    return false;
}();

// --- Switches ------------------------------------------------------------------------------------

TEST(LogSwitch, OffOnlyForTheThreeLettersOffInAnyCase) {
    struct Case {
        const char* value;
        bool off;
    };
    // The match is on the whole value: surrounding spaces, a missing letter or an extra one leave
    // the log on. A null pointer stands for an unset variable. The last two cases check that bytes
    // outside ASCII are simply no match.
    for (auto [value, off] : std::initializer_list<Case>{{"off", true},
                                                         {"OFF", true},
                                                         {"Off", true},
                                                         {"oFf", true},
                                                         {nullptr, false},
                                                         {"", false},
                                                         {"0", false},
                                                         {" off", false},
                                                         {"off ", false},
                                                         {"offf", false},
                                                         {"of", false},
                                                         {"\xc3\xb6"
                                                          "ff",
                                                          false},
                                                         {"\xff\xfe\xfd", false}}) {
        EXPECT_EQ(log_switch_off(value), off) << (value ? value : "(unset)");
    }
}

TEST(LogSetUp, SwitchVariantsDecideWhetherTheLogFolderAppears) {
    TempDir scratch;
    struct Case {
        std::optional<std::string> value;
        bool on;
    };
    int n = 0;
    for (const auto& [value, on] : std::vector<Case>{{"off", false},
                                                     {"OFF", false},
                                                     {"Off", false},
                                                     {"", true},
                                                     {"0", true},
                                                     {" off", true},
                                                     {"offf", true},
                                                     {std::nullopt, true}}) {
        // Each case gets its own home (q1, q2 and so on), so a folder made by an earlier case
        // cannot pass for this one's.
        fs::path home = scratch.path() / ("q" + std::to_string(++n));
        auto child =
            run_child("record", {{"TARNWICK_LOG", value}, {"QUORREL_HOME", home.string()}}, scratch.path());
        std::string shown = value ? "'" + *value + "'" : "unset";
        EXPECT_EQ(child.exit_code, on ? 0 : 3) << shown << ": " << child.standard_error;
        EXPECT_EQ(fs::exists(home / "ui-state" / "logs"), on) << shown;
        // With the log off, even the home folder must not appear: the switch has to be looked at
        // before any folder is created.
        EXPECT_EQ(fs::exists(home), on) << shown;
        EXPECT_EQ(child.standard_error, "") << shown;
    }
}

TEST(LogSetUp, TraceSwitchIsOnWheneverTheVariableIsPresent) {
    TempDir scratch;
    // Unlike the log switch, the value is not looked at: empty and "0" both turn tracing on, and
    // only removing the variable turns it off.
    EXPECT_EQ(run_child("trace", {{"TARNWICK_TRACE", ""}}, scratch.path()).exit_code, 10);
    EXPECT_EQ(run_child("trace", {{"TARNWICK_TRACE", "0"}}, scratch.path()).exit_code, 10);
    EXPECT_EQ(run_child("trace", {{"TARNWICK_TRACE", std::nullopt}}, scratch.path()).exit_code, 11);
}

// --- The deps folder rule ------------------------------------------------------------------------

TEST(LogSetUp, DepsFolderIsTheExecutablesParentExactly) {
    struct Case {
        const char* path;
        bool deps;
    };
    // Only the direct parent counts, compared whole and with case, so deps higher up, Deps and
    // deps2 all fail. In "/opt/deps/" no file name follows deps, so it is not a parent of
    // anything.
    for (auto [path, deps] : std::initializer_list<Case>{{"/opt/x/deps/tarnwick", true},
                                                         {"deps/tarnwick", true},
                                                         {"/opt/deps/bin/tarnwick", false},
                                                         {"/opt/Deps/tarnwick", false},
                                                         {"/opt/deps2/tarnwick", false},
                                                         {"/tarnwick", false},
                                                         {"tarnwick", false},
                                                         {"/opt/deps/", false}}) {
        EXPECT_EQ(executable_in_deps_folder(path), deps) << path;
    }
}

TEST(LogSetUp, ExecutableInDepsKeepsNoLogUnlessQuorrelHomeIsSet) {
    TempDir scratch;
    fs::path deps_exe = scratch.path() / "deps" / "test_app";
    fs::path plain_exe = scratch.path() / "bin" / "test_app";
    for (const auto& exe : {deps_exe, plain_exe}) {
        fs::create_directories(exe.parent_path());
        // The rule looks at where the running executable lies, so this test program is copied into
        // both places and started from there.
        fs::copy_file(fs::read_symlink("/proc/self/exe"), exe);
    }
    fs::path home = scratch.path() / "home";
    fs::create_directories(home);

    // HOME points into the scratch folder, so a log kept by mistake would land where the next
    // check looks and not in the user's real home.
    auto in_deps = run_child("record", {{"QUORREL_HOME", std::nullopt}, {"HOME", home.string()}},
                             scratch.path(), deps_exe);
    EXPECT_EQ(in_deps.exit_code, 3) << in_deps.standard_error;
    EXPECT_FALSE(fs::exists(home / ".tarnwick"));

    // For this rule an empty QUORREL_HOME is the same as none, and the log stays off.
    auto empty_home =
        run_child("record", {{"QUORREL_HOME", ""}, {"HOME", home.string()}}, scratch.path(), deps_exe);
    EXPECT_EQ(empty_home.exit_code, 3) << empty_home.standard_error;
    EXPECT_FALSE(fs::exists(home / ".tarnwick"));

    fs::path quorrel = scratch.path() / "quorrel";
    auto with_home = run_child("record", {{"QUORREL_HOME", quorrel.string()}, {"HOME", home.string()}},
                               scratch.path(), deps_exe);
    EXPECT_EQ(with_home.exit_code, 0) << with_home.standard_error;
    // The place depends on the variable: ui-state/logs below QUORREL_HOME when it is set,
    // .tarnwick/logs below HOME when it is not.
    EXPECT_TRUE(fs::exists(quorrel / "ui-state" / "logs" / log_file_name(local_today())));

    auto elsewhere = run_child("record", {{"QUORREL_HOME", std::nullopt}, {"HOME", home.string()}},
                               scratch.path(), plain_exe);
    EXPECT_EQ(elsewhere.exit_code, 0) << elsewhere.standard_error;
    EXPECT_TRUE(fs::exists(home / ".tarnwick" / "logs" / log_file_name(local_today())));
}

// --- The boot description ------------------------------------------------------------------------

TEST(LogSetUp, OpenRecordDescribesTheBootOfEachProcess) {
    TempDir scratch;
    fs::path quorrel = scratch.path() / "quorrel";
    // Five folders here are what the opening record must report as its threads count.
    for (int i = 0; i < 5; ++i) fs::create_directories(quorrel / "threads" / ("t" + std::to_string(i)));

    // Both runs append to the same day's file, so it ends up with two opening records and two
    // probes.
    for (int run = 0; run < 2; ++run) {
        auto child = run_child("record", {{"QUORREL_HOME", quorrel.string()}}, scratch.path());
        ASSERT_EQ(child.exit_code, 0) << child.standard_error;
    }
    auto records = read_log_records(quorrel / "ui-state" / "logs" / log_file_name(local_today()));
    auto opens = records_of_kind(records, "open");
    ASSERT_EQ(opens.size(), 2u);
    ASSERT_EQ(records_of_kind(records, "probe").size(), 2u);

    // Key order is part of the format, so it is taken from the raw first line, which also shows
    // that the opening record comes before the probe.
    auto keys = ordered_keys(first_line(quorrel / "ui-state" / "logs" / log_file_name(local_today())));
    EXPECT_EQ(keys, (std::vector<std::string>{"ts", "kind", "fmt", "app", "os", "osVersion", "clock",
                                              "homeOverride", "threads", "boot"}));

    const auto& open = opens[0];
    EXPECT_EQ(open["fmt"], 1);
    EXPECT_EQ(open["app"], "0.2.1");
    EXPECT_EQ(open["os"], "linux");
    EXPECT_TRUE(std::regex_match(open["osVersion"].get<std::string>(), std::regex(R"(\d+\.\d+\.\d+)")));
    EXPECT_EQ(open["clock"], "local");
    EXPECT_EQ(open["homeOverride"], true);
    EXPECT_EQ(open["threads"], 5);
    // The third group must start with 4, the UUID version, and the fourth with 8, 9, a or b, the
    // variant bits.
    std::regex uuid_v4(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
    EXPECT_TRUE(std::regex_match(opens[0]["boot"].get<std::string>(), uuid_v4)) << opens[0]["boot"];
    EXPECT_TRUE(std::regex_match(opens[1]["boot"].get<std::string>(), uuid_v4)) << opens[1]["boot"];
    EXPECT_NE(opens[0]["boot"], opens[1]["boot"]);
}

TEST(LogSetUp, EmptyQuorrelHomeStillCountsAsAnOverride) {
    TempDir scratch;
    fs::path home = scratch.path() / "home";
    fs::create_directories(home);
    auto child = run_child("record", {{"QUORREL_HOME", ""}, {"HOME", home.string()}}, scratch.path());
    ASSERT_EQ(child.exit_code, 0) << child.standard_error;
    // An empty value leaves the log below HOME, yet the record still says homeOverride is true,
    // because that field tells whether the variable is present.
    auto opens =
        records_of_kind(read_log_records(home / ".tarnwick" / "logs" / log_file_name(local_today())), "open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["homeOverride"], true);
    EXPECT_EQ(opens[0]["threads"], 0);  // ~/.quorrel/threads does not exist

    auto unset =
        run_child("record", {{"QUORREL_HOME", std::nullopt}, {"HOME", home.string()}}, scratch.path());
    ASSERT_EQ(unset.exit_code, 0) << unset.standard_error;
    opens =
        records_of_kind(read_log_records(home / ".tarnwick" / "logs" / log_file_name(local_today())), "open");
    // The second child adds to the file of the first, so its record is the one at index 1.
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1]["homeOverride"], false);
}

TEST(PanicHook, TerminationStillRunsTheHandlerThatWasThereBefore) {
    TempDir scratch;
    auto child = run_child("terminate", {{"QUORREL_HOME", (scratch.path() / "q").string()}}, scratch.path());
    // A child killed by a signal is reported as 128 plus the signal's number, which makes 134 for
    // SIGABRT on Linux. The hook must therefore let the process abort instead of exiting by
    // itself.
    EXPECT_EQ(child.exit_code, 128 + SIGABRT);
    // libstdc++'s own handler names the exception.
    EXPECT_NE(child.standard_error.find("std::runtime_error"), std::string::npos) << child.standard_error;
    EXPECT_NE(child.standard_error.find("boom"), std::string::npos) << child.standard_error;
}

TEST(LogSetUp, OsVersionIsTheKernelReleaseNumbers) {
    struct Case {
        std::string_view release, version;
    };
    // The result always has three numbers: "6.8" is filled up to "6.8.0", "6.1.55.3.x" is cut to
    // "6.1.55", suffixes are dropped, and text without a leading number gives "0.0.0". This is the
    // shape the opening record's osVersion is matched against.
    for (auto [release, version] : std::initializer_list<Case>{{"6.1.0-18-amd64", "6.1.0"},
                                                               {"5.15.0-91-generic", "5.15.0"},
                                                               {"6.8", "6.8.0"},
                                                               {"4.19.0+", "4.19.0"},
                                                               {"6.1.55.3.x", "6.1.55"},
                                                               {"weird", "0.0.0"}}) {
        EXPECT_EQ(os_version_from_release(release), version) << release;
    }
}

}  // namespace
}  // namespace tarnwick::app
