// Reading the agents' own transcript stores: which file belongs to a session root and which lines
// are turns.
#include <chrono>

#include <gtest/gtest.h>

#include "profiles/transcripts.h"
#include "support/temp_home.h"

namespace tarnwick::profiles {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

// TranscriptRead has two layers: the read itself can fail, and a read that worked can hold no
// transcript. In either case the check fails without ending the test and an empty list comes back,
// so a caller can still compare.
std::vector<TranscriptTurn> turns_of(const TranscriptRead& read) {
    const bool found = read && read->has_value();
    EXPECT_TRUE(found);
    return found ? **read : std::vector<TranscriptTurn>{};
}

// Read, and no transcript found.
bool no_transcript(const TranscriptRead& read) { return read && !read->has_value(); }

// Sets the change time back by hand, so that which file is newest does not hang on how quickly the
// writes follow each other.
void age(const fs::path& file, int seconds) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

TEST(TranscriptMarkup, TagsAreRecognisedAfterLeadingSpace) {
    // A tag is "<" and a lower-case letter. The name may go on with letters, digits, "-" or "_"
    // and may end at a space, at ">" or with the text. A digit or capital after "<", or a dot in
    // the name, makes it plain text.
    const std::vector<std::pair<std::string, bool>> cases = {{"<command-name>/clear</command-name>", true},
                                                             {"  <system_note>", true},
                                                             {"<a", true},
                                                             {"<x1-y z", true},
                                                             {"<3 you", false},
                                                             {"<Command>", false},
                                                             {"<a.b>", false},
                                                             {"plain", false},
                                                             {"<", false}};
    for (const auto& [text, tag] : cases) EXPECT_EQ(starts_like_markup_tag(text), tag) << text;
}

TEST(TranscriptReaders, ClaudeCodePicksTheNewestFileNamingTheRoot) {
    TempDir store;
    const fs::path root = "/work/My App";
    // The slash and the space each become "-" while the case is kept: "/work/My App" gives
    // "-work-My-App".
    const fs::path folder = store.path() / "-work-My-App";
    // The folder in this record differs from the root in case and ends in a slash, and still
    // counts as the root.
    write_file(folder / "old.jsonl",
               "{\"cwd\":\"/WORK/my app/\"}\n"
               R"({"type":"user","message":{"content":"from the old file"}})"
               "\n");
    // This file and notes.txt are both newer than old.jsonl. One names another folder and the
    // other has the wrong extension, so being newest is not enough to be picked.
    write_file(folder / "new.jsonl", "{\"cwd\":\"/work/other\"}\n");
    write_file(folder / "notes.txt", "{\"cwd\":\"/work/My App\"}\n");
    age(folder / "old.jsonl", 100);
    auto turns = turns_of(read_claude_code_transcript(store.path(), root));
    // An assertion that ends the test, as the next line indexes the list.
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].text, "from the old file");

    // A newer file that names the root wins.
    write_file(
        folder / "newest.jsonl",
        "not json\r\n{\"cwd\":\"/work/My App\"}\r\n"
        R"({"type":"user","message":{"content":"<command-name>/init</command-name>"}})"
        "\n"
        R"({"type":"user","message":{"content":"<3 this works"}})"
        "\n"
        R"({"type":"user","isMeta":true,"message":{"content":"meta"}})"
        "\n"
        R"({"type":"assistant","isSidechain":true,"message":{"content":"side"}})"
        "\n"
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"x"},{"type":"text","text":"a"},{"type":"text","text":7},{"type":"text","text":"b"}]}})"
        "\n"
        R"({"type":"user","message":{"content":"  \n "}})"
        "\n"
        R"({"type":"user","message":{"content":"# AGENTS.md instructions for x"}})"
        "\n"
        R"({"type":"user","message":"plain"})"
        "\n"
        R"({"type":"user","message":[1]})"
        "\n"
        R"({"type":"system","message":{"content":"no"}})"
        "\n");
    // Three lines become turns. Passed over are the line that is not JSON, the markup prompt, the
    // meta and sidechain lines, the blank text, the messages that are no object, and the system
    // line.
    turns = turns_of(read_claude_code_transcript(store.path(), root));
    // Of the four content parts only the two with string text count, joined by a line feed. The
    // AGENTS.md text stays a turn here, whereas the Codex reader below drops it.
    const std::vector<TranscriptTurn> expected = {
        {"<3 this works", false}, {"a\nb", true}, {"# AGENTS.md instructions for x", false}};
    EXPECT_EQ(turns, expected);
}

TEST(TranscriptReaders, CodexWalksTheTreeAndReadsResponseItems) {
    TempDir store;
    const fs::path root = "/srv/app";
    // The session record need not come first, as an event precedes it. Its folder decodes to
    // "/srv/app" and one backslash, which is ignored at the end like a slash.
    write_file(
        store.path() / "2026/01/02/rollout-a.jsonl",
        R"({"type":"event"})"
        "\n"
        R"({"type":"session_meta","payload":{"cwd":"/srv/app\\"}})"
        "\n"
        R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"# AGENTS.md instructions for /srv/app"}]}})"
        "\n"
        R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"fix it"},{"type":"input_image"},{"type":"input_text","text":"please"}]}})"
        "\n"
        R"({"type":"response_item","payload":{"type":"message","role":"developer","content":[{"type":"input_text","text":"no"}]}})"
        "\n"
        R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"done"}]}})"
        "\n"
        R"({"type":"response_item","payload":{"type":"reasoning","role":"assistant","content":[]}})"
        "\n");
    // Names the root and is written later than rollout-a, but lacks the "rollout-" start of the
    // name. Picked by mistake, it would give an empty list.
    write_file(store.path() / "2026/01/03/other.jsonl",
               R"({"type":"session_meta","payload":{"cwd":"/srv/app"}})");
    // The first session record decides: this file names no folder and is passed over.
    write_file(store.path() / "rollout-b.jsonl", R"({"type":"session_meta","payload":{}})"
                                                 "\n"
                                                 R"({"type":"session_meta","payload":{"cwd":"/srv/app"}})"
                                                 "\n");
    // The image part drops out and the texts around it are joined. The AGENTS.md instructions, the
    // developer message and the reasoning item give no turn.
    const std::vector<TranscriptTurn> expected = {{"fix it\nplease", false}, {"done", true}};
    EXPECT_EQ(turns_of(read_codex_rollout_transcript(store.path(), root)), expected);
}

TEST(TranscriptReaders, NothingMatchingIsNoTranscriptAndAnEmptyMatchIsAnEmptyList) {
    TempDir store;
    // The store has no "-a" folder yet, and the next call names a store that does not exist: both
    // are a read that finds nothing, not an error.
    EXPECT_TRUE(no_transcript(read_claude_code_transcript(store.path(), "/a")));
    EXPECT_TRUE(no_transcript(read_codex_rollout_transcript(store.path() / "none", "/a")));
    // This file belongs to the root but holds no turn, so the result is an empty list and not the
    // absence of one.
    write_file(store.path() / "-a" / "s.jsonl", "{\"cwd\":\"/a\"}\n");
    EXPECT_TRUE(turns_of(read_claude_code_transcript(store.path(), "/a")).empty());
    EXPECT_TRUE(transcript_reader("claude-code-jsonl"));
    EXPECT_TRUE(transcript_reader("codex-rollout-jsonl"));
    EXPECT_FALSE(transcript_reader("aider-md"));
}

TEST(TranscriptReaders, TheProjectFolderIsNamedCharacterByCharacterAndLongLinesAreReadWhole) {
    TempDir store;
    // "é" is one character, so one "-"; a broken byte is one too, and reads as U+FFFD.
    const fs::path root =
        "/srv/caf\u00e9 \xff"
        "1";
    // At 204,800 characters this line must come back whole, while the 17 MiB line of brackets
    // written before it is over the reader's limit.
    const std::string long_text(200 * 1024, 'w');
    // The name traced: "/srv/caf" gives "-srv-caf", then "é", the space and the broken byte give
    // one "-" each, then "1". The record spells the broken byte as an escaped U+FFFD and still
    // matches.
    write_file(store.path() / "-srv-caf---1" / "s.jsonl",
               "{\"cwd\":\"/srv/caf\u00e9 \\ufffd1\"}\n" + std::string(17u << 20, '[') +
                   "\n"
                   R"({"type":"user","message":{"content":")" +
                   long_text +
                   R"("}})"
                   "\n"
                   R"({"type":"user","message":{"content":"caf)"
                   "\xff"
                   R"("}})"
                   "\n"
                   R"({"type":"assistant","message":{"content":"no line feed after me"}})");
    // An over-long line and one that is not UTF-8 are passed over.
    const std::vector<TranscriptTurn> expected = {{long_text, false}, {"no line feed after me", true}};
    EXPECT_EQ(turns_of(read_claude_code_transcript(store.path(), root)), expected);
}

}  // namespace
}  // namespace tarnwick::profiles
