// The unpack target on its own: names made relative, entries made beneath the folder without
// following links, the budget, and what a refused archive leaves.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "installer/archive_fixture.h"
#include "installer/unpack_target.h"

namespace tarnwick::installer::archive_testing {
namespace {

TEST(EntryNames, AreMadeRelativeOrRefused) {
    struct Case {
        std::string_view name;
        std::string expected;  // the parts joined, or the message
        bool refused;
    };
    using namespace std::literals;
    // Empty parts and single dots are dropped, so "./a//b/" becomes a/b and "." becomes the empty
    // path, which is accepted. A backslash separates like a slash, and "..." is an ordinary name.
    // A ".." is refused wherever it stands, even in a/../b, which would end up inside. A drive
    // letter is refused in later parts as well. The name with a zero byte needs the sv suffix: a
    // plain literal would end at the zero and be read as the harmless "a".
    for (const auto& c : std::initializer_list<Case>{
             {"./a//b/", "a/b", false},
             {".", "", false},
             {"./", "", false},
             {"", "", false},
             {"a/.../b", "a/.../b", false},
             {"a\\b", "a/b", false},
             {"../x", "../x leaves the folder the archive is unpacked into", true},
             {"a/../b", "a/../b leaves the folder the archive is unpacked into", true},
             {"a\\..\\b", "a\\..\\b leaves the folder the archive is unpacked into", true},
             {"/etc/x", "/etc/x is an absolute path", true},
             {"\\x", "\\x is an absolute path", true},
             {"C:x", "C:x is an absolute path", true},
             {"c:/x", "c:/x is an absolute path", true},
             {"a/c:/b", "a/c:/b is an absolute path", true},
             {"a\0b"sv, "a\0b is an absolute path"s, true},
         }) {
        auto rel = sanitize_entry_path(c.name);
        if (c.refused) {
            ASSERT_FALSE(rel) << c.name;
            // The message repeats the name as the archive wrote it, backslashes included, not the
            // cleaned form.
            EXPECT_EQ(rel.error().message(), c.expected);
        } else {
            ASSERT_TRUE(rel) << c.name;
            EXPECT_EQ(rel_text(*rel), c.expected);
        }
    }
}

class UnpackTargetTest : public ArchiveTest {
protected:
    UnpackTarget open(std::uint64_t budget = unpack_budget) {
        auto target = UnpackTarget::open(fresh("out"), budget);
        // A fatal ASSERT returns from its function without a value, so it cannot be used in a
        // helper that returns a target.
        EXPECT_TRUE(target);
        return std::move(*target);
    }
    fs::path out() const { return dir() / "out"; }
    // Throws for a name that is refused, so tests pass it names that are valid and give bad link
    // targets as plain text.
    static RelPath rel(std::string_view name) { return sanitize_entry_path(name).value(); }
    // Builds the failed result itself, so that a test can compare a whole result with == instead
    // of taking the error apart.
    static Unpacked<> refused(std::string message) {
        return std::unexpected(errors::install_archive_invalid(std::move(message)));
    }
};

TEST_F(UnpackTargetTest, FilesAndFoldersMeetAsTheArchiveSays) {
    auto target = open();
    // The folders a and a/b are made on the way, with no entries of their own.
    ASSERT_EQ(target.write_file(rel("a/b/f"), "one", false), Unpacked<>{});
    // A later entry of the same name replaces the earlier one, and the last argument makes the
    // file executable, seen below as mode 0755.
    ASSERT_EQ(target.write_file(rel("a/b/f"), "two", true), Unpacked<>{});
    EXPECT_EQ(testing::read_file(out() / "a/b/f"), "two");
    EXPECT_EQ(mode_of(out() / "a/b/f"), 0755u);
    EXPECT_EQ(target.write_file(rel("a/b"), "x", false), refused("a/b is a file and a folder"));
    // The message names the part that is in the way, a/b/f, and not the full path that was asked
    // for.
    EXPECT_EQ(target.make_folder(rel("a/b/f/g/h")), refused("a/b/f is a file and a folder"));
    EXPECT_EQ(target.root(), fs::canonical(out()));
}

TEST_F(UnpackTargetTest, TheBudgetCountsFileBytes) {
    // Four bytes and four bytes fill the budget of 8 exactly, which is allowed. The ninth byte is
    // refused, leaves no file c, and the count stays at 8.
    auto target = open(8);
    ASSERT_EQ(target.write_file(rel("a"), "1234", false), Unpacked<>{});
    ASSERT_EQ(target.write_file(rel("b"), "5678", false), Unpacked<>{});
    EXPECT_EQ(target.write_file(rel("c"), "9", false),
              refused("the archive unpacks to more than the editor allows"));
    EXPECT_FALSE(fs::exists(out() / "c"));
    EXPECT_EQ(target.written(), 8u);
}

TEST_F(UnpackTargetTest, HardLinksReachOnlyFilesAlreadyUnpacked) {
    auto target = open();
    ASSERT_EQ(target.write_file(rel("lib/f"), "data", false), Unpacked<>{});
    // A hard link's target is read from the top of the archive, not from the link's own folder:
    // bin/g finds lib/f without any "..".
    ASSERT_EQ(target.make_hard_link(rel("bin/g"), "lib/f"), Unpacked<>{});
    EXPECT_TRUE(fs::equivalent(out() / "bin/g", out() / "lib/f"));
    // The link adds nothing to the count, which stays at the 4 bytes of "data".
    EXPECT_EQ(target.written(), 4u);
    // The target must be there when the link is made, so the order of entries matters. A folder is
    // refused with the same text as a missing file.
    EXPECT_EQ(target.make_hard_link(rel("h"), "later"),
              refused("h is a hard link to later, which is not a file here"));
    EXPECT_EQ(target.make_hard_link(rel("h"), "lib"),
              refused("h is a hard link to lib, which is not a file here"));
    EXPECT_EQ(target.make_hard_link(rel("h"), "../f"),
              refused("../f leaves the folder the archive is unpacked into"));
}

TEST_F(UnpackTargetTest, LinksAreMadeOnlyWhenTheyStayInside) {
    auto target = open();
    // Unlike a hard link, a symbolic link's target is read from the folder the link is in: from
    // bin, ../lib/tool is lib/tool, inside. It need not exist yet, and its text is kept as
    // written.
    ASSERT_EQ(target.unpack_symlink(rel("bin/tool"), "../lib/tool"), Unpacked<>{});
    EXPECT_EQ(fs::read_symlink(out() / "bin/tool"), "../lib/tool");
    EXPECT_EQ(target.unpack_symlink(rel("up"), "../../x"),
              refused("the link to ../../x leaves the destination"));
    EXPECT_EQ(target.unpack_symlink(rel("abs"), "/etc/passwd"),
              refused("the link to /etc/passwd leaves the destination"));
    // A link inside that leads out through another link.
    ASSERT_EQ(target.unpack_symlink(rel("lib/top"), ".."), Unpacked<>{});
    // Read as text, lib/top/../x would be lib/x. But lib/top points to the top folder, so the ".."
    // after it climbs out. The check therefore has to follow links already on disk.
    EXPECT_EQ(target.unpack_symlink(rel("out"), "lib/top/../x"),
              refused("the link to lib/top/../x leaves the destination"));
    // Links a and b are each accepted, though together they form a loop. The refusal comes with c,
    // whose target has to be followed through a.
    ASSERT_EQ(target.unpack_symlink(rel("a"), "b"), Unpacked<>{});
    ASSERT_EQ(target.unpack_symlink(rel("b"), "a"), Unpacked<>{});
    EXPECT_EQ(target.unpack_symlink(rel("c"), "a/x"), refused("links that lead to one another"));
}

TEST_F(UnpackTargetTest, NothingIsWrittenThroughALink) {
    auto target = open();
    fs::create_directories(dir() / "outside");
    // Made behind the target's back, as the target itself refuses a link that leads outside.
    fs::create_directory_symlink(dir() / "outside", out() / "planted");
    EXPECT_EQ(target.write_file(rel("planted/x"), "x", false), refused("planted is written through a link"));
    // A file entry replaces a link that stands in its place instead of writing where it points.
    fs::create_symlink(dir() / "outside/victim", out() / "f");
    // The victim does not exist, so following the link would create it. That is why its absence is
    // checked below, along with the empty folder.
    ASSERT_EQ(target.write_file(rel("f"), "new", false), Unpacked<>{});
    EXPECT_FALSE(fs::is_symlink(out() / "f"));
    EXPECT_FALSE(fs::exists(dir() / "outside/victim"));
    EXPECT_EQ(listing(dir() / "outside"), std::vector<std::string>{});
}

TEST_F(UnpackTargetTest, DiscardRemovesWhatWasMadeAndOnlyThat) {
    testing::write_file(fresh("out") / "kept/before", "mine");
    // Opened directly, since the open() helper would call fresh again on the folder that now holds
    // the earlier file.
    auto made = UnpackTarget::open(out());
    ASSERT_TRUE(made);
    auto& target = *made;
    ASSERT_EQ(target.write_file(rel("kept/new"), "x", false), Unpacked<>{});
    ASSERT_EQ(target.write_file(rel("a/b/c"), "x", false), Unpacked<>{});
    ASSERT_EQ(target.make_hard_link(rel("a/h"), "a/b/c"), Unpacked<>{});
    ASSERT_EQ(target.unpack_symlink(rel("a/l"), "b/c"), Unpacked<>{});
    // Ten bytes are announced and four are written, so discard meets a file that is still open and
    // unfinished.
    ASSERT_EQ(target.begin_file(rel("a/partial"), 10, false), Unpacked<>{});
    ASSERT_EQ(target.write("half"), Unpacked<>{});
    target.discard();
    // The folder kept was there before the target was opened, so it stays with its old file, while
    // kept/new goes.
    EXPECT_EQ(listing(out()), (std::vector<std::string>{"kept", "kept/before"}));
}

TEST_F(UnpackTargetTest, AFolderThatIsMissingIsAnIoError) {
    // Opening does not create the folder; it has to be there already.
    auto target = UnpackTarget::open(dir() / "missing");
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error().kind(), ErrorKind::install_io);
    // The system's wording is not fixed here, so the message is compared with the reason carried
    // in the error's data.
    EXPECT_EQ(target.error().message(), target.error().data().at("reason").get<std::string>());
}

}  // namespace
}  // namespace tarnwick::installer::archive_testing
