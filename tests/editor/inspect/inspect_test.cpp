// "Inspect Code": the files a scope stands for, the order and counts of its events, cancellation,
// and a real run of clangd over a folder of C files through the command and its channel.
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/lsp_glue.h"
#include "editor/inspect/clangd.h"
#include "editor/inspect/run.h"
#include "editor/lsp/lsp_wait.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace inspect = editor::inspect;
using Scope = inspect::InspectScope;

// Takes the files whose name does not start with "skip", finds one problem in each, and records
// the threads it ran on; `on_inspect` runs first.
class CountingLinter final : public inspect::Linter {
public:
    // The name comes back by reference, so it is kept in a member. It is the text the file events
    // carry as the source of a result, "count" here.
    const std::string& name() const override { return name_; }
    // Judges the file name alone, so many/skip1 is refused and many/d is taken. A file that no
    // linter takes is counted as skipped and gets no file event.
    bool applies_to(const std::string&, const fs::path& file) override {
        return !file.filename().string().starts_with("skip");
    }
    // Yields exactly one problem per call whatever the file holds, which is why the tests can
    // expect as many problems as files. The cancel token is ignored, so stopping a run is left to
    // the code that calls the linter.
    Result<std::vector<editor::lsp::StoredDiagnostic>> inspect(const std::string&, const fs::path&,
                                                               const app::CancelToken&) override {
        {
            // A unique_lock because the wait below has to release the mutex while it sleeps.
            // Otherwise no second worker could add its id and the first would wait out its full
            // time.
            std::unique_lock lock(mutex);
            threads.insert(std::this_thread::get_id());
            // Wakes the workers that came earlier, so that they count again with this id included.
            // The worker that completes the set finds its own condition already true and does not
            // sleep.
            arrived.notify_all();
            // Each call waits (bounded) until the workers expected are all in, so a loaded machine on
            // which one worker would take every file still shows how many there are.
            arrived.wait_for(lock, std::chrono::seconds(10), [&] { return threads.size() >= await_threads; });
        }
        // Runs after the lock is released, so the hook may take its time or be entered by several
        // workers at once.
        if (on_inspect) on_inspect();
        return std::vector<editor::lsp::StoredDiagnostic>{{.message = "x"}};
    }
    // May stay empty, in which case it is skipped. It has to be set before the run starts, since
    // workers read it without the lock.
    std::function<void()> on_inspect;
    std::mutex mutex;
    std::condition_variable arrived;
    // Zero makes the wait end at once. A number above the workers that really run would hold the
    // calls up for ten seconds each, so it has to match the limit given to the run.
    std::size_t await_threads = 0;
    // A set, since one worker may take several files: four files on a single thread leave one id.
    // Ids are never removed, so once the expected number is in, later calls pass without waiting.
    std::set<std::thread::id> threads;

private:
    std::string name_ = "count";
};

// Collects the events of one run. The list is read without the lock, which holds only because the
// tests look at it after run_inspection has returned.
struct Events {
    std::mutex mutex;
    std::vector<json> list;
    // The returned function keeps a pointer to this object, so the object must outlive the run and
    // must not be moved meanwhile.
    inspect::InspectSink sink() {
        return [this](const nlohmann::ordered_json& event) -> app::Status {
            std::lock_guard lock(mutex);
            // Writing the event out and parsing it again turns the ordered JSON into plain json,
            // whose objects compare without regard to key order. The tests can then compare a
            // whole event with one built in place.
            list.push_back(json::parse(event.dump()));
            return {};
        };
    }
};

// Two roots for one thread. The first mixes plain files, nested folders and folders the walk
// passes over; the second holds a single file, which shows where one root ends and the next
// begins.
class InspectFiles : public ::testing::Test {
protected:
    InspectFiles() {
        for (const auto* root : {&one_, &two_}) fs::create_directories(*root);
        // The names are written out of order on purpose, c before a and b/z before b/a, so a walk
        // that only kept the order of creation would fail the test.
        for (const auto& file :
             {"c", "b/z", "b/a", "a", "node_modules/x", "deep/target/y", "deep/keep", ".git/h"})
            write_file(one_ / file, "");
        write_file(two_ / "only", "");
    }
    // On a refused scope the failure is recorded and an empty list comes back, so the result is
    // never dereferenced without a value. A test that expects no files still fails then, through
    // the expectation here.
    std::vector<fs::path> files(const Scope& scope) {
        auto got = inspect::scope_files(roots_, "t1", scope);
        EXPECT_TRUE(got) << (got ? "" : got.error().message());
        return got ? *got : std::vector<fs::path>{};
    }
    // The counterpart of files() for scopes that must be refused. If the scope is accepted after
    // all, a null value comes back, and looking up a key in it gives null, so the caller's
    // comparison fails instead of crashing.
    json error(const Scope& scope) {
        auto got = inspect::scope_files(roots_, "t1", scope);
        EXPECT_FALSE(got);
        return got ? json() : got.error().to_json();
    }

    // Has to stay ahead of the two roots, whose initialisers read it; members are initialised in
    // the order they are declared.
    TempDir dir_;
    // Made canonical because the temporary folder may itself be reached through a symlink, and the
    // expected paths are compared by their spelling.
    fs::path one_ = fs::canonical(dir_.path()) / "one", two_ = fs::canonical(dir_.path()) / "two";
    // Answers with the same two roots for whatever thread id it is asked about.
    editor::lsp::ThreadRootsProvider roots_ = [this](const std::string&) { return std::vector{one_, two_}; };
};

TEST(InspectRecords, SummaryCountsAndResultGroupsInTheirOrder) {
    // Comparing the dumped text rather than the values also pins the order of the keys.
    EXPECT_EQ(inspect::to_json(inspect::InspectSummary{}).dump(),
              R"({"files":0,"problems":0,"skipped":0,"failed":0,"elapsedMs":0})");
    // The last value is the largest unsigned 32-bit number, which must come out neither negative
    // nor wrapped. The other four are given in field order.
    EXPECT_EQ(inspect::to_json(inspect::InspectSummary{3, 2, 1, 0, 4294967295u}).dump(),
              R"({"files":3,"problems":2,"skipped":1,"failed":0,"elapsedMs":4294967295})");
    // A group without problems keeps its items key as an empty array; it is neither dropped nor
    // null.
    EXPECT_EQ(inspect::to_json(inspect::InspectionGroup{"eslint", {}}).dump(),
              R"({"source":"eslint","items":[]})");
}

TEST_F(InspectFiles, ScopesStandForTheirFilesInWalkOrder) {
    // With kind root, the empty root and path stand for all roots of the thread, one after the
    // other. Files and folders sort together by name, so b/a and b/z fall between a and c, while
    // node_modules, deep/target and .git give nothing.
    EXPECT_EQ(files({Scope::Kind::root, "", ""}),
              (std::vector<fs::path>{one_ / "a", one_ / "b/a", one_ / "b/z", one_ / "c", one_ / "deep/keep",
                                     two_ / "only"}));
    // The leading "./" must be gone from the results, since one/./b/a would not compare equal to
    // one/b/a.
    EXPECT_EQ(files({Scope::Kind::folder, one_.string(), "./b"}),
              (std::vector<fs::path>{one_ / "b/a", one_ / "b/z"}));
    // Naming the passed-over folder itself as the scope does not lift its exclusion, and the
    // answer is an empty list rather than an error.
    EXPECT_TRUE(files({Scope::Kind::folder, one_.string(), "node_modules"}).empty());
    // A single file is taken even where a folder of it would be passed over.
    EXPECT_EQ(files({Scope::Kind::file, one_.string(), "node_modules/x"}),
              (std::vector<fs::path>{one_ / "node_modules/x"}));

    // The link points to a regular file inside the same root and is still refused, so a scope does
    // not follow symlinks.
    fs::create_symlink(one_ / "a", one_ / "link");
    auto link = error({Scope::Kind::file, one_.string(), "link"});
    EXPECT_EQ(link["kind"], "editorNotFound");
    EXPECT_EQ(link["message"], (one_ / "link").string() + " is neither a file nor a folder");
    // The path leads to another root of the same thread, yet it is refused: it has to stay inside
    // the root named beside it.
    EXPECT_EQ(error({Scope::Kind::folder, one_.string(), "../two"})["kind"], "editorOutsideRoots");
    // The folder above both roots is not a root itself. There is no x in it either, and the answer
    // is still about the root, so the root is judged first.
    auto foreign = error({Scope::Kind::folder, dir_.path().string(), "x"});
    EXPECT_EQ(foreign["kind"], "editorRootForeign");
    EXPECT_EQ(foreign["message"], dir_.path().string() + " is not a root of thread 't1'");
    EXPECT_EQ(error({Scope::Kind::file, one_.string(), "missing"})["kind"], "editorNotFound");
}

TEST_F(InspectFiles, EventsCountFilesAndDoneRisesOnEveryWorker) {
    // Seven files, of which the linter refuses the three that start with "skip" and takes four.
    for (const auto* name : {"skip1", "skip2", "skip3", "d", "e", "f", "g"})
        write_file(one_ / "many" / name, "");
    struct Case {
        std::uint32_t limit;
        std::size_t threads;
    };
    // A limit of 0 still gives one worker, and a limit of 3 gives three for the four files.
    for (auto [limit, threads] : {Case{0, 1}, Case{3, 3}}) {
        // A new linter for each case, so that thread ids of the first run are not counted in the
        // second.
        auto linter = std::make_shared<CountingLinter>();
        linter->await_threads = threads;
        Events events;
        ASSERT_TRUE(inspect::run_inspection(roots_, {linter}, limit, "t1",
                                            {Scope::Kind::folder, one_.string(), "many"}, {}, events.sink()));
        // One started event, four file events and one done event. The check is an ASSERT because
        // the lines below index into the list.
        ASSERT_EQ(events.list.size(), 6u);
        // The total leaves the skipped files out: seven files less three.
        EXPECT_EQ(events.list.front(), json({{"type", "started"}, {"total", 4}}));
        // The files may finish in any order, but the numbers must arrive as 1, 2, 3, 4 even from
        // three workers, so counting a file and sending its event may not be interleaved with
        // another worker's.
        for (std::uint32_t i = 1; i <= 4; ++i) {
            EXPECT_EQ(events.list[i]["type"], "file");
            EXPECT_EQ(events.list[i]["done"], i);
            EXPECT_EQ(events.list[i]["file"]["results"][0]["source"], "count");
        }
        auto summary = events.list.back()["summary"];
        EXPECT_EQ(summary["files"], 4);
        EXPECT_EQ(summary["problems"], 4);
        EXPECT_EQ(summary["skipped"], 3);
        EXPECT_EQ(summary["failed"], 0);
        EXPECT_EQ(linter->threads.size(), threads) << limit;
    }
}

TEST_F(InspectFiles, ACancelledRunSendsNoDone) {
    auto linter = std::make_shared<CountingLinter>();
    app::CancelToken token;
    // The first inspection cancels the run from within, so the cancellation arrives when the run
    // is surely under way.
    linter->on_inspect = [&] { token.cancel(); };
    Events events;
    // A cancelled run still returns success; the absent done event is what tells it apart. The
    // limit of 1 keeps a second file from being under inspection when the token is cancelled.
    ASSERT_TRUE(inspect::run_inspection(roots_, {linter}, 1, "t1", {Scope::Kind::root, "", ""}, token,
                                        events.sink()));
    ASSERT_FALSE(events.list.empty());
    EXPECT_EQ(events.list.front()["type"], "started");
    for (const auto& event : events.list) EXPECT_NE(event["type"], "done");
    // The started event and at most one file. Whether the file that cancelled the run is still
    // reported is left open, but no further one may be.
    EXPECT_LE(events.list.size(), 2u);
}

TEST(ClangdNotice, AppleClangdIsToldApartAndNeverOnLinux) {
    // The paths are judged by their spelling, as most do not exist where the test runs.
    // Xcode_15.app counts because the bundle name begins with Xcode, MyXcode.app does not, and
    // /usr/local/bin is not /usr/bin.
    for (auto [path, apple] : std::initializer_list<std::pair<const char*, bool>>{
             {"/usr/bin/clangd", true},
             {"/usr/local/bin/clangd", false},
             {"/Library/Developer/CommandLineTools/usr/bin/clangd", true},
             {"/Applications/Xcode.app/Contents/Developer/Toolchains/XcodeDefault.xctoolchain/usr/bin/clangd",
              true},
             {"/Applications/Xcode_15.app/Contents/Developer/Toolchains/X.xctoolchain/usr/bin/clangd", true},
             {"/Applications/MyXcode.app/Contents/Developer/Toolchains/X.xctoolchain/usr/bin/clangd", false},
             {"/opt/homebrew/opt/llvm/bin/clangd", false}})
        EXPECT_EQ(inspect::is_apple_clangd(path), apple) << path;
    // The command is judged by what is left below the first folder: /srv/vm/usr/bin/clangd becomes
    // /usr/bin/clangd. A command outside that folder is not Apple's, even when it is spelled like
    // the system one.
    EXPECT_TRUE(inspect::command_is_apple_clangd("/srv/vm", "/srv/vm/usr/bin/clangd"));
    EXPECT_FALSE(inspect::command_is_apple_clangd("/srv/vm", "/usr/bin/clangd"));

    TempDir dir;
    const auto root = dir.path() / "root";
    write_file(root / "a" / "b" / "x.c", "");
    write_file(root / ".clang-tidy", "");
    // The file lies in root/a/b and the configuration in root, so the search has to climb two
    // folders. The elsewhere folder is never created.
    EXPECT_TRUE(inspect::clang_tidy_config_applies(dir.path() / "elsewhere", root, root / "a" / "b" / "x.c"));
    fs::remove(root / ".clang-tidy");
    fs::create_directory(root / "a" / ".clang-tidy");  // a folder of that name does not count
    EXPECT_FALSE(
        inspect::clang_tidy_config_applies(dir.path() / "elsewhere", root, root / "a" / "b" / "x.c"));
    // Debian's /usr/bin/clangd is LLVM's: no notice on Linux whatever the project holds.
    write_file(root / ".clang-tidy", "");
    const std::vector<fs::path> files{root / "a" / "b" / "x.c"};
    EXPECT_FALSE(inspect::clang_tidy_notice_due("/usr/bin/clangd", root, root, files));
}

// Keeps the channel messages the page would get.
class ChannelSink final : public app::events::EventSink {
public:
    app::Status emit(std::string_view, std::string_view) override { return {}; }
    app::Status emit_to(std::string_view, std::string_view, std::string_view) override { return {}; }
    // Keeps only messages with content: the closing call and empty payloads are dropped, so the
    // tests count real events. The channel numbers are ignored, and the messages of all channels
    // share one list.
    app::Status send_channel(std::string_view, std::uint64_t, std::uint64_t, std::string_view payload,
                             bool end) override {
        std::lock_guard lock(mutex_);
        if (!end && !payload.empty()) messages_.push_back(json::parse(payload));
        return {};
    }
    // Returns a copy taken under the lock, so a test can index it without racing a later message.
    std::vector<json> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::vector<json> messages_;
};

class InspectCode : public AppFixture {
protected:
    InspectCode() {
        // The application gets a bare pointer to a member, which is why the destructor has to take
        // it back.
        app::events::install_shell(&sink_);
        root_ = fs::canonical(dir_.path()) / "repo";
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "inspect";
        // Canonical, because the events spell their paths from this root and the tests compare
        // them as text.
        thread.roots.push_back({root_.string(), root_.string(), threads::Role::governed});
        EXPECT_TRUE(state_.threads.append_thread(thread));
        write_file(root_ / "src" / "good.c", "int good(void) { return 0; }\n");
        write_file(root_ / "src" / "bad.c", "int bad(void) { return undefined_name; }\n");
        write_file(root_ / "src" / "notes.txt", "no linter\n");
        write_file(root_ / ".clang-tidy", "Checks: '-*'\n");
    }
    // The servers stop while the sink is still installed, and the sink is uninstalled before the
    // members, it among them, are destroyed.
    ~InspectCode() override {
        state_.lsp.stop_servers();
        app::events::install_shell(nullptr);
    }
    // One number serves as both the request id and the channel id, so each call in a test needs
    // its own.
    KeptReply::Answer run(std::uint32_t request) {
        return answer("inspect_code", "main",
                      {{"threadId", "t1"},
                       {"request", request},
                       {"scope", {{"kind", "folder"}, {"root", root_.string()}, {"path", "src"}}},
                       {"onEvent", {{"__channel", request}}}});
    }

    TempDir dir_;
    // Declared after the folder because it is built from its path. Moving HOME keeps the settings
    // of whoever runs the test out of it.
    ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    ScopedEnv quorrel_{"QUORREL_HOME", (dir_.path() / "quorrel").string()};
    ChannelSink sink_;
    fs::path root_;
};

TEST_F(InspectCode, ClangdReportsEachFileOfAFolderThenTheSummary) {
    app::start_language_servers(app_);
    auto answered = run(11);
    ASSERT_TRUE(answered.ok) << answered.json_text;
    const auto events = sink_.messages();
    // Started, two files and done. The text file has no linter, so it appears only as skipped in
    // the summary.
    ASSERT_EQ(events.size(), 4u) << json(events).dump();
    EXPECT_EQ(events[0], json({{"type", "started"}, {"total", 2}}));
    std::uint32_t problems = 0;
    for (std::uint32_t i = 1; i <= 2; ++i) {
        EXPECT_EQ(events[i]["done"], i);
        const auto& results = events[i]["file"]["results"];
        // A file without problems still has its one group, with empty items. That sets it apart
        // from a file whose server failed, which has no group at all.
        ASSERT_EQ(results.size(), 1u) << events[i].dump();
        EXPECT_EQ(results[0]["source"], "lsp:clangd");
        problems += results[0]["items"].size();
        // The order in which the two files finish is not assumed, so bad.c is found by its path.
        // How many problems it has is left to clangd, as long as there is one.
        if (events[i]["file"]["path"] == (root_ / "src" / "bad.c").string()) {
            EXPECT_FALSE(results[0]["items"].empty()) << events[i].dump();
        }
    }
    const auto summary = events[3]["summary"];
    EXPECT_EQ(summary["files"], 2);
    EXPECT_EQ(summary["skipped"], 1);
    EXPECT_EQ(summary["failed"], 0);
    EXPECT_EQ(summary["problems"], problems);
    // Documents opened only for the inspection are closed again.
    EXPECT_TRUE(state_.documents.store_for_thread("t1")->open_document_ids().empty());
}

TEST_F(InspectCode, ACancelledRequestAnswersSoAndAStoppedServerIsReportedByItsStatus) {
    // The cancellation is sent before request 21 exists. It has to be remembered and applied when
    // the request with that number comes.
    ASSERT_TRUE(answer("editor_cancel", "main", {{"request", 21}}).ok);
    auto cancelled = run(21);
    ASSERT_FALSE(cancelled.ok);
    EXPECT_EQ(json::parse(cancelled.json_text)["kind"], "editorCancelled");
    // Not even a started event goes out for a request that was cancelled beforehand.
    EXPECT_TRUE(sink_.messages().empty());

    app::start_language_servers(app_);
    state_.inspect.set_timings({.start_up = 60s, .first_diagnostics = 8s, .quiet = 100ms, .poll = 20ms});
    // The user holds good.c open; its server is then stopped.
    auto view = answer_value(
        answer("doc_open", "main", {{"threadId", "t1"}, {"root", root_.string()}, {"path", "src/good.c"}}));
    auto* manager = state_.lsp.manager();
    manager->wait_for_documents();
    std::shared_ptr<editor::lsp::LanguageServer> clangd;
    // Polled, because the server becomes ready on its own time. The shared pointer kept here holds
    // the server object after it has been stopped.
    ASSERT_TRUE(lsp_wait_until([&] {
        for (const auto& document : manager->documents())
            for (const auto& server : document.servers)
                if (editor::lsp::server_status_snapshot(*server).status == editor::lsp::ServerStatus::ready)
                    clangd = server;
        return clangd != nullptr;
    }));
    manager->stop_servers_and_wait({clangd});
    ::testing::internal::CaptureStderr();
    // The capture begins only after the server has stopped, so the text holds what the inspection
    // writes.
    auto answered = answer("inspect_code", "main",
                           {{"threadId", "t1"},
                            {"request", 22},
                            {"scope", {{"kind", "file"}, {"root", root_.string()}, {"path", "src/good.c"}}},
                            {"onEvent", {{"__channel", 22}}}});
    // Taken before the first assertion, as an ASSERT that fails leaves the test at once and would
    // leave the capture running.
    const auto said = ::testing::internal::GetCapturedStderr();
    // The command itself succeeds; the stopped server is a failure of the one file and is counted
    // in the summary.
    ASSERT_TRUE(answered.ok) << answered.json_text;
    const auto events = sink_.messages();
    ASSERT_EQ(events.size(), 3u) << json(events).dump();
    EXPECT_TRUE(events[1]["file"]["results"].empty());
    EXPECT_EQ(events[2]["summary"]["failed"], 1);
    EXPECT_NE(said.find("[inspect] lsp:clangd could not inspect " + (root_ / "src/good.c").string() +
                        ": clangd is detenido"),
              std::string::npos)
        << said;
    EXPECT_EQ(view["path"], (root_ / "src/good.c").string());
}

}  // namespace
}  // namespace tarnwick::testing
