/*
 * Pastes media into a running terminal through store_terminal_image and checks the refusals, the
 * files written and their removal. The fixture starts a real shell in a temporary home, and the
 * tests share its registry, terminal id and collector. Files land in one folder under the data
 * directory, which has to be private before anything is stored there.
 */
#include "term/image_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "collector.h"
#include "support/temp_home.h"
#include "term/control.h"
#include "term/errors.h"

namespace tarnwick::term {
namespace {

using testing::Collector;
using testing::sh_options;

class ImageStore : public tarnwick::testing::TempHome {
protected:
    ImageStore() {
        auto info = start_terminal(registry, sh_options(), "main", Collector::hooks(seen));
        EXPECT_TRUE(info);
        // EXPECT_TRUE does not stop the constructor, so a failed start must not be dereferenced
        // and leaves the id at 0.
        id = info ? info->id : 0;
    }
    // Folds success and failure into one string, so a table row can expect either "stored" or an
    // error kind.
    std::string kind_of(const Result<std::string>& r) { return r ? "stored" : error_kind(r.error()); }

    TerminalRegistry registry;
    std::shared_ptr<Collector> seen = std::make_shared<Collector>();
    std::uint32_t id = 0;
};

mode_t mode_of(const fs::path& p) {
    // Zeroed, so a failed lstat gives mode 0, which matches neither 0600 nor 0700.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // Drops the file type bits and keeps the permissions together with setuid, setgid and sticky.
    return st.st_mode & 07777;
}

TEST_F(ImageStore, ChecksComeInOrder) {
    std::string too_large(max_pasted_media_bytes + 1, 'x');
    std::string at_limit(max_pasted_media_bytes, 'x');
    struct Case {
        std::string_view data;
        std::uint32_t id;
        std::string mime;
        std::string kind;
    };
    // Size is checked first, then the session, then the type: the second row is wrong in all three
    // and reports the size. Exactly the limit is still accepted, and types must match in full,
    // case included and without parameters.
    for (const auto& c : std::vector<Case>{
             {too_large, id, "image/png", "termImageTooLarge"},
             {too_large, 999, "text/plain", "termImageTooLarge"},
             {at_limit, 999, "image/png", "termSessionNotFound"},
             {"x", 999, "text/plain", "termSessionNotFound"},
             {"x", id, "image/PNG", "termMediaUnsupported"},
             {"x", id, "image/jpg", "termMediaUnsupported"},
             {"x", id, "image/png; charset=binary", "termMediaUnsupported"},
             {at_limit, id, "image/png", "stored"},
         }) {
        EXPECT_EQ(kind_of(store_terminal_image(registry, c.id, c.data, c.mime)), c.kind)
            << c.mime << " " << c.id;
    }
    EXPECT_EQ(error_message(store_terminal_image(registry, id, too_large, "image/png").error()),
              "image is too large to paste (limit 20 MB)");
    EXPECT_EQ(error_message(store_terminal_image(registry, 999, "x", "image/png").error()),
              "terminal session not found");
    EXPECT_EQ(error_message(store_terminal_image(registry, id, "x", "image/jpg").error()),
              "unsupported clipboard media type");
}

TEST_F(ImageStore, StoresAPrivateFileThatGoesWithTheTerminal) {
    struct Case {
        std::string mime, extension;
    };
    std::vector<fs::path> stored;
    for (const auto& c : std::vector<Case>{{"image/png", ".png"},
                                           {"audio/wav", ".wav"},
                                           {"audio/x-wav", ".wav"},
                                           {"audio/webm", ".webm"},
                                           {"video/webm", ".webm"},
                                           {"video/quicktime", ".mov"}}) {
        // Every body starts with the same bytes whatever its type, so the extension can only
        // follow from the mime argument. The appended mime tells the files apart when read back.
        auto path = store_terminal_image(registry, id, "\x89PNG\r\n" + c.mime, c.mime);
        ASSERT_TRUE(path) << error_message(path.error());
        fs::path file(*path);
        EXPECT_EQ(file.parent_path(), data_dir() / image_folder_name);
        EXPECT_EQ(file.extension(), c.extension);
        EXPECT_EQ(tarnwick::testing::read_file(file), "\x89PNG\r\n" + c.mime);
        EXPECT_EQ(mode_of(file), 0600u);
        stored.push_back(file);
    }
    EXPECT_EQ(mode_of(data_dir() / image_folder_name), 0700u);
    // Entries 1 and 2 are both .wav, so their extensions cannot be what makes the paths differ.
    EXPECT_NE(stored[1], stored[2]);  // every paste gets its own file

    ASSERT_TRUE(kill_terminal(registry, id));
    // The kill only begins the end; the files are expected to be gone once the exit has been
    // reported.
    ASSERT_TRUE(seen->wait_exit());
    for (const auto& file : stored) EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(ImageStore, RefusesAFolderOthersCanReach) {
    fs::create_directories(data_dir() / image_folder_name);
    ::chmod((data_dir() / image_folder_name).c_str(), 0755);
    auto open_folder = store_terminal_image(registry, id, "x", "image/png");
    ASSERT_FALSE(open_folder);
    EXPECT_EQ(error_kind(open_folder.error()), "termImageDirInsecure");
    EXPECT_EQ(error_message(open_folder.error()),
              "terminal image directory is not private or owned by the current user");

    // A link in its place is refused too, even to a private folder.
    fs::remove(data_dir() / image_folder_name);
    // The target is private, so the link itself is the only reason left to refuse.
    fs::create_directories(home() / "elsewhere");
    ::chmod((home() / "elsewhere").c_str(), 0700);
    fs::create_directory_symlink(home() / "elsewhere", data_dir() / image_folder_name);
    EXPECT_EQ(kind_of(store_terminal_image(registry, id, "x", "image/png")), "termImageDirInsecure");
    // The refusal has to come before any write, or the paste would show up behind the link.
    EXPECT_TRUE(fs::is_empty(home() / "elsewhere"));
}

}  // namespace
}  // namespace tarnwick::term
