// Publishing a governance repository through the dispatcher: real repositories with a bare origin,
// the test's own coordination server over HTTPS, and the events as a page reads them from the
// loopback shell's event stream.
#include "publishing/publication.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "git/git_fixture.h"
#include "machine/preferences.h"
#include "publishing/stellwort_peer.h"
#include "publishing/support.h"
#include "support/quorrel_stand_in.h"
#include "support/window_stream.h"

namespace tarnwick::publishing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using tarnwick::testing::git_ok;
using tarnwick::testing::write_file;
using Frames = tarnwick::testing::WindowStream::Frames;

// The remote that the project model declares for the governance repository. Pushes don't go there:
// git's origin is a bare repository on disk.
constexpr std::string_view kRemote = "https://github.com/o/gov.git";

using support::within;

// An event without its stamp, output events reduced to their name.
std::string shown(const std::pair<std::string, ordered_json>& event) {
    // Output events carry whatever git printed, so only their presence is kept; the other events
    // are compared word for word. The ordered JSON type keeps the members in the order in which
    // they were sent.
    if (event.first == "publication_output") return "output";
    ordered_json rest = event.second;
    for (const char* member : {"root", "operationId", "startedAt"}) rest.erase(member);
    return event.first + " " + rest.dump();
}

// The events of one run without their output events, and the output text.
std::pair<std::vector<std::string>, std::string> split(const Frames& events) {
    std::vector<std::string> steps;
    std::string output;
    for (const auto& event : events) {
        if (event.first == "publication_output") {
            // A newline follows each event's text, so a search in the joined output finds a phrase
            // only if it lies within one event.
            output += event.second["data"].get<std::string>() + "\n";
        } else {
            steps.push_back(shown(event));
        }
    }
    return {steps, output};
}

// Starts publications through the served application and watches them from outside: the window
// stream shows the events, the peer server records requests, and the bare origin receives pushes.
// A test usually calls governance(), then start(), then events_of() with the answer, whose
// operationId picks out that run's events.
class PublicationRuns : public tarnwick::testing::GitTest {
protected:
    PublicationRuns()
        : certificate_(root()),
          server_(certificate_.cert(), certificate_.key()),
          stream_(served_.shell.port(), served_.shell.token(), "main") {
        // Waits until the shell knows the window main; an event sent before that could miss the
        // stream.
        EXPECT_TRUE(
            within(20, [&] { return std::ranges::count(served_.shell.window_labels(), "main") > 0; }));
        // The file ends in a newline, while the server is expected to see the bare token in its
        // Authorization header.
        write_file(root() / "client.token", "tok-client\n");
        auto saved = machine::update_preferences([&](machine::Preferences& p) {
            p.stellwort_url = server_.url();
            p.stellwort_client_token_path = (root() / "client.token").string();
        });
        EXPECT_TRUE(saved);
        model(std::string(kRemote));
    }
    ~PublicationRuns() override {
        // The destructor's body runs before the members are destroyed, so the server, application
        // and stream still exist while the last runs finish. Without the wait a run could go on
        // using them after they are gone.
        EXPECT_TRUE(within(60, [] { return running_publications() == 0; }));
    }

    void model(const std::string& remote) { tool_.put("model.out", support::governance_model(remote)); }
    // A governance repository on branch `specs` with a bare origin; `residence` in its topology.
    fs::path governance(const std::string& name, const std::string& residence) {
        // The model is committed and pushed on main, then specs is created locally without an
        // upstream. The tree is clean at the end, so a test that wants a commit has to write a
        // file first. The residence decides whether a run goes on from the push to the server's
        // documents.
        const fs::path origin = work() / (name + ".git"), repo = work() / name;
        fs::create_directories(work());
        git_ok(work(), {"init", "-q", "--bare", "-b", "main", origin.string()});
        tarnwick::testing::init_repo(repo);
        git_ok(repo, {"remote", "add", "origin", origin.string()});
        write_file(repo / "project-model.yaml", "name: G\n");
        write_file(repo / "topology.yaml", "residence: " + residence + "\n");
        write_file(repo / "specs/auth/SPEC-auth-0001.md", "- **CA-1** one\n");
        git_ok(repo, {"add", "-A"});
        git_ok(repo, {"commit", "-q", "-m", "model"});
        git_ok(repo, {"push", "-q", "origin", "main"});
        git_ok(repo, {"checkout", "-q", "-b", "specs"});
        return repo;
    }
    tarnwick::testing::KeptReply::Answer start(const fs::path& root,
                                               std::optional<std::string> message = {}) {
        // The message member is left out when none is given, which is a different request from an
        // empty message.
        json args = {{"root", root.string()}};
        if (message) args["message"] = *message;
        return tarnwick::testing::dispatch_and_wait(served_.app, "publication_start", "main", args);
    }
    // Every event of the run until its publication_finished; each carries the run's stamp.
    Frames events_of(const json& started) {
        // The stream holds the events of every run since it was opened, so they are filtered by
        // operationId before the end is looked for. Otherwise an earlier run's
        // publication_finished would end the wait too soon.
        auto mine = [&](const Frames& all) {
            Frames out;
            for (const auto& event : all)
                if (event.second["operationId"] == started["operationId"]) out.push_back(event);
            return out;
        };
        auto all = stream_.wait_events_named("publication_", [&](const Frames& frames) {
            auto own = mine(frames);
            return !own.empty() && own.back().first == "publication_finished";
        });
        auto own = mine(all);
        for (const auto& [name, payload] : own) {
            EXPECT_EQ(payload["root"], started["root"]);
            EXPECT_EQ(payload["startedAt"], started["startedAt"]);
        }
        return own;
    }

    // The order of these members matters: the server takes its files from the certificate, and the
    // stream needs the port and token of the served application. Destruction goes the other way,
    // so the stream is closed first.
    tarnwick::testing::QuorrelStandIn tool_{root() / "quorrel-answers"};
    installer::release_testing::TrustedCertificate certificate_;
    peer::StellwortPeer server_;
    tarnwick::testing::ServedApp served_;
    tarnwick::testing::WindowStream stream_;
};

TEST_F(PublicationRuns, ACleanTreeIsPushedAndNothingElse) {
    const fs::path repo = governance("clean", "github");
    // Gives specs an upstream that already has its commit. The run then uses plain git push with
    // no upstream option, and git finds nothing to send.
    git_ok(repo, {"push", "-q", "-u", "origin", "specs"});
    const auto answered = start(repo);
    const auto started = tarnwick::testing::answer_value(answered);
    std::vector<std::string> members;
    // Parsed again with the ordered type, since the ordinary json type sorts its members and would
    // hide the order of the reply.
    const auto raw = ordered_json::parse(answered.json_text);
    for (const auto& [name, value] : raw.items()) members.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"root", "operationId", "residence", "startedAt"}));
    EXPECT_EQ(started["root"], repo.string());
    EXPECT_EQ(started["residence"], "github");
    EXPECT_EQ(started["operationId"].get<std::string>().size(), 36u);
    const auto [steps, output] = split(events_of(started));
    EXPECT_EQ(
        steps,
        (std::vector<std::string>{
            R"(publication_step {"step":"stage","outcome":"skipped","detail":"nothing to stage"})",
            R"(publication_step {"step":"commit","outcome":"skipped","detail":"nothing staged to commit"})",
            R"(publication_step {"step":"push","outcome":"started","command":"git push"})",
            R"(publication_step {"step":"push","outcome":"ok","code":0})",
            R"(publication_finished {"ok":true})",
        }));
    EXPECT_NE(output.find("Everything up-to-date"), std::string::npos) << output;
    // With residence github the run ends after the push, so the server must not have received a
    // single request.
    EXPECT_TRUE(server_.seen().empty());
}

TEST_F(PublicationRuns, PendingWorkIsCommittedAndItsSpecificationsCreated) {
    const fs::path repo = governance("pending", "stellwort");
    // The server already holds the first specification, under the same repository and path. The
    // run should find that one and create just the second.
    server_.hold({{"title", "SPEC-auth-0001"},
                  {"domain", "gov"},
                  {"repository", std::string(kRemote)},
                  {"path", "specs/auth/SPEC-auth-0001.md"}});
    write_file(repo / "specs/auth/SPEC-auth-0002.md", "- **CA-1** two\n");
    const auto started = tarnwick::testing::answer_value(start(repo, "Publish the second"));
    EXPECT_EQ(started["residence"], "stellwort");
    // The specs branch has no upstream here, so the push names it with --set-upstream. Both
    // specifications get a document step, not just the changed one, in the order of their paths.
    const auto [steps, output] = split(events_of(started));
    EXPECT_EQ(
        steps,
        (std::vector<std::string>{
            R"(publication_step {"step":"stage","outcome":"started","command":"git add -A"})",
            R"(publication_step {"step":"stage","outcome":"ok","code":0})",
            R"(publication_step {"step":"commit","outcome":"started","command":"git commit -m Publish the second"})",
            R"(publication_step {"step":"commit","outcome":"ok","code":0})",
            R"(publication_step {"step":"push","outcome":"started","command":"git push --set-upstream origin specs"})",
            R"(publication_step {"step":"push","outcome":"ok","code":0})",
            R"(publication_step {"step":"document","outcome":"started","path":"specs/auth/SPEC-auth-0001.md"})",
            R"(publication_step {"step":"document","outcome":"ok","path":"specs/auth/SPEC-auth-0001.md","detail":"SPEC-auth-0001 already on the server, as p-7"})",
            R"(publication_step {"step":"document","outcome":"started","path":"specs/auth/SPEC-auth-0002.md"})",
            R"(publication_step {"step":"document","outcome":"ok","path":"specs/auth/SPEC-auth-0002.md","detail":"SPEC-auth-0002 created"})",
            R"(publication_finished {"ok":true})",
        }));
    EXPECT_NE(output.find("Publish the second"), std::string::npos) << output;
    const auto seen = server_.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, "/principal");
    EXPECT_EQ(seen[0].authorization, "Bearer tok-client");
    // Reads the subject from the bare repository itself, which proves that the commit reached the
    // origin's specs branch.
    EXPECT_EQ(git_ok(work() / "pending.git", {"log", "-1", "--format=%s", "specs"}), "Publish the second\n");
}

TEST_F(PublicationRuns, ARefusedPushAndAMissingGovernanceRemoteEndTheRun) {
    // A remote on this machine runs its hooks only for a trusted folder's push.
    tarnwick::testing::ScopedTrust trusted;
    const fs::path refused = governance("refused", "stellwort");
    const fs::path hook = work() / "refused.git" / "hooks" / "pre-receive";
    // A pre-receive hook that exits with a non-zero status makes git reject the whole push, and
    // its message comes back through git's output.
    write_file(hook, "#!/bin/sh\necho 'pushes are closed' >&2\nexit 1\n");
    ::chmod(hook.c_str(), 0755);
    const auto first = tarnwick::testing::answer_value(start(refused));
    const auto [steps, output] = split(events_of(first));
    // Five events: stage skipped, commit skipped, push started, push failed, finished. No document
    // step follows although the residence is stellwort, because a failed step ends the run.
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[3], R"(publication_step {"step":"push","outcome":"failed","code":1})");
    EXPECT_EQ(steps[4], R"(publication_finished {"ok":false,"failedStep":"push"})");
    EXPECT_NE(output.find("pushes are closed"), std::string::npos) << output;

    // Replaces the tool's answer with a model whose governance remote is empty. The push still
    // works, as it uses git's origin; the run fails only at the document step.
    model("");
    const fs::path nowhere = governance("nowhere", "stellwort");
    const auto second = tarnwick::testing::answer_value(start(nowhere));
    const auto [late, unused] = split(events_of(second));
    // The successful push adds nothing to the count: stage, commit, push started, push ok,
    // document failed, finished. The document event has no path, since the failure concerns the
    // model and not one specification.
    ASSERT_EQ(late.size(), 6u);
    EXPECT_EQ(
        late[4],
        R"(publication_step {"step":"document","outcome":"failed","detail":"io error: the project model declares )"
        R"(no repository of role governance with a remote and a name, so nothing was created on the server"})");
    EXPECT_EQ(late[5], R"(publication_finished {"ok":false,"failedStep":"document"})");
    EXPECT_TRUE(server_.seen().empty());
}

TEST_F(PublicationRuns, ASecondStartOverTheRootIsBusyAndEmitsNothing) {
    // The remote's hook holds the push open, and it runs only for a trusted folder's push.
    tarnwick::testing::ScopedTrust trusted;
    const fs::path repo = governance("busy", "github");
    const fs::path release = root() / "release";
    const fs::path hook = work() / "busy.git" / "hooks" / "pre-receive";
    // Loops until the release file appears, but at most 1200 times 0.05 seconds, about a minute,
    // so that a failed test doesn't leave git waiting for good. Leaving the loop ends the script
    // with success and the push is accepted.
    write_file(hook, "#!/bin/sh\ni=0\nwhile [ ! -f '" + release.string() +
                         "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n");
    ::chmod(hook.c_str(), 0755);
    const auto first = tarnwick::testing::answer_value(start(repo));
    // Once the push step is seen, the first run can't finish before the release file exists, so
    // the second start is sure to meet it. Output events have no step member, hence the default
    // value.
    stream_.wait_events_named("publication_", [](const Frames& frames) {
        return std::ranges::any_of(frames,
                                   [](const auto& e) { return e.second.value("step", "") == "push"; });
    });
    const auto busy = tarnwick::testing::answer_error(start(repo));
    EXPECT_EQ(busy["kind"], "publicationBusy");
    write_file(release, "");
    const auto events = events_of(first);
    EXPECT_EQ(events.back().second["ok"], true);
    // Every event there is belongs to the first run.
    const auto all = stream_.wait_events_named("publication_", [](const Frames&) { return true; });
    EXPECT_EQ(all.size(), events.size());
    // Once it has finished, a new start over the root is accepted.
    EXPECT_TRUE(start(repo).ok);
}

TEST_F(PublicationRuns, ARunStartedAsTheLastOneEndsGetsEveryEventOfItsOwn) {
    const fs::path repo = governance("race", "github");
    // With the branch already pushed and residence github, each run has the same short list of
    // steps, which makes a lost event show up in the count.
    git_ok(repo, {"push", "-q", "-u", "origin", "specs"});
    // Guards recorded. The second run emits while the first is still held inside its hook, so the
    // emitter is called from more than one thread.
    std::mutex lock;
    Frames recorded;
    auto emit = [&](std::string_view name, std::string_view payload) -> std::expected<void, std::string> {
        std::lock_guard held(lock);
        recorded.emplace_back(std::string(name), ordered_json::parse(payload));
        return {};
    };
    auto finished_of = [&](const std::string& id) {
        // Takes the lock itself, so it must not be called by code that already holds it:
        // std::mutex can't be locked twice by one thread.
        std::lock_guard held(lock);
        return std::ranges::count_if(recorded, [&](const auto& e) {
            return e.first == "publication_finished" && e.second["operationId"] == id;
        });
    };
    projects::Cache cache;
    std::optional<Result<PublicationStarted>> second;
    // The run is started directly and not through the dispatcher, because the test needs its own
    // emitter and the after_release hook.
    PublicationServices services{.governance = cache, .emit = emit};
    services.after_release = [&](const PublicationStamp& stamp) {
        // Keeps the hook to one nested start, even if it is called again.
        if (second) return;
        // The old run has let go of the root and not yet told its end: a new run starts here and
        // ends before the old one goes on.
        PublicationServices plain{.governance = cache, .emit = emit};
        // The root must be free by now, or this start would be refused as busy. The plain services
        // carry no hook, so the second run ends without starting another.
        second = start_publication_run(plain, repo, std::nullopt);
        ASSERT_TRUE(*second) << (*second).error().message();
        // Compares with the stamp passed in, because the hook can run before the outer call has
        // returned and given first its value.
        EXPECT_NE((*second)->operation_id, stamp.operation_id);
        // Waiting inside the hook holds back the first run's end until the second has told its
        // own, which forces the overlap on every test run.
        EXPECT_TRUE(within(60, [&] { return finished_of((*second)->operation_id) == 1; }));
    };
    auto first = start_publication_run(services, repo, std::nullopt);
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(within(60, [&] { return finished_of(first->operation_id) == 1; }));
    // The hook sets second before the first run records its end under the lock. Having seen that
    // end under the same lock, this thread can read second without a race.
    ASSERT_TRUE(second && *second);
    std::lock_guard held(lock);
    for (const auto& id : {first->operation_id, (*second)->operation_id}) {
        std::vector<std::string> steps;
        for (const auto& event : recorded)
            if (event.second["operationId"] == id && event.first != "publication_output")
                steps.push_back(shown(event));
        // Stage skipped, commit skipped, push started, push ok and finished make five. An event
        // dropped, or stamped with the other run's operationId, would change the count for one of
        // the two.
        EXPECT_EQ(steps.size(), 5u) << id;
        EXPECT_EQ(steps.back(), R"(publication_finished {"ok":true})");
    }
}

}  // namespace
}  // namespace tarnwick::publishing
