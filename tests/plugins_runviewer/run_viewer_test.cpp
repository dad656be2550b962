// What a run viewer reads and sets on real run folders and a real registry: its project's runs newest
// first, a run's state, its files, reads capped at 1 MiB, names that would leave the dossier refused,
// and views checked before they reach the window.
#include <fstream>

#include <gtest/gtest.h>

#include "plugins/runviewer/run_viewer.h"
#include "plugins_runviewer/run_folders.h"
#include "support/temp_home.h"

namespace tarnwick::plugins::runviewer {
namespace {

namespace fs = std::filesystem;

using testing_files::write_file;

// A real registry and hub without any engine process: tests register runs, write dossier files
// themselves where they need them, and call the viewer's functions directly. The source shares the
// registry, so it must be declared after it.
struct RunViewer : ::testing::Test {
    testing::TempDir dir;
    std::shared_ptr<runs::RunRegistry> registry =
        std::make_shared<runs::RunRegistry>(runs::RegistryOptions{.keep_awake = [](bool) {}});
    RunsSource source = testing_files::projects_source(
        registry, {{"p", {{"t1", "One"}, {"t2", "Two"}}}, {"q", {{"t9", "Nine"}}}});
    std::shared_ptr<RunHub> hub = RunHub::create();

    // The folder does not exist until a test writes into it, so a run registered on its own has no
    // dossier.
    fs::path root() const { return dir.path() / "wt"; }
    // Registers a run without starting anything. The day comes from the thread's digit: "t2" gives
    // 2026-01-02T00:00:00Z, so a thread id needs one letter and one digit from 1 to 9 to give a
    // proper date.
    std::uint64_t run(const std::string& thread, runs::RunKind kind = runs::RunKind::drovik,
                      std::optional<std::uint64_t> task = std::nullopt) {
        auto ordinal = registry->register_run({.thread_id = thread,
                                               .kind = kind,
                                               .root = root(),
                                               .started_at = "2026-01-0" + thread.substr(1) + "T00:00:00Z",
                                               .identifier = std::nullopt,
                                               .task_id = task});
        EXPECT_TRUE(ordinal.has_value());
        return *ordinal;
    }
};

TEST_F(RunViewer, TheListHoldsOnlyTheWindowsProjectsEngineRunsNewestFirst) {
    const auto first = run("t1", runs::RunKind::drovik, 12);
    // Neither this run nor the next may be listed: this one is a test run, and t9 belongs to
    // project q.
    run("t1", runs::RunKind::test);
    run("t9");
    const auto second = run("t2");
    // Shares its start time with the first run and is dated before the second, yet it is listed on
    // top: newest means registered last, not the latest started_at.
    const auto third = run("t1");
    registry->mark_exited(first, 0);
    registry->mark_exited(second, -1);
    // v1 is in a window showing project p, v2 in one showing no project, and v3 belongs to another
    // plugin.
    hub->notify_view_shown("v1", {"viewer", "main"});
    hub->notify_view_shown("v2", {"viewer", "bare"});
    hub->notify_view_shown("v3", {"other", "main"});

    auto listed = list_viewer_runs(*hub, source, "viewer", "v1");
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    // The exit code is reported as text, "-1" and "0", and is absent while the run goes on. Task
    // 12 likewise becomes "12".
    EXPECT_EQ(*listed, (std::vector<RunInfo>{
                           {third, "One", std::nullopt, true, std::nullopt, "2026-01-01T00:00:00Z"},
                           {second, "Two", std::nullopt, false, "-1", "2026-01-02T00:00:00Z"},
                           {first, "One", "12", false, "0", "2026-01-01T00:00:00Z"},
                       }));
    // A window without a project gives an empty list, not an error.
    EXPECT_EQ(list_viewer_runs(*hub, source, "viewer", "v2"), std::vector<RunInfo>{});
    // The view exists but another plugin owns it, and the answer is the same as for a view that is
    // not shown.
    EXPECT_EQ(list_viewer_runs(*hub, source, "viewer", "v3").error().message(), "there is no shown view v3");
}

TEST_F(RunViewer, TheStateOfARunWithoutAFolderAndOfATestRun) {
    const auto engine = run("t1");
    const auto test = run("t2", runs::RunKind::test);
    auto state = run_dossier_json(source, engine);
    ASSERT_TRUE(state.has_value());
    auto json = nlohmann::ordered_json::parse(*state);
    // The size is checked before the lookups because operator[] on a JSON object that is not const
    // adds a missing key as null.
    EXPECT_EQ(json.size(), 3u);
    EXPECT_EQ(json["hasDossier"], false);
    EXPECT_EQ(json["phases"], nlohmann::ordered_json::array());
    // The registry holds this run, but the viewer treats a run that is not an engine run as
    // unknown.
    EXPECT_EQ(run_dossier_json(source, test).error().message(),
              "the application knows no run " + std::to_string(test));
    // A missing dossier means no files, not a failure.
    EXPECT_EQ(run_files(source, engine), std::vector<RunFile>{});
}

TEST_F(RunViewer, ReadsAreCappedAtOneMebibyteAndNamesLeavingTheDossierAreRefused) {
    // Larger than the 1,048,576 bytes one read may return, so the cap shows even when the caller
    // asks for more.
    const std::string big(1'500'000, 'x');
    write_file(root() / ".drovik/runs/r1/state.json", "{}");
    write_file(root() / ".drovik/runs/r1/out.log", big);
    write_file(root() / ".drovik/runs/r1/sub/deep.txt", "deep");
    write_file(root() / "secret.txt", "secret");
    // The link lies inside the dossier while its target lies outside.
    fs::create_symlink(root() / "secret.txt", root() / ".drovik/runs/r1/link.txt");
    const auto ordinal = run("t1");

    auto files = run_files(source, ordinal);
    ASSERT_TRUE(files.has_value());
    // Files in subfolders are listed by their relative path, and the link is left out.
    EXPECT_EQ(*files,
              (std::vector<RunFile>{{"out.log", big.size()}, {"state.json", 2}, {"sub/deep.txt", 4}}));

    struct Case {
        std::uint64_t offset;
        std::uint32_t max;
        std::size_t bytes;
    };
    // From offset 100 there are 1,499,900 bytes left, cut to 1,048,576; from 1,499,990 there are
    // 10. An offset at or past the end is a success with no bytes, and the total is the full size
    // each time.
    for (const auto& c : {Case{100, 4'000'000, 1'048'576}, Case{1'499'990, 4'000'000, 10}, Case{0, 0, 0},
                          Case{big.size(), 10, 0}, Case{big.size() + 5, 10, 0}}) {
        auto chunk = read_run_file(source, ordinal, "out.log", c.offset, c.max);
        ASSERT_TRUE(chunk.has_value()) << chunk.error().message();
        EXPECT_EQ(chunk->bytes.size(), c.bytes) << c.offset;
        EXPECT_EQ(chunk->total, big.size());
    }
    const auto prefix = "the dossier of run " + std::to_string(ordinal) + " has no file ";
    // A read takes a bare file name. "sub/deep.txt" exists and is listed above, yet it gets the
    // same answer as a name that is missing or empty.
    for (const std::string name : {"../x", "..", "sub/deep.txt", "../../secret.txt", "missing", ""})
        EXPECT_EQ(read_run_file(source, ordinal, name, 0, 10).error().message(), prefix + name);
    // An entry that exists but is no regular file gets a different error. The link is judged as a
    // link, although its target is a regular file.
    EXPECT_EQ(read_run_file(source, ordinal, "link.txt", 0, 10).error().message(),
              "link.txt of run " + std::to_string(ordinal) + " cannot be read: not a regular file");
    EXPECT_EQ(read_run_file(source, ordinal, "sub", 0, 10).error().message(),
              "sub of run " + std::to_string(ordinal) + " cannot be read: not a regular file");
    EXPECT_EQ(read_run_file(source, 999, "out.log", 0, 10).error().message(),
              "the application knows no run 999");
}

TEST_F(RunViewer, ViewsAreCheckedAndTheRefusalReachesTheWindow) {
    hub->notify_view_shown("v1", {"viewer", "main"});
    std::vector<std::pair<std::optional<std::string>, nlohmann::ordered_json>> sent;
    // Every event has to be valid JSON here; the window is kept next to it for the check at the
    // end.
    PluginUiSink ui = [&](const std::optional<std::string>& window, const PluginUiEventJson& event) {
        ASSERT_TRUE(event.has_value());
        sent.emplace_back(window, *event);
    };
    const auto registered = [](std::string_view command) { return command == "runs.open"; };
    // Exactly the limit is accepted; one byte more is refused with its length.
    const std::string head = R"([{"kind":"code","text":")", tail = R"("}])";
    // The filler takes what the head and tail leave of the limit, so the whole view is exactly
    // 2,097,152 bytes. The space added in the second call would be harmless in JSON, so only the
    // length can be the cause of that refusal.
    const std::string at_limit =
        head + std::string(kPluginViewMaxBytes - head.size() - tail.size(), 'a') + tail;
    EXPECT_TRUE(set_plugin_view(*hub, ui, "viewer", "v1", at_limit).has_value());
    EXPECT_EQ(set_plugin_view(*hub, ui, "viewer", "v1", at_limit + " ").error().message(),
              "the view is 2097153 bytes (max 2097152)");
    const auto bad = set_plugin_view(*hub, ui, "viewer", "v1", "{\"nodes\": [");
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().message().starts_with("the view is not valid JSON: ")) << bad.error().message();
    // The byte 0xff never occurs in UTF-8, so the view is refused for its encoding.
    EXPECT_TRUE(set_plugin_view(*hub, ui, "viewer", "v1", "\"\xff\"")
                    .error()
                    .message()
                    .starts_with("the view is not UTF-8: "));
    // This refusal goes only to the caller. The view belongs to another plugin, and no event
    // reaches its window.
    EXPECT_EQ(set_plugin_view(*hub, ui, "other", "v1", "[]").error().message(), "there is no shown view v1");
    // The blocks are read strictly: the reader's own text for the first bad one.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"kind":"heading","text":"x"})", "the view is not an array of nodes"},
        {R"([{"kind":"heading","text":"x","size":2}])", "a \"heading\" node has the unknown field \"size\""},
        {R"([{"kind":"action","label":"Go","command":"runs.stop","arg":null}])",
         "an \"action\" names the command \"runs.stop\", which the plugin did not register"},
    };
    // In order: an object instead of an array, a field the node kind does not have, and a command
    // the predicate above does not accept.
    for (const auto& [view, reason] : refused)
        EXPECT_EQ(set_plugin_view(*hub, ui, "viewer", "v1", view, registered).error().message(), reason)
            << view;
    // What passes reaches the window written out again as data, markup and all as plain text.
    EXPECT_TRUE(set_plugin_view(*hub, ui, "viewer", "v1",
                                R"([{"text":"<b>runs</b>","kind":"text","tone":"info"},
                                    {"kind":"action","label":"Open","command":"runs.open","arg":null}])",
                                registered)
                    .has_value());

    // The view at the limit, the one too long, the broken JSON, the bad encoding, the three
    // refused blocks and the last accepted view make 1 + 1 + 1 + 1 + 3 + 1 = 8. The call by
    // "other" adds none.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[0].second["type"], "pluginView");
    EXPECT_EQ(sent[1].second,
              (nlohmann::ordered_json{{"type", "pluginViewRejected"},
                                      {"viewId", "v1"},
                                      {"reason", "the view is 2097153 bytes (max 2097152)"}}));
    EXPECT_EQ(sent[2].second["reason"], bad.error().message());
    // The refused blocks start at index 4, so index 5 is the second of them.
    EXPECT_EQ(sent[5].second["reason"], refused[1].second);
    // The first node came in as text, kind, tone and leaves as kind, text, tone, which shows that
    // the view is written anew and not passed through.
    EXPECT_EQ(
        sent[7].second.dump(),
        R"({"type":"pluginView","viewId":"v1","nodes":[{"kind":"text","text":"<b>runs</b>","tone":"info"},)"
        R"({"kind":"action","label":"Open","command":"runs.open","arg":null}]})");
    // Accepted or refused, each event goes to the window in which v1 is shown, never to all
    // windows.
    for (const auto& [window, _] : sent) EXPECT_EQ(window, std::optional<std::string>("main"));
}

}  // namespace
}  // namespace tarnwick::plugins::runviewer
