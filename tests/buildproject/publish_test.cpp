// Messages as the page gets them: resolved files, UTF-16 columns, each once.
#include <gtest/gtest.h>

#include "buildproject/publish.h"
#include "support/temp_home.h"

namespace tarnwick::buildproject {
namespace {

using tarnwick::testing::write_file;

// a, é (2 bytes), an astral character (4 bytes, 2 UTF-16 units), b.
const std::string kLine =
    "a\xC3\xA9\xF0\x9F\x98\x80"
    "b";

// Columns go in and come out 0-based. The line has 4 characters, 8 bytes and 5 UTF-16 units; a, é
// and the astral character take 1 + 1 + 2 units, which puts b at unit 4.
TEST(BuildMessages, ColumnsBecomeUtf16Units) {
    EXPECT_EQ(utf16_column(kLine, 3, ColumnUnit::characters), 4u);  // the b, 1-based 4 -> 5
    EXPECT_EQ(utf16_column(kLine, 6, ColumnUnit::bytes), 2u);       // inside the astral one -> its start
    // Bytes 0 to 6 belong to the first three characters (1 + 2 + 4), so byte 7 is the b.
    EXPECT_EQ(utf16_column(kLine, 7, ColumnUnit::bytes), 4u);
    EXPECT_EQ(utf16_column(kLine, 12, ColumnUnit::characters), 13u);  // 5 units + 8 past the end
    EXPECT_EQ(utf16_column(kLine, 10, ColumnUnit::bytes), 7u);        // 5 units + 2 past the 8 bytes
    // A column already in UTF-16 units is returned as it is, even past the line's 5 units.
    EXPECT_EQ(utf16_column(kLine, 9, ColumnUnit::utf16), 9u);
}

TEST(BuildMessages, PathsAreNormalisedWithoutTheDisk) {
    EXPECT_EQ(normalize_lexically("/w/a/./b/../c.rs"), fs::path("/w/a/c.rs"));
    // A ".." that has nothing left to cancel is kept, also directly under "/". The standard
    // lexically_normal would give "/x" here, so it cannot simply replace this function.
    EXPECT_EQ(normalize_lexically("/../x"), fs::path("/../x"));
    EXPECT_EQ(normalize_lexically("a/../../b"), fs::path("../b"));
}

class Publishing : public ::testing::Test {
protected:
    Publishing()
        : context_(dir_.path() / "root", [this](ProgressEvent e) { events_.push_back(std::move(e)); }) {
        fs::create_directories(dir_.path() / "root");
    }
    // Picks the messages out of all the recorded progress events, in the order they were sent.
    std::vector<BuildMessage> published() const {
        std::vector<BuildMessage> out;
        for (const auto& e : events_)
            if (auto m = std::get_if<progress::Message>(&e)) out.push_back(m->message);
        return out;
    }
    // The order of these three members matters: context_ is built from dir_ and its callback
    // writes to events_, so both must be declared before it.
    tarnwick::testing::TempDir dir_;
    std::vector<ProgressEvent> events_;
    RootBuildContext context_;
};

TEST_F(Publishing, FilesAreResolvedColumnsConvertedAndRepeatsDropped) {
    const fs::path root = dir_.path() / "root";
    write_file(root / "crate/src/main.rs", "fn x\n" + kLine + "\n");
    RawBuildMessage with_base{.text = "unused",
                              .file = "src/main.rs",
                              .base = (root / "crate").string(),
                              .line = 2,
                              .column = 4,
                              .severity = Severity::warning};
    // crate/src/lib.rs does not exist, so the base is passed over and the path is resolved against
    // the folder given to the publisher.
    RawBuildMessage not_in_base = with_base;
    not_in_base.file = "src/lib.rs";
    RawBuildMessage twice = with_base;
    twice.severity = Severity::error;  // the same message whatever its severity
    // Without a file, a line and column point nowhere, so both are dropped.
    RawBuildMessage no_file{.text = "link failed", .line = 3, .column = 1};
    // Without a line, the column is dropped too, but the file is kept and normalised.
    RawBuildMessage no_line{.text = "x", .file = "/abs/a/../b.rs", .column = 4};
    publish_build_messages(context_, {with_base, not_in_base, twice, no_file, no_line}, root);
    auto messages = published();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].file, (root / "crate/src/main.rs").string());
    EXPECT_EQ(messages[0].line, 2u);
    EXPECT_EQ(messages[0].column, 5u);
    EXPECT_EQ(messages[0].root, root.string());
    EXPECT_EQ(messages[1].file, (root / "src/lib.rs").string());
    EXPECT_EQ(messages[1].column, 4u);  // unreadable: the column stays
    EXPECT_EQ(messages[2].file, std::nullopt);
    EXPECT_EQ(messages[2].line, std::nullopt);
    EXPECT_EQ(messages[2].column, std::nullopt);
    EXPECT_EQ(messages[3].file, "/abs/b.rs");
    EXPECT_EQ(messages[3].line, std::nullopt);
    EXPECT_EQ(messages[3].column, std::nullopt);
    // Repeats are dropped before they are counted: twice is an error, and counting it would make
    // three errors.
    EXPECT_EQ(context_.warnings, 2u);
    EXPECT_EQ(context_.errors, 2u);
}

TEST_F(Publishing, PathsUnderTheCanonicalRootAreNamedUnderTheRootAsGiven) {
    const fs::path real = dir_.path() / "real";
    fs::create_directories(real);
    fs::create_directory_symlink(real, dir_.path() / "link");
    // This second context sends to the same events_, so published() sees its messages as well.
    RootBuildContext linked(dir_.path() / "link",
                            [this](ProgressEvent e) { events_.push_back(std::move(e)); });
    ASSERT_TRUE(linked.canonical_root);
    // The file is spelled through the canonical path, as a tool that resolves links would print
    // it. The published path must start with the link, the name under which the root was given.
    publish_build_messages(
        linked, {RawBuildMessage{.text = "x", .file = (fs::canonical(real) / "a.go").string()}}, dir_.path());
    ASSERT_EQ(published().size(), 1u);
    EXPECT_EQ(published()[0].file, (dir_.path() / "link" / "a.go").string());
}

}  // namespace
}  // namespace tarnwick::buildproject
