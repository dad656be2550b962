/*
 * Exercises the record of launched roots, a JSON object whose `used` list is kept in
 * `launched.json` under the data folder. The file tests work in a temporary home:
 * mark_root_launched adds a root, read_launched_roots gives the set back, and the file's bytes are
 * compared where the layout matters. A missing, broken or non-UTF-8 file reads as an empty set, so
 * a reader of the file sees no error. The last test needs no file and hands text straight to
 * read_launched_record, where a refusal does show as an error.
 */
#include "uistate/launched.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "support/temp_home.h"

namespace tarnwick::uistate {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class LaunchedRootsFile : public tarnwick::testing::TempHome {
protected:
    fs::path file() const { return launched_path().value(); }
};

TEST_F(LaunchedRootsFile, LivesInTheDataFolder) { EXPECT_EQ(file(), data_dir() / "launched.json"); }

TEST_F(LaunchedRootsFile, WithoutAFileTheSetIsEmptyAndTheFirstRootCreatesIt) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(read_launched_roots(file()).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ASSERT_TRUE(mark_root_launched(file(), "/work/a"));
    // The full text is compared, so the two-space indent and the missing final line break are part
    // of the expected format.
    EXPECT_EQ(read_file(file()), "{\n  \"used\": [\n    \"/work/a\"\n  ]\n}");
}

TEST_F(LaunchedRootsFile, ARootAlreadyThereWritesNothing) {
    ASSERT_TRUE(mark_root_launched(file(), "/work/a"));
    struct stat before {};
    ASSERT_EQ(::stat(file().c_str(), &before), 0);
    const auto written = fs::last_write_time(file());
    ASSERT_TRUE(mark_root_launched(file(), "/work/a"));
    struct stat after {};
    ASSERT_EQ(::stat(file().c_str(), &after), 0);
    // A replace by rename would normally bring a new inode, and a write in place would move the
    // time below, so the two checks together cover both ways of writing.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(fs::last_write_time(file()), written);
}

TEST_F(LaunchedRootsFile, AnUnreadableFileIsSetAsideAndANewOneHoldsTheNewRootAlone) {
    write_file(file(), "{not json");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(read_launched_roots(file()).empty());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("[launched] " + file().string() + " could not be read ("));
    // Reading alone moves the broken file away; nothing has been marked yet at this point.
    EXPECT_FALSE(fs::exists(file()));
    std::vector<std::string> aside;
    // The end of the set-aside name varies, so siblings are matched by the prefix
    // `launched.json.broken-`. The one expected element also shows that the content was kept
    // unchanged.
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
        if (entry.path().filename().string().starts_with(file().filename().string() + ".broken-"))
            aside.push_back(read_file(entry.path()));
    EXPECT_THAT(aside, ElementsAre("{not json"));

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(mark_root_launched(file(), "/work/b"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(read_launched_roots(file()), ElementsAre("/work/b"));
}

TEST_F(LaunchedRootsFile, RootsAreKeptOnceInByteOrder) {
    // In byte order `/` (0x2F) comes before `C` (0x43) and `c` (0x63). The doubled `/z` collapses
    // to one entry, while paths that differ only in case stay separate roots.
    write_file(file(), R"({"used": ["c:\\work", "/z", "C:\\work", "/z"]})");
    EXPECT_THAT(read_launched_roots(file()), ElementsAre("/z", "C:\\work", "c:\\work"));
    ASSERT_TRUE(mark_root_launched(file(), "/a"));
    // Adding one root rewrites the whole list, so the duplicate and the old order disappear from
    // the file as well.
    EXPECT_EQ(read_file(file()),
              "{\n  \"used\": [\n    \"/a\",\n    \"/z\",\n    \"C:\\\\work\",\n    \"c:\\\\work\"\n  ]\n}");
}

TEST_F(LaunchedRootsFile, ContentThatIsNoUtf8IsEmptyWithoutALogLine) {
    // The JSON structure is fine here and only the byte 0xFF is wrong, since it cannot occur in
    // UTF-8. Unlike broken JSON, this stays silent.
    write_file(file(), "{\"used\": [\"\xFF\"]}");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(read_launched_roots(file()).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(LaunchedRootsFile, ARootThatIsNoUtf8IsRecordedWithReplacementCharacters) {
    ASSERT_TRUE(mark_root_launched(file(), fs::path("/work/\xFF")));
    // EF BF BD is the UTF-8 form of U+FFFD, so the stored text no longer equals the bytes of the
    // path that was passed in.
    EXPECT_THAT(read_launched_roots(file()), ElementsAre("/work/\xEF\xBF\xBD"));
}

TEST_F(LaunchedRootsFile, AFailedReplaceLeavesNoTemporaryFile) {
    fs::create_directories(file() / "inside");
    auto marked = mark_root_launched(file(), "/work/a");
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.error().kind(), ErrorKind::io_error);
    EXPECT_TRUE(fs::is_directory(file() / "inside"));
    // A temporary file left behind by the failed write would show up here as a second name.
    for (const auto& entry : fs::directory_iterator(data_dir()))
        EXPECT_EQ(entry.path().filename(), "launched.json") << entry.path();
}

TEST_F(LaunchedRootsFile, RootsRecordedAtOnceAreAllKept) {
    std::vector<std::thread> sessions;
    for (int s = 0; s < 4; ++s) {
        // `s` is copied because the loop changes it while earlier threads still run. Marking has
        // to read, extend and write the list as one step, or a thread would overwrite roots
        // another had just added; 4 threads with 20 distinct roots must give 80.
        sessions.emplace_back([this, s] {
            for (int i = 0; i < 20; ++i)
                EXPECT_TRUE(
                    mark_root_launched(file(), "/root/" + std::to_string(s) + "-" + std::to_string(i)));
        });
    }
    for (auto& session : sessions) session.join();
    EXPECT_EQ(read_launched_roots(file()).size(), 80u);
}

TEST(LaunchedRecord, Shapes) {
    struct Case {
        std::string_view text;
        std::vector<std::string> used;  // empty with `error` set when refused
        std::string_view error;
    };
    // A record may also be an array of its members by position: `[["/a"]]` has `used` as its first
    // element, and `[]` leaves it empty. Unknown members are ignored, but a repeated `used` is
    // refused.
    const Case cases[] = {
        {R"({"used": ["/b", "/a"]})", {"/a", "/b"}, ""},
        {R"({"other": {"deep": 1}, "used": []})", {}, ""},
        {"{}", {}, ""},
        {"[]", {}, ""},
        {R"([["/a"]])", {"/a"}, ""},
        {R"({"used": ["/a"], "used": ["/b"]})", {}, "duplicate field `used`"},
        {R"({"used": [1]})", {}, "invalid type: integer `1`, expected a string"},
        {R"("text")", {}, "invalid type: string \"text\""},
        {R"({"used": []} x)", {}, "parse error"},
    };
    for (const auto& c : cases) {
        auto record = read_launched_record(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(record) << c.text << ": " << record.error().message();
            // The set is copied into a vector so that its order is compared too: `/b`, `/a` must
            // come back as `/a`, `/b`.
            EXPECT_EQ(std::vector<std::string>(record->used.begin(), record->used.end()), c.used) << c.text;
        } else {
            ASSERT_FALSE(record) << c.text;
            EXPECT_THAT(record.error().message(), HasSubstr(std::string(c.error))) << c.text;
        }
    }
}

}  // namespace
}  // namespace tarnwick::uistate
