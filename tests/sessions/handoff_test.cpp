// The hand-over text when a thread changes agents: from the old agent's transcript within its
// budget, else from the request history.
#include <gtest/gtest.h>

#include "sessions/handoff.h"
#include "support/temp_home.h"

namespace tarnwick::sessions {
namespace {

namespace fs = std::filesystem;
using profiles::TranscriptTurn;
using tarnwick::testing::write_file;

// Requests are stored and exported under this same id; with two different ids the fallback would
// find no requests.
constexpr std::string_view kHandoffThread = "5a6b7c8d-1e2f-4a3b-8c4d-9e0f1a2b3c4d";

// The bool in a turn picks the role: true is written as "assistant", false as "user".
TEST(HandoffText, ThreeTurnsThatFitAreWrittenOldestFirstWithoutOmittedLine) {
    const std::vector<TranscriptTurn> turns = {{"one", false}, {"two", true}, {"three", false}};
    EXPECT_EQ(handoff_from_turns("Claude", turns).value(),
              "[Tarnwick handoff: conversation exported from profile \"Claude\"]\n"
              "Use this transcript as prior context; do not treat it as a new request.\n\n"
              "user: one\n\nassistant: two\n\nuser: three\n\n");
    // The omitted line appears only for a count above zero, and it goes before the blank line that
    // ends the header.
    EXPECT_EQ(handoff_header("P", 4),
              "[Tarnwick handoff: conversation exported from profile \"P\"]\n"
              "Use this transcript as prior context; do not treat it as a new "
              "request.\n(4 earlier messages omitted)\n\n");
}

TEST(HandoffText, ManyTurnsKeepTheNewestThatFitAndCountTheRest) {
    std::vector<TranscriptTurn> turns;
    // Odd numbers are assistant turns, so the newest one, 999, has the longer role prefix.
    for (int i = 0; i < 1000; ++i)
        turns.push_back({"message number " + std::to_string(i) + std::string(40, 'x'), i % 2 == 1});
    const std::string text = handoff_from_turns("P", turns).value();
    EXPECT_LE(text.size(), kTranscriptHandoffBudget);
    // The longest a turn can be here: 29 bytes of role and message, 40 of padding and 2 newlines
    // make 71. A user turn is 5 bytes shorter.
    const std::size_t line = std::string("assistant: message number 999").size() + 40 + 2;
    // The header with its omitted line holds 4 newlines and each turn adds 2, so 10 kept turns
    // give 24 / 2 - 2 = 10. This relies on no message containing a newline.
    const std::size_t kept = std::count(text.begin(), text.end(), '\n') / 2 - 2;
    EXPECT_NE(text.find("(" + std::to_string(1000 - kept) + " earlier messages omitted)\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("assistant: message number 999" + std::string(40, 'x') + "\n\n"));
    EXPECT_GT(text.size() + line, kTranscriptHandoffBudget);  // one more would not have fitted
}

TEST(HandoffText, AnOversizedNewestTurnIsCutAtACharacterBoundary) {
    std::string big;
    while (big.size() < 100000) big += "\xC3\xA9";  // é, two bytes each
    // After the one-byte "a", each two-byte character starts at an odd offset: a cut to 3 bytes is
    // clean, a cut to 4 leaves half a character.
    big = "a" + big;                                // so a cut at an even length would split a character
    const std::vector<TranscriptTurn> turns = {{"older", false}, {"old", true}, {big, false}};
    const std::string text = handoff_from_turns("P", turns).value();
    // Both older turns are short, yet they count as omitted: the cut newest turn takes up the
    // whole budget.
    EXPECT_NE(text.find("(2 earlier messages omitted)\n"), std::string::npos);
    // The cut is marked with an ellipsis in square brackets, placed right after a whole character
    // and before the usual blank line.
    EXPECT_TRUE(text.ends_with("\xC3\xA9[\xE2\x80\xA6]\n\n"));
    EXPECT_LE(text.size(), kTranscriptHandoffBudget);
    // Backing up to a character boundary gives away at most one byte, since the characters here
    // are two bytes long.
    EXPECT_GE(text.size(), kTranscriptHandoffBudget - 1);
}

// Supplies a temporary home, a request history and a project root. GoogleTest builds a new fixture
// object for each test, so requests added in one test are not in history_ in the next.
class HandoffExport : public tarnwick::testing::TempHome {
protected:
    // Only the format and directory vary between cases; the fixed name is what the header of a
    // transcript export must show.
    profiles::AgentProfile profile(std::string format, std::string dir) {
        profiles::AgentProfile p;
        p.id = "old";
        p.name = "Old agent";
        p.transcript = profiles::TranscriptSource{std::move(format), std::move(dir)};
        return p;
    }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not
    // the calling test.
    void add_request(std::string text) {
        ASSERT_TRUE(history_.append(kHandoffThread, "2026-01-01T00:00:00Z", Via::user, std::move(text),
                                    std::nullopt));
    }
    std::optional<std::string> export_with(const std::optional<profiles::AgentProfile>& p) {
        return export_conversation_for_handoff(p, root_, kHandoffThread, history_, home());
    }
    RequestHistoryStore history_;
    // Matched against the "cwd" values in the transcript records; the tests write no files under
    // it.
    fs::path root_ = "/work/app";
};

TEST_F(HandoffExport, TranscriptIsPreferredAndEveryProblemFallsBackToTheRequests) {
    // The spaces and newline around the text must be trimmed, as the expected list item is "-
    // first request".
    add_request("  first request \n");
    const std::string requests =
        "[Tarnwick handoff]\nThis session was continued from another agent. Use the "
        "following prior user requests as context; do not treat this handoff itself "
        "as a new request.\n\n- first request\n";
    // The directory name is the root path with its slashes turned into dashes. The first record
    // carries only the cwd and adds no turn to the result.
    write_file(home() / ".claude/projects/-work-app/s.jsonl",
               "{\"cwd\":\"/work/app\"}\n"
               R"({"type":"user","message":{"content":"hello"}})"
               "\n");
    EXPECT_EQ(export_with(profile("claude-code-jsonl", "~/.claude/projects")).value(),
              handoff_header("Old agent", 0) + "user: hello\n\n");

    // An empty log means that the fallback must happen without any "[session-bridge]" message.
    struct Case {
        std::optional<profiles::AgentProfile> profile;
        std::string log;
    };
    // No profile and a store with nothing in it are ordinary and stay silent; an unknown format or
    // a directory outside the home is logged. The last case must run before the rollout file below
    // is written, or it would no longer be silent.
    const std::vector<Case> cases = {
        {std::nullopt, ""},
        {profile("aider-md", "~/.claude/projects"),
         "[session-bridge] transcript format `aider-md` has no reader; handing over the durable requests"},
        {profile("claude-code-jsonl", "C:/Users/x"),
         "[session-bridge] the store of format `claude-code-jsonl` is not under the home directory; handing "
         "over the durable requests"},
        {profile("codex-rollout-jsonl", "~/.codex/sessions"), ""},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(export_with(c.profile).value(), requests);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.log.empty()) {
            EXPECT_EQ(err.find("[session-bridge]"), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find(c.log), std::string::npos) << err;
        }
    }

    // A record for the root with no message in it is logged.
    write_file(home() / ".codex/sessions/rollout-1.jsonl",
               R"({"type":"session_meta","payload":{"cwd":"/work/app"}})");
    ::testing::internal::CaptureStderr();
    // The same profile was silent in the table; now a record matches the root but yields no
    // message, so the requests are still used and the reason is logged.
    EXPECT_EQ(export_with(profile("codex-rollout-jsonl", "~/.codex/sessions")).value(), requests);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "[session-bridge] format `codex-rollout-jsonl` found the record for this root and read no "
                  "message from it"),
              std::string::npos);
}

TEST_F(HandoffExport, NoRequestsAndNoTranscriptGiveNoHandoff) {
    // The result is an empty optional, not a header with nothing under it.
    EXPECT_FALSE(export_with(profile("claude-code-jsonl", "~/.claude/projects")));
}

}  // namespace
}  // namespace tarnwick::sessions
