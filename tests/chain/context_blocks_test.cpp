/*
 * Checks how a context text is split into blocks by the headers an engine's answer announces, and
 * how it is trimmed to a byte limit. The helpers build the two halves of an input, the answer and
 * the text, which must agree on headers and order. Splitting gives a list of units or an error
 * string, and trimming gives a trimmed context, a does-not-fit result or the error. Blocks that
 * are not carried are listed at the end with their size and the place to read them. The last test
 * compares the trimmer with a second one that renders at each step, over random documents.
 */
#include "chain/context_blocks.h"

#include <random>

#include <gtest/gtest.h>

namespace tarnwick::chain {
namespace {

using Docs = std::vector<ContextDocumentEntry>;
using Texts = std::vector<std::string>;

// Lists left out by the caller become empty lists, not absent ones. The difference matters because
// an absent list is an error, so the case for that builds its view by hand. The task id has to
// match the one in kTitle.
ContextAnswerView answer(Docs documents, Texts vocabulary = {}, Texts dependencies = {}) {
    return {.task_id = "T-1",
            .documents = std::move(documents),
            .vocabulary = std::move(vocabulary),
            .dependencies = std::move(dependencies)};
}

// bytes is the size the engine announced. It is independent of the text and shows up in the
// listing when the block's header cannot be found.
ContextDocumentEntry whole(std::string path, std::optional<std::uint64_t> bytes = std::nullopt) {
    return {.path = std::move(path), .selector = "whole", .bytes = bytes, .header = std::nullopt};
}
// The header line of such a document ends in a parenthesised detail that the answer does not know,
// so two entries of one path can only be told apart by their order in the text.
ContextDocumentEntry entries(std::string path) {
    return {.path = std::move(path), .selector = "entries", .bytes = std::nullopt, .header = std::nullopt};
}

// The result is the header's length plus the body plus two newlines: "### a.md" with a body of 100
// gives 8 + 100 + 2 = 110 bytes, the figure the listings below expect.
std::string block(std::string_view header, std::size_t body) {
    return std::string(header) + "\n" + std::string(body, 'x') + "\n";
}

const std::string kTitle = "# Context of T-1\n";

TEST(ContextBlocks, DocumentsThatDoNotMatchTheAnswerAnswerTheHeaderAtFault) {
    struct Case {
        std::string name, text;
        ContextAnswerView view;
        std::string error;
    };
    // The error names the first thing at fault in terms of the text: both absent lists appear in
    // one message, and for swapped documents the later announced one, b.md, is called out of
    // order. The declaration lines are near misses, with no number, nothing after the dot, an
    // underscore for the dash, or no number after RN, so none of them counts as a block.
    const std::vector<Case> cases{
        {"no title", "# Context of T-2\n", answer({}), "the file does not start with `# Context of T-1`"},
        {"title twice", kTitle + "body\n" + kTitle, answer({}),
         "the header `# Context of T-1` appears more than once as a line"},
        {"lists absent", kTitle,
         ContextAnswerView{.task_id = "T-1",
                           .documents = std::nullopt,
                           .vocabulary = Texts{},
                           .dependencies = std::nullopt},
         "the engine's answer does not carry documents, dependencies as a list"},
        {"three entries lines for two", kTitle + "## Documents\n### a.md (x)\n### a.md (y)\n### a.md (z)\n",
         answer({entries("a.md"), entries("a.md")}),
         "the header `### a.md (\u2026)` appears more than once as a line (3 of the 2 the engine announced)"},
        {"one entries line for two", kTitle + "## Documents\n### a.md (x)\n",
         answer({entries("a.md"), entries("a.md")}),
         "the header `### a.md (\u2026)` appears 1 times as a line, fewer than the 2 the engine announced"},
        {"out of order", kTitle + "## Documents\n### b.md\n### a.md\n",
         answer({whole("a.md"), whole("b.md")}), "the header `### b.md` is out of order"},
        {"required section missing", kTitle + "### term\n", answer({}, {"term"}),
         "the header `## Vocabulary` is missing"},
        {"declarations without one",
         kTitle + "## Declarations\n### CA- \u00B7 x\n### CA-1 \u00B7 \n### CA_1 \u00B7 x\n### RN \u00B7 y\n",
         answer({}), "`## Declarations` holds no block the engine announced"},
    };
    for (const auto& c : cases) {
        auto units = context_units(c.text, c.view);
        ASSERT_TRUE(std::holds_alternative<std::string>(units)) << c.name;
        EXPECT_EQ(std::get<std::string>(units), c.error) << c.name;
        // The limit of 10 is below the 17 bytes of the title line, so this also shows that a
        // mismatch is reported ahead of a does-not-fit result.
        auto trimmed = trim_context_blocks(c.text, c.view, "", 10);
        ASSERT_TRUE(std::holds_alternative<std::string>(trimmed)) << c.name;
    }
}

TEST(ContextBlocks, TwoEntriesBlocksOfOnePathTakeTheirLinesInOrder) {
    const std::string text =
        kTitle + "## Documents\n" + block("### a.md (first)", 10) + block("### a.md (second)", 10);
    auto units =
        std::get<std::vector<ContextUnit>>(context_units(text, answer({entries("a.md"), entries("a.md")})));
    // The title and the "## Documents" line are units too, so the two documents sit at indexes 2
    // and 3.
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[2].name, "a.md (first)");
    EXPECT_EQ(std::get<OriginEntries>(units[2].origin).detail, "first");
    EXPECT_EQ(units[3].name, "a.md (second)");
}

TEST(ContextBlocks, AMissingDocumentHeaderIsListedWithItsAnnouncedSize) {
    // a.md's header is absent right after "## Documents"; c.md's is absent after b.md.
    const std::string text = kTitle + "## Documents\n" + block("### b.md", 40);
    // Without the header of c.md nothing marks where b.md stops, so the text after b.md's header
    // could belong to either. That is why b.md gets the status of an unrecognised end although its
    // own header is present.
    auto view = answer({whole("a.md", 500), whole("b.md"), whole("c.md")});
    auto units = std::get<std::vector<ContextUnit>>(context_units(text, view));
    ASSERT_EQ(units.size(), 5u);
    EXPECT_TRUE(units[1].is_section());
    EXPECT_TRUE(units[1].blank_after);
    EXPECT_EQ(text.substr(units[1].start, units[1].end - units[1].start), "## Documents\n");
    EXPECT_EQ(units[2].status, UnitStatus::header_not_found_sized);
    EXPECT_EQ(units[3].status, UnitStatus::end_not_recognised);
    EXPECT_EQ(units[4].status, UnitStatus::header_not_found);

    // The limit is ample, so b.md is left out for its status and not for its size. The total of 4
    // counts the title and three documents but not the section line, which is dropped as well once
    // no block below it is carried.
    auto trimmed = std::get<TrimmedContext>(trim_context_blocks(text, view, "", 1000));
    EXPECT_EQ(trimmed.total, 4u);
    EXPECT_EQ(trimmed.carried, 1u);
    const std::string heading =
        "\n## Not carried\n\nThe trimmed context did not fit in 64 KiB, or some of its blocks could not be "
        "told apart. "
        "These blocks were left out; read them where they live:\n\n";
    EXPECT_EQ(heading.size(), 163u);
    EXPECT_EQ(trimmed.text,
              kTitle + heading +
                  "- `a.md` \u2014 its header was not found (500 bytes announced) \u2014 `a.md` in the "
                  "governance root\n"
                  "- `b.md` \u2014 50 bytes, its end is not recognised \u2014 `b.md` in the governance root\n"
                  "- `c.md` \u2014 its header was not found \u2014 `c.md` in the governance root\n");
    // The recorded size is the announced 500, as there is no block to measure.
    EXPECT_EQ(trimmed.left_out.front(), (LeftOut{"a.md", 500, LeftOutReason::header_missing}));
}

TEST(ContextBlocks, OnlyTheTitleFitsAndEveryOtherBlockIsListedWhereItLives) {
    // "## Task" and "## Feature" are not announced, so they stay part of the title block and are
    // carried with it. The other blocks come from different sources, and each needs its own
    // wording for where it lives.
    const std::string text = kTitle + "## Task\ndo it\n## Feature\nf\n## Documents\n" +
                             block("### a.md", 100) + block("### b.md part", 100) + "## Declarations\n" +
                             block("### CA-1 \u00B7 src/x.cpp", 100) + "## Vocabulary\n" +
                             block("### term", 100) + block("## Listed, not copied", 100) +
                             "## Reports of depends_on\n" + block("### T-0", 100);
    auto view = answer({whole("a.md"), {.path = "b.md", .selector = "part", .bytes = {}, .header = {}}},
                       {"term"}, {"T-0"});
    const std::string title = kTitle + "## Task\ndo it\n## Feature\nf\n";
    const std::string heading =
        "\n## Not carried\n\nThe trimmed context did not fit in 64 KiB. These blocks were left out; read "
        "them where "
        "they live:\n\n";
    EXPECT_EQ(heading.size(), 116u);
    // Sizes are bytes, not characters: the middle dot takes two, so the CA-1 header is 21 bytes
    // and its block 21 + 100 + 2 = 123.
    const std::string expected =
        title + heading +
        "- `a.md` \u2014 110 bytes \u2014 `a.md` in the governance root\n"
        "- `b.md part` \u2014 115 bytes \u2014 `b.md` in the governance root, selector `part`\n"
        "- `CA-1 \u00B7 src/x.cpp` \u2014 123 bytes \u2014 `src/x.cpp` in the governance root\n"
        "- `term` \u2014 110 bytes \u2014 `model/ontology-domain.yaml`\n"
        "- `Listed, not copied` \u2014 123 bytes \u2014 the task's `context_manifest`\n"
        "- `T-0` \u2014 109 bytes \u2014 the latest delivery report of `T-0` in `work-reports/`\n";
    // The limit is inclusive: the exact size of the smallest result is accepted and one byte less
    // does not fit. Carrying a block would not help, since a.md adds 110 bytes and frees a list
    // line of only 57.
    auto trimmed = std::get<TrimmedContext>(trim_context_blocks(text, view, "", expected.size()));
    EXPECT_EQ(trimmed.text, expected);
    EXPECT_EQ(trimmed.total, 7u);
    EXPECT_EQ(trimmed.carried, 1u);
    EXPECT_TRUE(std::holds_alternative<DoesNotFit>(trim_context_blocks(text, view, "", expected.size() - 1)));
}

// The whole text is 743 bytes, yet w.md is left out at 800. With the partial document and the
// report chosen, adding w.md makes 709 bytes, and the 116-byte notice and the line for the still
// unplaced term push that past the limit. The order of choice therefore decides the result, not
// just the sum of the blocks.
TEST(ContextBlocks, PartialDocumentsGoBeforeWholeOnesAndTermsLast) {
    const std::string text = kTitle + "## Documents\n" + block("### w.md", 300) +
                             block("### p.md part", 300) + "## Vocabulary\n" + block("### term", 10) +
                             "## Reports of depends_on\n" + block("### T-0", 20);
    auto view = answer({whole("w.md"), {.path = "p.md", .selector = "part", .bytes = {}, .header = {}}},
                       {"term"}, {"T-0"});
    // Room for the partial document and the report, not for the whole one; the term still fits after.
    auto trimmed = std::get<TrimmedContext>(trim_context_blocks(text, view, "", 800));
    EXPECT_NE(trimmed.text.find("### p.md part\n"), std::string::npos);
    EXPECT_NE(trimmed.text.find("## Reports of depends_on\n### T-0\n"), std::string::npos);
    EXPECT_NE(trimmed.text.find("## Vocabulary\n### term\n"), std::string::npos);
    EXPECT_EQ(trimmed.left_out, (std::vector<LeftOut>{{"w.md", 310, LeftOutReason::measured}}));
    EXPECT_LE(trimmed.text.size(), 800u);
}

// The answer's headers carry no carriage return, so it must be ignored when lines are compared but
// kept in the output, which has to equal the input byte for byte.
TEST(ContextBlocks, CarriageReturnLineEndsMatchHeadersWithoutThem) {
    const std::string text = "# Context of T-1\r\n## Documents\r\n### a.md\r\nbody\r\n";
    auto trimmed = std::get<TrimmedContext>(trim_context_blocks(text, answer({whole("a.md")}), "", 1000));
    EXPECT_EQ(trimmed.text, text);
    EXPECT_TRUE(trimmed.left_out.empty());
}

// The text ends without a newline, so two are added: one ends the last line and one leaves a blank
// line before the appended part.
TEST(ContextBlocks, TheNotUnderstoodTextFollowsTheKeptBlocks) {
    const std::string text = kTitle + "## Documents\n### a.md\nbody";
    auto trimmed = std::get<TrimmedContext>(
        trim_context_blocks(text, answer({whole("a.md")}), "## Not understood\n", 1000));
    EXPECT_EQ(trimmed.text, text + "\n\n## Not understood\n");
}

// Documents of every shape, trimmed both ways at many limits: the computed lengths choose what the
// whole render at each step chooses.
TEST(ContextBlocks, TheFastTrimmerEqualsTheRenderingOne) {
    // The fixed seed makes a failure repeatable with the same standard library. Another library
    // may draw other values from the distribution, so the documents can differ between platforms.
    std::mt19937 random(89);
    // Returns 0 to n - 1. n must be at least 1, because n - 1 would wrap around to the largest
    // value for zero.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    int trimmed = 0, partial = 0;  // the generated documents must reach the greedy fill
    for (int round = 0; round < 300; ++round) {
        std::string text = kTitle;
        if (pick(2)) text += "## Task\n" + std::string(pick(50), 't') + "\n";
        Docs documents;
        Texts vocabulary, dependencies;
        const std::size_t count = pick(8);
        if (count > 0) text += "## Documents\n";
        for (std::size_t d = 0; d < count; ++d) {
            const std::string path = "docs/" + std::to_string(d) + ".md";
            // Shape 0 stays a whole document, 1 is an entries document with a detail, 2 has a
            // named selector and 3 announces its own header line. The comma joins both changes
            // into the one statement the if governs, so entry and header stay in step.
            const std::size_t shape = pick(4);
            ContextDocumentEntry entry{
                .path = path, .selector = "whole", .bytes = std::nullopt, .header = std::nullopt};
            std::string header = "### " + path;
            if (shape == 1) entry.selector = "entries", header += " (e" + std::to_string(d) + ")";
            if (shape == 2) entry.selector = "s", header += " s";
            if (shape == 3) entry.header = header = "### own " + path;
            if (pick(3) == 0) entry.bytes = pick(500);
            documents.push_back(entry);
            // The entry is announced even when its block is skipped, about one time in six, which
            // reaches the statuses for missing headers and unrecognised ends.
            if (pick(6) != 0) text += block(header, pick(400));  // now and then a header is missing
        }
        // Declarations are recognised from the text alone, so nothing is added to the view here,
        // unlike for terms and reports.
        if (pick(2))
            text += "## Declarations\n" +
                    block("### CA-" + std::to_string(pick(9)) + " \u00B7 src/a.cpp", pick(300));
        if (pick(2)) {
            text += "## Vocabulary\n";
            for (std::size_t t = 0, n = 1 + pick(3); t < n; ++t) {
                vocabulary.push_back("term" + std::to_string(t));
                text += block("### term" + std::to_string(t), pick(100));
            }
        }
        if (pick(2)) text += block("## Listed, not copied", pick(200));
        if (pick(2)) {
            text += "## Reports of depends_on\n";
            dependencies.push_back("T-0");
            text += block("### T-0", pick(300));
        }
        // Half of the texts lose their final newline, so joining the notice or the appended text
        // to an unfinished line is covered too.
        if (pick(2) && text.back() == '\n') text.pop_back();
        const auto view = answer(documents, vocabulary, dependencies);
        const std::string not_understood =
            pick(2) ? "## Not understood\n\n- `x` \u2014 selects nothing: \"y\"\n" : "";
        // The range runs from 0 to 399 bytes beyond the text, so it covers limits too small for
        // the title as well as ones with room to spare.
        const std::size_t limit = pick(text.size() + 400);
        auto fast = trim_context_blocks(text, view, not_understood, limit);
        auto slow = trim_context_blocks_by_rendering(text, view, not_understood, limit);
        // Stopping here on a difference keeps the std::get calls on slow below valid, since they
        // assume it holds the same alternative as fast.
        ASSERT_EQ(fast.index(), slow.index()) << text;
        if (auto* error = std::get_if<std::string>(&fast)) {
            EXPECT_EQ(*error, std::get<std::string>(slow));
        } else if (auto* done = std::get_if<TrimmedContext>(&fast)) {
            const auto& other = std::get<TrimmedContext>(slow);
            EXPECT_EQ(done->text, other.text) << text;
            EXPECT_EQ(done->left_out, other.left_out);
            EXPECT_EQ(done->carried, other.carried);
            EXPECT_LE(done->text.size(), limit);
            ++trimmed;
            // Counts rounds where a block besides the title was carried and another was left out,
            // which is where the order of filling can make the two trimmers differ.
            if (!done->left_out.empty() && done->carried > 1) ++partial;
        }
    }
    // Without these floors the test could pass with nearly every round ending in an error or a
    // does-not-fit result, and so compare almost no trimmed text.
    EXPECT_GT(trimmed, 100);
    EXPECT_GT(partial, 30);
}

}  // namespace
}  // namespace tarnwick::chain
