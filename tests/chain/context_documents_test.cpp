#include "chain/context_documents.h"

#include <gtest/gtest.h>

#include "chain_test_support.h"

namespace tarnwick::chain {
namespace {

using testing::read_file;
using testing::write_file;

// document() builds paths from this run folder name and build() passes it on, so the file a test
// writes lies where the step looks for it.
const std::string kRun = "20261219T103000Z-0a1b2c3d";

class ContextDocuments : public testing::ChainHome {
protected:
    fs::path document(const std::string& id = "T-1") const {
        return data_dir() / "runs" / kRun / "context" / (id + ".md");
    }
    // Both arguments are spliced in as raw JSON: lists is one or more members without the outer
    // braces, ignored a whole array.
    void answer(const std::string& lists, const std::string& ignored = "[]") {
        tool_.put("task-context.out",
                  R"({"written":true,"digest":"sha256:ab",)" + lists + R"(,"ignored":)" + ignored + "}");
    }
    ContextBlocks build(const std::string& id = "T-1") {
        return build_context_blocks(kRun, root() / "gov", id);
    }
};

// A document of `size` bytes: the title, then documents d0.md … of about 1,000 bytes each, the last
// padded to the size.
std::string document_of(std::size_t size, std::vector<std::string>& paths) {
    std::string text = "# Context of T-1\n## Documents\n";
    // Each turn adds 1,001 bytes, or 1,002 from d10.md on, and only while more than 2,000 are
    // missing, so the text does not overshoot. For 65,536 bytes the two headings' 30 grow to
    // 64,148 after 64 documents, which leaves 1,388 to pad.
    for (int i = 0; text.size() + 2'000 < size; ++i) {
        paths.push_back("d" + std::to_string(i) + ".md");
        text += "### " + paths.back() + "\n" + std::string(990, 'x') + "\n";
    }
    // The padding goes in front of the final newline, so it lengthens the last document's line.
    // The subtraction is unsigned: size must be at least the 30 bytes of the headings.
    text.insert(text.size() - 1, std::string(size - text.size(), 'x'));
    return text;
}

std::string documents_json(const std::vector<std::string>& paths) {
    std::string out = R"("documents":[)";
    for (std::size_t i = 0; i < paths.size(); ++i)
        out += (i ? "," : "") + std::string(R"({"path":")") + paths[i] + R"(","selector":"whole"})";
    return out + R"(],"vocabulary":[],"dependencies":[])";
}

TEST(NotUnderstood, TheSectionHeadingAndItsLines) {
    const std::string heading =
        "## Not understood\n\nThese entries of the task's context_manifest carry text that selects nothing, "
        "so the "
        "trimmed context does not narrow\nthem as their author meant. Where a document was copied whole "
        "because of it, "
        "read only what the entry names.\n\n";
    EXPECT_EQ(heading.size(), 246u);
    EXPECT_EQ(not_understood_section({}), "");
    // The path is printed only along with a copied size: the second entry has none, so b.md does
    // not appear in its line.
    EXPECT_EQ(not_understood_section({{"e1", "a.md", "Intro", 1200}, {"e2", "b.md", "x", std::nullopt}}),
              heading +
                  "- `e1` \u2014 selects nothing: \"Intro\" \u2014 `a.md` copied whole (1200 bytes)\n"
                  "- `e2` \u2014 selects nothing: \"x\"\n");
    // One blank line sets the section off whether or not the text ends in a newline. The last call
    // would give 65,535 + 2 + 1 = 65,538 bytes, past the ceiling of 65,536, and returns nothing
    // instead of a cut text.
    EXPECT_EQ(append_not_understood("doc", "S"), "doc\n\nS");
    EXPECT_EQ(append_not_understood("doc\n", "S"), "doc\n\nS");
    EXPECT_EQ(append_not_understood("", "S"), "\nS");
    EXPECT_EQ(append_not_understood(std::string(65'535, 'x'), "S"), std::nullopt);
}

// An ignored entry is matched to the documents by path and takes the size only from a whole
// document: a.md gives 1200, b.md has no size, and c.md has one but its selector is entries.
TEST(NotUnderstood, CopiedWholeOnlyForAWholeDocumentThatCarriesItsSize) {
    auto documents = answer_documents(nlohmann::json::parse(
        R"([{"path":"a.md","selector":"whole","bytes":1200},{"path":"b.md","selector":"whole"},
            {"path":"c.md","selector":"entries","bytes":5},{"path":"d.md","selector":"whole","bytes":-1}])"));
    ASSERT_TRUE(documents);
    // A negative size is dropped on its own; the element and the rest of the list stay.
    EXPECT_EQ((*documents)[3].bytes, std::nullopt);
    auto entries = answer_not_understood(
        nlohmann::json::parse(
            R"([{"entry":"1","path":"a.md","text":"t"},{"entry":"2","path":"b.md","text":"t"},
                                  {"entry":"3","path":"c.md","text":"t"}])"),
        documents);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].copied_whole, 1200u);
    EXPECT_EQ(entries[1].copied_whole, std::nullopt);
    EXPECT_EQ(entries[2].copied_whole, std::nullopt);
    // One element out of shape: the list is absent, the ignored entries none.
    EXPECT_EQ(answer_documents(nlohmann::json::parse(R"([{"path":"a.md"}])")), std::nullopt);
    EXPECT_TRUE(answer_not_understood(nlohmann::json::parse(R"([{"entry":"1"}])"), documents).empty());
    EXPECT_EQ(answer_vocabulary(nlohmann::json::parse(R"(["a",1])")), std::nullopt);
    EXPECT_EQ(answer_dependencies(nlohmann::json::parse(R"([{"task":"T-0"},{}])")), std::nullopt);
}

// 65,536 bytes is the last size that passes: the step names the tool's own document, leaves trim
// empty and writes no blocks file.
TEST_F(ContextDocuments, ADocumentAtTheCeilingIsHandedOverUnchanged) {
    std::vector<std::string> paths;
    const std::string text = document_of(65'536, paths);
    write_file(document(), text);
    answer(documents_json(paths));
    auto blocks = build();
    EXPECT_EQ(blocks.document, document());
    EXPECT_FALSE(blocks.trim);
    EXPECT_EQ(blocks.digest, "sha256:ab");
    EXPECT_EQ(blocks.document_paths, paths);
    EXPECT_EQ(read_file(document()), text);
    EXPECT_FALSE(fs::exists(data_dir() / "runs" / kRun / "context" / "T-1.blocks.md"));
    EXPECT_EQ(tool_.args("task-context"),
              (std::vector<std::string>{"task-context", "--id", "T-1", "--out", document().string(), "-d",
                                        (root() / "gov").string(), "--json"}));
}

TEST_F(ContextDocuments, ADocumentOneBytePastTheCeilingIsTrimmedIntoBlocks) {
    std::vector<std::string> paths;
    // The same 64 documents as in the test above with one more byte of padding, so the ceiling
    // alone decides between the two results.
    write_file(document(), document_of(65'537, paths));
    answer(documents_json(paths));
    ContextBlocks blocks;
    auto lines = testing::logged_lines([&] { blocks = build(); });
    const auto trimmed = data_dir() / "runs" / kRun / "context" / "T-1.blocks.md";
    ASSERT_EQ(blocks.document, trimmed);
    ASSERT_TRUE(blocks.trim);
    const std::string text = read_file(trimmed);
    EXPECT_LE(text.size(), 65'536u);
    EXPECT_NE(text.find("\n## Not carried\n"), std::string::npos);
    // One block more than the listed documents is counted, 65 for the 64 made here. Carried and
    // left-out blocks must add up to that total.
    EXPECT_EQ(blocks.trim->total, paths.size() + 1);
    EXPECT_EQ(blocks.trim->carried, blocks.trim->total - blocks.trim->left_out.size());
    EXPECT_FALSE(blocks.trim->left_out.empty());
    EXPECT_EQ(context_outcome_lines(blocks),
              (std::vector<std::string>{"[chain] context: trimmed " + trimmed.string() + " (partial, " +
                                        std::to_string(blocks.trim->carried) + " of " +
                                        std::to_string(blocks.trim->total) + " blocks)"}));
}

// Past the ceiling the document has to be cut by its headers, so a repeated header or an answer
// without a list of documents leaves nothing to hand over. Both end as does_not_fit; the log tells
// them apart.
TEST_F(ContextDocuments, ALargeDocumentTheAnswerDoesNotDescribeHandsOverNothing) {
    struct Case {
        std::string name, lists, log;
    };
    std::vector<std::string> paths;
    std::string text = document_of(70'000, paths);
    text += "### d0.md\n";  // a header the document repeats
    const std::vector<Case> cases{
        {"repeated header", documents_json(paths),
         "[chain] context blocks not recognised: the header `### d0.md` appears more than once as a line"},
        {"no documents list", R"("vocabulary":[],"dependencies":[])",
         "[chain] context blocks not recognised: the engine's answer does not carry documents as a list"},
    };
    write_file(document(), text);
    for (const auto& c : cases) {
        answer(c.lists);
        ContextBlocks blocks;
        auto lines = testing::logged_lines([&] { blocks = build(); });
        EXPECT_TRUE(testing::has_line(lines, c.log)) << c.name;
        EXPECT_EQ(blocks.document, std::nullopt) << c.name;
        EXPECT_EQ(blocks.outcome, ContextOutcome::does_not_fit) << c.name;
        EXPECT_EQ(context_outcome_lines(blocks),
                  (std::vector<std::string>{"[chain] context: full (doesNotFit)"}));
    }
}

// Size is not the only reason for a blocks document: an ignored entry adds its section, and the
// tool's own file must stay as it was. No block is left out, so trim stays empty.
TEST_F(ContextDocuments, IgnoredEntriesMakeABlocksDocumentOfASmallOne) {
    write_file(document("T.12"), "# Context of T.12\nbody");
    answer(
        R"("documents":[{"path":"a.md","selector":"whole","bytes":1200}],"vocabulary":[],"dependencies":[])",
        R"([{"entry":"ctx-1","path":"a.md","text":"Intro"}])");
    auto blocks = build("T.12");
    const auto trimmed = data_dir() / "runs" / kRun / "context" / "T.12.blocks.md";
    EXPECT_EQ(blocks.document, trimmed);
    EXPECT_FALSE(blocks.trim);
    EXPECT_EQ(read_file(trimmed),
              "# Context of T.12\nbody\n\n" + not_understood_section(blocks.not_understood));
    EXPECT_EQ(read_file(document("T.12")), "# Context of T.12\nbody");
}

// Exits 5 and 6 have outcomes of their own, while exit 1 and an answer without a digest share
// engine_failed.
TEST_F(ContextDocuments, TheToolsMissesAreTheOutcome) {
    struct Case {
        std::string name;
        std::function<void(testing::QuorrelStandIn&)> set;
        ContextOutcome outcome;
    };
    const std::vector<Case> cases{
        {"older than 0.29.0", [](auto& tool) { tool.version("0.28.9"); }, ContextOutcome::engine_unavailable},
        {"exit 5", [](auto& tool) { tool.exit_code("task-context", 5); },
         ContextOutcome::no_context_manifest},
        {"exit 6", [](auto& tool) { tool.exit_code("task-context", 6); },
         ContextOutcome::unresolved_citation},
        {"exit 1", [](auto& tool) { tool.exit_code("task-context", 1); }, ContextOutcome::engine_failed},
        {"no digest", [](auto& tool) { tool.put("task-context.out", R"({"written":true})"); },
         ContextOutcome::engine_failed},
    };
    for (const auto& c : cases) {
        tool_.version("0.36.0");
        tool_.drop("task-context.exit");
        answer(R"("documents":[],"vocabulary":[],"dependencies":[])");
        c.set(tool_);
        auto blocks = build();
        EXPECT_EQ(blocks.outcome, c.outcome) << c.name;
        EXPECT_EQ(blocks.document, std::nullopt) << c.name;
        EXPECT_FALSE(fs::exists(data_dir() / "runs" / kRun / "context")) << c.name;
    }
}

TEST_F(ContextDocuments, ATaskIdNamesNoFileOutsideTheContextFolder) {
    // The id becomes part of a file name: a slash or space turns into an underscore, dots stay,
    // and an id that is empty or just two dots gets no path.
    EXPECT_EQ(context_paths("/r", "a/b c")->document, fs::path("/r/context/a_b_c.md"));
    EXPECT_EQ(context_paths("/r", "T.12")->blocks, fs::path("/r/context/T.12.blocks.md"));
    EXPECT_FALSE(context_paths("/r", ".."));
    EXPECT_FALSE(context_paths("/r", ""));
    answer(R"("documents":[],"vocabulary":[],"dependencies":[])");
    EXPECT_EQ(build("..").outcome, ContextOutcome::engine_failed);
    EXPECT_EQ(build_context_blocks("../x", root() / "gov", "T-1").outcome, ContextOutcome::engine_failed);
    // A bad id or run name is turned away before the tool is started, so no call is recorded.
    EXPECT_TRUE(tool_.calls().empty());
}

}  // namespace
}  // namespace tarnwick::chain

namespace tarnwick::chain {
namespace {

TEST(ContextOutcomeLines, TheLaunchLogsWhatWasHandedOver) {
    ContextBlocks trimmed;
    trimmed.document = "/d/T-1.blocks.md";
    // b.md lacks its header and gets a line of its own; a.md was measured and shows only in the
    // count, 2 of 4.
    trimmed.trim = TrimSummary{.left_out = {{"a.md", 5, LeftOutReason::measured},
                                            {"b.md", std::nullopt, LeftOutReason::header_missing}},
                               .total = 4,
                               .carried = 2};
    EXPECT_EQ(
        context_outcome_lines(trimmed),
        (std::vector<std::string>{"[chain] context: trimmed /d/T-1.blocks.md (partial, 2 of 4 blocks)",
                                  "[chain] context block not recognised: the header `### b.md` is missing"}));
    ContextBlocks whole;
    whole.document = "/d/T-1.md";
    EXPECT_EQ(context_outcome_lines(whole), (std::vector<std::string>{"[chain] context: trimmed /d/T-1.md"}));
    EXPECT_EQ(context_outcome_lines(ContextBlocks{.not_understood = {},
                                                  .document_paths = {},
                                                  .document = std::nullopt,
                                                  .outcome = ContextOutcome::no_context_manifest,
                                                  .digest = {},
                                                  .trim = {}}),
              (std::vector<std::string>{"[chain] context: full (noContextManifest)"}));
    // Default blocks log nothing, not even a line about the absent document.
    EXPECT_TRUE(context_outcome_lines(ContextBlocks{}).empty());
}

}  // namespace
}  // namespace tarnwick::chain
