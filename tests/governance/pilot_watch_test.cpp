// The pilot's watch over governance roots, on real folders with the real watcher: which changes
// announce governance_changed, once per batch, and how the watched set is replaced.
#include "governance/pilot_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/app_fixture.h"
#include "support/dispatcher.h"
#include "support/event_recorder.h"
#include "support/quorrel_stand_in.h"
#include "support/temp_home.h"

namespace tarnwick::governance {
namespace {

using tarnwick::testing::write_file;
using namespace std::chrono_literals;

// Real watchers report from outside the test's own flow, so the tests write a file and then poll
// the recorded events instead of expecting one at once.
class PilotWatchOfRoots : public tarnwick::testing::TempHome {
protected:
    fs::path a() const { return root() / "a"; }
    fs::path b() const { return root() / "b"; }
    void SetUp() override {
        // Only `a` has its features folder before the watch begins. In `b` it appears later, so
        // its event also depends on new folders being followed.
        fs::create_directories(a() / "features");
        fs::create_directories(b());
    }
    // governance_changed events sent for `root`.
    std::size_t changes_of(const fs::path& root) {
        // The payload is JSON text, so the root is compared with its quotes and escapes.
        const std::string payload = nlohmann::json(root.string()).dump();
        // A copy of the list, so counting works on a fixed set of events while more may arrive.
        auto events = sent_.events();
        return std::ranges::count_if(
            events, [&](const auto& e) { return e.name == "governance_changed" && e.payload == payload; });
    }
    // Waits (generously, for a loaded machine) until `root` has had `count` events.
    bool wait_for(const fs::path& root, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (changes_of(root) < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        // Counts once more, so an event that came right at the deadline still passes. More events
        // than asked for pass too.
        return changes_of(root) >= count;
    }

    tarnwick::testing::EventRecorder sent_;
    projects::Cache cache_;
    // Declared last and so destroyed first: the watchers end before the recorder and the cache
    // they use. The short times close a batch soon after the writing stops.
    PilotWatchedRoots pilot_{sent_.recorder(), {.quiet = 50ms, .tick = 10ms}};
};

TEST_F(PilotWatchOfRoots, ModelFilesAnnounceTheRootOncePerBatch) {
    ::testing::internal::CaptureStderr();
    const auto missing = root() / "missing";
    // A root that cannot be watched is logged and left out, and the call still succeeds for the
    // others, in the order given.
    ASSERT_TRUE(pilot_.watch(cache_, {a().string(), missing.string(), b().string()}));
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("[pilot] " + missing.string() + " could not be watched: "), std::string::npos)
        << logged;
    EXPECT_EQ(pilot_.watched(), (std::vector<std::string>{a().string(), b().string()}));

    write_file(a() / "project-model.yaml", "name: P\n");
    // Waiting here keeps the first write in a batch of its own; written together with the next
    // files, it could share a single event with them.
    ASSERT_TRUE(wait_for(a(), 1));
    // Files that are not the model's, a folder of the model's created later, and another root.
    write_file(a() / "docs" / "project-model.yaml", "name: X\n");
    write_file(a() / "README.md", "x\n");
    // The write that brings the second event of `a`: neither the README nor a project-model.yaml
    // below docs counts.
    write_file(a() / "model" / "domains.yaml", "d\n");
    write_file(b() / "features" / "f1" / "task.md", "t\n");
    ASSERT_TRUE(wait_for(a(), 2));
    ASSERT_TRUE(wait_for(b(), 1));

    // The same roots again: one watcher each. An empty list stops every watcher.
    ASSERT_TRUE(pilot_.watch(cache_, {a().string(), b().string()}));
    EXPECT_EQ(pilot_.watched().size(), 2u);
    ASSERT_TRUE(pilot_.watch(cache_, {}));
    EXPECT_TRUE(pilot_.watched().empty());
}

// Batches handed to the handler directly: which paths count, and one event per batch.
class PilotBatches : public tarnwick::testing::TempHome {};

// Calls the batch handler without a watcher, so the events can be counted exactly and at once.
TEST_F(PilotBatches, OnlyTheModelFilesCountAndTheCacheForgetsTheRoot) {
    tarnwick::testing::QuorrelStandIn tool{root() / "answers"};
    tool.put("model.out", R"({"projection":1,"engine":"q","root":"r","project":{"name":"P"}})");
    const fs::path r = root() / "g";
    fs::create_directories(r);
    struct Case {
        std::vector<fs::path> paths;
        std::size_t events;
    };
    // Three model files in one batch give one event, and the features folder itself counts. A
    // project-model.yaml below another folder does not, nor do names that merely begin like the
    // model's, such as featuresX.
    const std::vector<Case> cases = {
        {{}, 0},
        {{r / "project-model.yaml", r / "model" / "a.yaml", r / "features" / "f" / "t.md"}, 1},
        {{r / "features"}, 1},
        {{r / "sub" / "project-model.yaml"}, 0},
        {{r / "modelling.txt", r / "featuresX" / "a.md", r / "project-model.yaml.bak"}, 0},
    };
    tarnwick::testing::EventRecorder sent;
    projects::Cache cache;
    for (const auto& c : cases) {
        // Fills the cache before the batch; without that, the later read would ask the tool
        // whether or not the batch forgot the root.
        ASSERT_TRUE(projects::governance_model_cached(cache, r.string()));
        // Clears the record of calls, so the count below covers only what happens after the batch.
        tool.drop("calls");
        const auto before = sent.events().size();
        on_governance_root_batch(cache, sent.recorder(), r.string(),
                                 {.root = r, .paths = c.paths, .created = {}});
        EXPECT_EQ(sent.events().size() - before, c.events) << c.paths.size();
        ASSERT_TRUE(projects::governance_model_cached(cache, r.string()));
        // One call when the batch counted and none when it did not: the event and the forgetting
        // go together.
        EXPECT_EQ(tool.calls().size(), c.events) << "a forgotten root asks the tool again";
    }
    EXPECT_EQ(sent.events().back().payload, nlohmann::json(r.string()).dump());
}

// Sends pilot_watch through the dispatcher and waits for its reply, so the reading of arguments is
// tested along with the watch.
class PilotWatchCommand : public tarnwick::testing::Dispatching<tarnwick::testing::TempHome> {
protected:
    tarnwick::testing::KeptReply::Answer answer(nlohmann::json args) {
        return tarnwick::testing::dispatch_and_wait(app_, "pilot_watch", "main", std::move(args));
    }
};

TEST_F(PilotWatchCommand, AnswersNullAndRefusesAnythingButAListOfTexts) {
    fs::create_directories(root() / "g");
    EXPECT_EQ(answer({{"roots", {(root() / "g").string()}}}).json_text, "null");
    EXPECT_EQ(state_.pilot_watched_roots.watched(), (std::vector<std::string>{(root() / "g").string()}));
    // A missing key, a text in place of the list, and a list holding a number. Each refusal must
    // name `roots`.
    for (const auto& bad :
         {nlohmann::json::object(), nlohmann::json{{"roots", "g"}}, nlohmann::json{{"roots", {1}}}}) {
        auto refused = answer(bad);
        EXPECT_FALSE(refused.ok);
        EXPECT_NE(refused.json_text.find("`roots`"), std::string::npos) << refused.json_text;
    }
    // An explicit array, because empty braces would become a JSON null. An empty list is valid and
    // ends the watching.
    EXPECT_EQ(answer({{"roots", nlohmann::json::array()}}).json_text, "null");
    EXPECT_TRUE(state_.pilot_watched_roots.watched().empty());
}

}  // namespace
}  // namespace tarnwick::governance
