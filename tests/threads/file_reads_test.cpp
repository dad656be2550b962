/*
 * Checks how a thread's files are read: a folder as a listing, a byte range as base64 and an image
 * as a data URL, each confined to a root the caller names. The fixture registers thread t1 on a
 * real temp folder and keeps a second one that belongs to no thread; refusals are compared by the
 * kind in the error's JSON. The last fixture covers a thread without roots, whose access comes
 * from a development record written to disk before the read.
 */
#include "threads/file_reads.h"

#include <fstream>

#include <gmock/gmock.h>

#include "core/folders.h"
#include "support/temp_home.h"
#include "threads/registry.h"

namespace tarnwick::threads {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Makes the parent folders, so a case can name a nested path outright. The stream is a temporary,
// closed at the end of its statement, so the bytes are in the file before the next call reads it.
void file_reads_write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string file_reads_kind(const AppError& e) { return e.to_json().value("kind", std::string()); }

class FileReads : public ::testing::Test {
protected:
    void SetUp() override {
        // Made canonical first, because a temp folder may itself be reached through a link and the
        // thread's root is stored as text.
        root = fs::canonical(dir.path()) / "wt";
        fs::create_directories(root);
        ThreadRecord t;
        t.id = "t1";
        t.name = "T";
        t.roots.push_back({.repo = root.string(), .worktree = root.string()});
        ASSERT_TRUE(registry.append_thread(t));
    }
    tarnwick::testing::TempDir dir;
    tarnwick::testing::TempDir outside;
    fs::path root;
    ThreadRegistry registry;
};

TEST(FileReadsBase64, PadsTheLastGroup) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    // The length is given because the literal would otherwise end at its zero byte. ff 00 10
    // splits into the six-bit values 63, 48, 0 and 16, which are /, w, A and Q, so a byte above
    // 127 must not be sign-extended.
    EXPECT_EQ(base64_encode(std::string("\xff\x00\x10", 3)), "/wAQ");
}

TEST_F(FileReads, ListsFoldersFirstWithPathsUnderTheRoot) {
    file_reads_write(root / "src" / "main.rs", "fn main(){}");
    file_reads_write(root / "README.md", "r");
    fs::create_directories(root / "docs");
    auto top = list_thread_folder(registry, std::nullopt, root.string(), "", {});
    ASSERT_TRUE(top) << top.error().message();
    ASSERT_EQ(top->size(), 3u);
    EXPECT_EQ((*top)[0].name, "docs");
    EXPECT_TRUE((*top)[0].is_dir);
    EXPECT_EQ((*top)[2].name, "README.md");
    auto src = list_thread_folder(registry, std::string("t1"), root.string(), "./src", {});
    ASSERT_TRUE(src);
    EXPECT_EQ(src->at(0).path, "src/main.rs");
}

TEST_F(FileReads, RefusesRootsAndPathsOutsideTheThread) {
    struct Case {
        std::string root;
        std::string path;
        std::string kind;
    };
    fs::create_directories(root / "sub");
    // By its text this is an ordinary child of the root; refusing it takes the link's resolved
    // target.
    fs::create_symlink(outside.path(), root / "escape");
    // The root with 2 added shares the root's whole text, so a bare prefix comparison would let it
    // in. sub exists and sub/../sub would land back inside the root, yet it is refused for its ..
    // and not for where it leads.
    for (const auto& c : std::vector<Case>{
             {outside.path().string(), "", "editorRootForeign"},
             {"relative", "", "editorRootForeign"},
             {root.string() + "2", "", "editorRootForeign"},
             {root.string(), "sub/../sub", "editorOutsideRoots"},
             {root.string(), "/etc", "editorOutsideRoots"},
             {root.string(), "escape", "editorOutsideRoots"},
         }) {
        auto listed = list_thread_folder(registry, std::string("t1"), c.root, c.path, {});
        ASSERT_FALSE(listed) << c.root << " " << c.path;
        EXPECT_EQ(file_reads_kind(listed.error()), c.kind) << c.root << " " << c.path;
    }
    EXPECT_EQ(
        file_reads_kind(list_thread_folder(registry, std::nullopt, outside.path().string(), "", {}).error()),
        "editorRootForeign");
}

// A project's own folder lists with no thread in it; it opens nothing else: not a folder beside it,
// not a thread's named listing, not a path that leaves it.
TEST_F(FileReads, AProjectsOwnFolderListsWithoutAThreadAndKeepsItsBounds) {
    const fs::path project = fs::canonical(outside.path()) / "shop";
    file_reads_write(project / "src" / "rates.txt", "one\n");
    file_reads_write(project / "README.md", "shop\n");
    fs::create_symlink(dir.path(), project / "escape");
    const std::vector<fs::path> own{project};
    auto top = list_thread_folder(registry, std::nullopt, project.string(), "", own);
    ASSERT_TRUE(top) << top.error().message();
    std::vector<std::string> names;
    for (const auto& entry : *top) names.push_back(entry.name);
    // escape is a link to a folder and sorts among the folders, ahead of src. It is listed here
    // and refused below, once the listing is asked to go through it.
    EXPECT_EQ(names, (std::vector<std::string>{"escape", "src", "README.md"}));
    // A folder below an owned one is accepted as a root too, and paths are then relative to it:
    // rates.txt, not src/rates.txt.
    auto src = list_thread_folder(registry, std::nullopt, (project / "src").string(), "", own);
    ASSERT_TRUE(src) << src.error().message();
    EXPECT_EQ(src->at(0).path, "rates.txt");
    struct Case {
        std::optional<std::string> thread;
        std::string root;
        std::string path;
        std::string kind;
    };
    // With t1 named, the owned folder no longer counts: the same root that listed above is now
    // foreign.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, project.string() + "2", "", "editorRootForeign"},
             {std::nullopt, outside.path().string(), "", "editorRootForeign"},
             {std::nullopt, "shop", "", "editorRootForeign"},
             {std::string("t1"), project.string(), "", "editorRootForeign"},
             {std::nullopt, project.string(), "src/../src", "editorOutsideRoots"},
             {std::nullopt, project.string(), "escape", "editorOutsideRoots"},
         }) {
        auto listed = list_thread_folder(registry, c.thread, c.root, c.path, own);
        ASSERT_FALSE(listed) << c.root << " " << c.path;
        EXPECT_EQ(file_reads_kind(listed.error()), c.kind) << c.root << " " << c.path;
    }
}

TEST_F(FileReads, ReadsARangeCappedAtOneMebibyte) {
    file_reads_write(root / "a" / "b", "hello");
    auto part = read_thread_range(registry, "t1", root.string(), "./a/./b", 1, 3);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->data, base64_encode("ell"));
    EXPECT_EQ(part->total, 5u);
    // An offset past the end is no error: 99 is pulled back to 5, the file's size, and the data is
    // empty.
    auto past = read_thread_range(registry, "t1", root.string(), "a/b", 99, 3);
    ASSERT_TRUE(past);
    EXPECT_EQ(past->offset, 5u);
    EXPECT_EQ(past->data, "");
    file_reads_write(root / "big", std::string(2 * kRangeCap, 'x'));
    auto big = read_thread_range(registry, "t1", root.string(), "big", 0, 5'000'000);
    ASSERT_TRUE(big);
    // The file has twice the cap and five million bytes were asked for, yet just the cap comes
    // back. The division counts full groups of three and + 4 is the padded last group: 1,048,576
    // bytes are 349,525 groups and one byte, so 1,398,104 characters.
    EXPECT_EQ(big->data.size(), kRangeCap / 3 * 4 + 4);
}

TEST_F(FileReads, ReadsImagesAsDataUrls) {
    file_reads_write(root / "LOGO.PNG", "png");
    auto url = read_thread_data_url(registry, "t1", root.string(), "LOGO.PNG");
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, "data:image/png;base64,cG5n");
    file_reads_write(root / "notes.txt", "t");
    auto refused = read_thread_data_url(registry, "t1", root.string(), "notes.txt");
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), HasSubstr("is not a supported image"));
    // gone.png has an accepted extension, so the refusal comes from the missing file and not from
    // the type.
    auto missing = read_thread_data_url(registry, "t1", root.string(), "gone.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(file_reads_kind(missing.error()), "editorNotFound");
}

TEST_F(FileReads, ImageTypesComeFromTheLastExtensionOfAUnicodeName) {
    // No type means a refusal. A leading dot begins a name and not an extension, so .png has none.
    // Each file is written before it is read, so a refusal comes from its name and not from its
    // absence.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"logo.PNG", "image/png"},
        {"photo.jpeg", "image/jpeg"},
        {"photo.jpg", "image/jpeg"},
        {"icon.svg", "image/svg+xml"},
        {"a.tar.webp", "image/webp"},
        {"a.tiff", std::nullopt},
        {".png", std::nullopt},
        {"png", std::nullopt},
        // Only the extension has to be text: a name that is not UTF-8 before it keeps its type.
        {"\xFF\xFE.png", "image/png"},
        {"logo.p\xFFng", std::nullopt},
    };
    for (const auto& [name, mime] : cases) {
        file_reads_write(root / name, "img");
        auto url = read_thread_data_url(registry, "t1", root.string(), name);
        if (mime) {
            ASSERT_TRUE(url) << name;
            EXPECT_EQ(*url, "data:" + *mime + ";base64,aW1n") << name;
        } else {
            ASSERT_FALSE(url) << name;
            EXPECT_THAT(url.error().message(), ::testing::EndsWith(" is not a supported image")) << name;
        }
    }
}

TEST_F(FileReads, SixtyFourMebibytesIsTheLargestImagePreview) {
    // Writes one byte and stretches the file to the wanted size, so no 64 MiB string has to be
    // built here.
    auto sized = [&](const std::string& name, std::uintmax_t size) {
        file_reads_write(root / name, "x");
        fs::resize_file(root / name, size);
        return read_thread_data_url(registry, "t1", root.string(), name);
    };
    auto over = sized("over.png", 67'108'865);
    ASSERT_FALSE(over);
    EXPECT_EQ(file_reads_kind(over.error()), "editorTooLarge");
    EXPECT_EQ(over.error().message(), (root / "over.png").string() + " is too large to preview (64 MiB)");
    auto exact = sized("exact.png", 67'108'864);
    ASSERT_TRUE(exact);
    // 67,108,864 bytes are 22,369,621 groups of three and one byte, so 89,478,488 characters
    // follow the 22 of the prefix.
    EXPECT_EQ(exact->size(), std::string("data:image/png;base64,").size() + 67'108'864 / 3 * 4 + 4);
}

}  // namespace
}  // namespace tarnwick::threads

namespace tarnwick::threads {
namespace {

class FileReadsOfDevelopments : public tarnwick::testing::TempHome {};

// A role thread has no roots of its own: it works in its development's worktrees.
TEST_F(FileReadsOfDevelopments, ReadsInTheDevelopmentsWorktrees) {
    // dev-wt does not exist yet, which weakly_canonical allows and canonical would not.
    auto worktree = fs::weakly_canonical(home() / "dev-wt");
    file_reads_write(worktree / "a.txt", "abc");
    nlohmann::json record{{"id", "d1"},
                          {"name", "d1"},
                          {"roots",
                           {{{"role", "governance"},
                             {"repo", worktree.string()},
                             {"worktree", worktree.string()},
                             {"branch", "main"}}}}};
    file_reads_write(*app::developments_dir() / "d1.json", record.dump());
    ThreadRegistry registry;
    ThreadRecord t;
    t.id = "t2";
    t.development_id = "d1";
    ASSERT_TRUE(registry.append_thread(t));
    auto part = read_thread_range(registry, "t2", worktree.string(), "a.txt", 0, 3);
    ASSERT_TRUE(part) << part.error().message();
    EXPECT_EQ(part->data, base64_encode("abc"));
    // No record exists for gone and the thread has no roots to fall back on, so the same read
    // fails although the file is still there.
    t.development_id = "gone";
    ASSERT_TRUE(registry.replace_thread(t));
    EXPECT_FALSE(read_thread_range(registry, "t2", worktree.string(), "a.txt", 0, 3));
}

}  // namespace
}  // namespace tarnwick::threads
