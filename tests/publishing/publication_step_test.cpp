// The payload of publication_step: the run's stamp, then the step's own members when given.
#include <gtest/gtest.h>

#include "publishing/publication.h"

namespace tarnwick::publishing {
namespace {

TEST(PublicationStepRecord, TheStampThenTheStepsMembersInOrder) {
    const PublicationStamp stamp{"op-step-record", "2026-12-19T20:00:00Z"};
    std::vector<std::pair<std::string, std::string>> sent;
    // The name and payload arrive as views, so they are copied into strings to be compared after
    // the call.
    const PublicationEvents events("/gov", stamp, [&](std::string_view name, std::string_view payload) {
        sent.emplace_back(name, payload);
        return std::expected<void, std::string>{};
    });
    events.step({.step = "early", .outcome = "started", .command = {}, .path = {}, .code = {}, .detail = {}});
    EXPECT_TRUE(sent.empty()) << "nothing is sent without a running operation";

    // Registers the run as the one in progress over /gov; from here on the same events object
    // sends its steps.
    remember_publication(stamp, "/gov");
    const std::string head =
        R"({"root":"/gov","operationId":"op-step-record","startedAt":"2026-12-19T20:00:00Z",)";
    // Payloads are compared as text, which fixes the member order too. Empty members are left out,
    // but a code of 0 is sent because the optional holds a value: absence, not zero, means that
    // there is no exit code.
    const std::pair<PublicationStep, std::string> cases[] = {
        {{.step = "stage", .outcome = "ok", .command = {}, .path = {}, .code = {}, .detail = {}},
         head + R"("step":"stage","outcome":"ok"})"},
        {{.step = "push", .outcome = "failed", .command = "git push", .path = {}, .code = -1, .detail = {}},
         head + R"("step":"push","outcome":"failed","command":"git push","code":-1})"},
        {{.step = "document",
          .outcome = "skipped",
          .command = "c",
          .path = "specs/a.md",
          .code = 0,
          .detail = "d"},
         head +
             R"("step":"document","outcome":"skipped","command":"c","path":"specs/a.md","code":0,"detail":"d"})"},
    };
    for (const auto& [step, expected] : cases) {
        // Each case must send exactly one event, so the record is emptied before the step.
        sent.clear();
        events.step(step);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, "publication_step");
        EXPECT_EQ(sent[0].second, expected);
    }
    // The registration isn't tied to the events object, so it is removed here and doesn't leave
    // /gov with a running operation for later tests.
    forget_publication(stamp.operation_id);
}

}  // namespace
}  // namespace tarnwick::publishing
