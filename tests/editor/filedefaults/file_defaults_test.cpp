// The file defaults computed from the settings on this desktop and, as pure logic, on Windows; the
// encoding a file is read with; and the delivery over real layer files: to whom a change goes, and
// what an unusable layer or a thread without roots keeps.
#include <gtest/gtest.h>

#include "filedefaults/delivery.h"
#include "filedefaults/file_defaults.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

namespace fd = editor::filedefaults;
using fd::FileDefaults;
using fd::FilePlatform;
using fd::LineSeparator;
using nlohmann::json;

// Wraps a section under the top key the settings use, so with_editor({{"encodings", {{"utf8Bom",
// "always"}}}}) gives {"editor": {"encodings": {"utf8Bom": "always"}}}.
json with_editor(json editor) { return json{{"editor", std::move(editor)}}; }

// The platform is passed in as a value, so the Windows rows run on any desktop without touching
// the system.
TEST(FileDefaultsCompute, FromTheEncodingsAndTheLineSeparatorOnEachDesktop) {
    struct Case {
        std::string name;
        json settings;
        FilePlatform platform;
        bool bom;
        LineSeparator separator;
        // Expected for both the project and the new-file encoding. Only the "project encoding" row
        // overrides it; the others leave out the seventh value and expect utf-8.
        std::string project = "utf-8";
    };
    // Values are matched exactly: "Always" gives no mark and "CRLF" falls back to the platform's
    // separator. On Windows the separator is crlf even when "lf" is set, while the mark still
    // follows utf8Bom, where "windows" counts as yes.
    const std::vector<Case> cases = {
        {"nothing set", json::object(), FilePlatform::linux_desktop, false, LineSeparator::lf},
        {"always", with_editor({{"encodings", {{"utf8Bom", "always"}}}}), FilePlatform::linux_desktop, true,
         LineSeparator::lf},
        {"windows means none here", with_editor({{"encodings", {{"utf8Bom", "windows"}}}}),
         FilePlatform::linux_desktop, false, LineSeparator::lf},
        {"case matters", with_editor({{"encodings", {{"utf8Bom", "Always"}}}}), FilePlatform::linux_desktop,
         false, LineSeparator::lf},
        {"crlf", with_editor({{"codeStyle", {{"lineSeparator", "crlf"}}}}), FilePlatform::linux_desktop,
         false, LineSeparator::crlf},
        {"cr", with_editor({{"codeStyle", {{"lineSeparator", "cr"}}}}), FilePlatform::linux_desktop, false,
         LineSeparator::cr},
        {"system", with_editor({{"codeStyle", {{"lineSeparator", "system"}}}}), FilePlatform::linux_desktop,
         false, LineSeparator::lf},
        {"unknown separator", with_editor({{"codeStyle", {{"lineSeparator", "CRLF"}}}}),
         FilePlatform::linux_desktop, false, LineSeparator::lf},
        {"project encoding", with_editor({{"encodings", {{"project", "windows-1252"}}}}),
         FilePlatform::linux_desktop, false, LineSeparator::lf, "windows-1252"},
        {"Windows: windows", with_editor({{"encodings", {{"utf8Bom", "windows"}}}}), FilePlatform::windows,
         true, LineSeparator::crlf},
        {"Windows: always", with_editor({{"encodings", {{"utf8Bom", "always"}}}}), FilePlatform::windows,
         true, LineSeparator::crlf},
        {"Windows: never", with_editor({{"encodings", {{"utf8Bom", "never"}}}}), FilePlatform::windows, false,
         LineSeparator::crlf},
        {"Windows: crlf whatever is set", with_editor({{"codeStyle", {{"lineSeparator", "lf"}}}}),
         FilePlatform::windows, false, LineSeparator::crlf},
    };
    for (const auto& c : cases) {
        const auto got = fd::compute_file_defaults(c.settings, fs::path("/r"), c.platform);
        EXPECT_EQ(got.utf8_bom, c.bom) << c.name;
        EXPECT_EQ(got.line_separator, c.separator) << c.name;
        // A new file takes the project's encoding, so both fields are held against the same
        // expected value.
        EXPECT_EQ(got.new_file_encoding, c.project) << c.name;
        EXPECT_EQ(got.project_encoding, c.project) << c.name;
        EXPECT_TRUE(got.apply_editorconfig) << c.name;
        EXPECT_EQ(got.project_root, fs::path("/r")) << c.name;
    }
    // A section that fits only in part gives all of its defaults.
    const auto partly = fd::compute_file_defaults(
        with_editor({{"encodings", {{"project", 5}, {"global", "koi8-r"}, {"utf8Bom", "always"}}}}),
        std::nullopt);
    // The number 5 is no valid encoding name, so the whole encodings section is dropped: the
    // well-formed "koi8-r" and "always" beside it are lost too and the result equals the plain
    // defaults.
    EXPECT_EQ(partly, fd::default_file_defaults());
    // The counterpart to the case above: here each member is a string, so the values given are
    // taken over.
    const auto all = fd::compute_file_defaults(
        with_editor({{"encodings", {{"global", "koi8-r"}, {"project", "x"}, {"properties", "utf-8"}}}}),
        std::nullopt);
    EXPECT_EQ(all.global_encoding, "koi8-r");
    EXPECT_EQ(all.properties_encoding, "utf-8");
    EXPECT_EQ(fd::default_file_defaults(FilePlatform::windows).line_separator, LineSeparator::crlf);
    EXPECT_EQ(fd::default_file_defaults().line_separator, LineSeparator::lf);
}

TEST(FileDefaultsCompute, TheEncodingAFileIsReadWith) {
    FileDefaults d;
    d.project_encoding = "windows-1252";
    d.global_encoding = "koi8-r";
    d.properties_encoding = "iso-8859-1";
    // Each encoding differs from the others, so the answer shows which field it was taken from.
    d.project_root = "/work/repo";
    EXPECT_EQ(fd::preferred_encoding(d, "/work/repo/src/a.txt"), "windows-1252");
    // The root is compared by whole path components. "/work/repository" begins with the same
    // characters as "/work/repo" but lies outside it, so the global encoding answers.
    EXPECT_EQ(fd::preferred_encoding(d, "/work/repository/a.txt"), "koi8-r");
    EXPECT_EQ(fd::preferred_encoding(d, "/elsewhere/a.properties"), "iso-8859-1");
    // Inside the root, and the upper-case extension does not bring in the properties encoding: the
    // project's encoding answers.
    EXPECT_EQ(fd::preferred_encoding(d, "/work/repo/a.PROPERTIES"), "windows-1252");
    d.project_root.reset();
    EXPECT_EQ(fd::preferred_encoding(d, "/elsewhere/a.txt"), "windows-1252")
        << "without a root: the project's";
    d.project_encoding = "utf-8";
    // The global encoding is still koi8-r here, so an empty answer also shows that a utf-8 project
    // encoding does not fall through to the global one.
    EXPECT_EQ(fd::preferred_encoding(d, "/elsewhere/a.txt"), std::nullopt) << "utf-8 is no preference";
}

// A delivery over real layer files, with threads, roots and window threads as the test says.
class FileDefaultsDeliveryTest : public TempHome {
protected:
    FileDefaultsDeliveryTest() {
        files_ = std::make_shared<editor::settings::SettingsFiles>(data_dir() / "editor" / "settings.toml");
        // r1 is shared by t1 and t2, but is only the second root of t2. That tells "has this root"
        // apart from "has it as its first root". t3 has a root but no window, and bare has a
        // window but no root.
        roots_ = {{"t1", {home() / "r1"}},
                  {"t2", {home() / "r2", home() / "r1"}},
                  {"t3", {home() / "r3"}},
                  {"bare", {}}};
        for (const auto& [thread, roots] : roots_)
            for (const auto& root : roots) fs::create_directories(root);
    }
    // The hooks capture this, so the delivery must not outlive the fixture. They read roots_ and
    // window_threads_ when called, not when the delivery is built.
    fd::FileDefaultsDelivery delivery() {
        return fd::FileDefaultsDelivery(fd::DeliveryHooks{
            .files = files_,
            .thread_roots = [this](std::string_view t) { return roots_.at(std::string(t)); },
            .threads_of_root =
                [this](const fs::path& root) {
                    std::vector<std::string> out;
                    // Gives each thread with exactly this root, in the map's key order and whether
                    // or not a window shows it. For r3 that is t3, so leaving it out is up to the
                    // delivery.
                    for (const auto& [thread, roots] : roots_)
                        if (std::ranges::find(roots, root) != roots.end()) out.push_back(thread);
                    return out;
                },
            .window_threads = [this] { return window_threads_; },
            .store =
                [this](std::string_view t, FileDefaults d) {
                    // stored_ records each hand-over in order, repeats included, while held_ keeps
                    // only the latest record per thread.
                    stored_.emplace_back(t);
                    held_[std::string(t)] = std::move(d);
                }});
    }
    void global(std::string_view text) { write_file(data_dir() / "editor" / "settings.toml", text); }
    void project(const std::string& root, std::string_view text) {
        write_file(home() / root / ".tarnwick" / "settings.toml", text);
    }

    std::shared_ptr<editor::settings::SettingsFiles> files_;
    std::map<std::string, std::vector<fs::path>> roots_;
    // The order matters to the tests, which compare stored_ as a sequence. "bare" comes first, so
    // a delivery that stopped at a thread without roots would reach nobody.
    std::vector<std::string> window_threads_{"bare", "t1", "t2"};
    std::vector<std::string> stored_;
    std::map<std::string, FileDefaults> held_;
};

TEST_F(FileDefaultsDeliveryTest, EachChangeReachesTheWindowThreadsItConcerns) {
    global("[editor.encodings]\nproject = \"windows-1252\"\n");
    // Only r2 gets a project layer, so crlf may show up in t2 alone and t1 must stay at lf.
    project("r2", "[editor.codeStyle]\nlineSeparator = \"crlf\"\n");
    auto d = delivery();
    d.deliver_to_all();
    EXPECT_EQ(stored_, (std::vector<std::string>{"t1", "t2"}))
        << "a thread without roots keeps what it holds";
    EXPECT_EQ(held_["t1"].project_encoding, "windows-1252");
    EXPECT_EQ(held_["t1"].project_root, home() / "r1");
    EXPECT_EQ(held_["t1"].line_separator, LineSeparator::lf);
    EXPECT_EQ(held_["t2"].line_separator, LineSeparator::crlf) << "the first root's project layer counts";
    EXPECT_EQ(held_["t2"].roots, roots_["t2"]);

    struct Change {
        editor::settings::SettingsScope scope;
        std::optional<fs::path> root;
        std::vector<std::string> delivered;
    };
    using editor::settings::SettingsScope;
    // A global change reaches the window threads that have roots. A project change reaches those
    // having the named root at any position, so r1 also concerns t2, and without a root it reaches
    // nobody.
    const std::vector<Change> changes = {
        {SettingsScope::global, std::nullopt, {"t1", "t2"}},
        {SettingsScope::project, std::nullopt, {}},
        {SettingsScope::project, home() / "r1", {"t1", "t2"}},
        {SettingsScope::project, home() / "r2", {"t2"}},
        // The project layer of a root that no window thread has delivers nothing.
        {SettingsScope::project, home() / "r3", {}},
    };
    for (const auto& change : changes) {
        stored_.clear();
        // The key is not one the file defaults are computed from, and the delivery still takes
        // place: the scope and the root decide who receives it.
        d.settings_changed(change.scope, "editor.tabSize", change.root);
        EXPECT_EQ(stored_, change.delivered) << change.root.value_or("none");
    }
}

TEST_F(FileDefaultsDeliveryTest, AnUnusableLayerKeepsTheRecordAndIsLoggedByItsPath) {
    project("r1", "[editor.encodings]\nutf8Bom = \"always\"\n");
    auto d = delivery();
    d.deliver("t1");
    // The loop below proves something only if the mark is on beforehand, hence the assertion.
    ASSERT_TRUE(held_["t1"].utf8_bom);

    for (const auto& layer :
         {home() / "r1" / ".tarnwick" / "settings.toml", data_dir() / "editor" / "settings.toml"}) {
        // A usable layer saying "never" is written first. In the round that breaks the global
        // layer it stays in place, so a delivery that skipped the bad layer and used the rest
        // would turn the mark off. In the first round the next write replaces it.
        write_file(home() / "r1" / ".tarnwick" / "settings.toml",
                   "[editor.encodings]\nutf8Bom = \"never\"\n");
        write_file(layer, "this is = = not toml\n");
        ::testing::internal::CaptureStderr();
        d.deliver("t1");
        const auto logged = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(held_["t1"].utf8_bom) << layer;
        EXPECT_NE(logged.find("[editor] the file defaults of 't1' kept as they were: " + layer.string() +
                              " is not usable"),
                  std::string::npos)
            << logged;
        fs::remove(layer);
    }
}

TEST_F(FileDefaultsDeliveryTest, TheStateKeepsTheFirstDeliveryAndSubscribesItOnce) {
    fd::FileDefaultsState state;
    int made = 0, subscribed = 0;
    // Counts its calls, so the test can tell a delivery that was kept from one built anew.
    auto make = [&]() -> Result<std::shared_ptr<fd::FileDefaultsDelivery>> {
        ++made;
        return std::make_shared<fd::FileDefaultsDelivery>(delivery());
    };
    // Only counts and connects no listener, so the entries in stored_ come from the hand-overs
    // themselves.
    auto subscribe = [&](const std::shared_ptr<fd::FileDefaultsDelivery>&) { ++subscribed; };
    ASSERT_TRUE(fd::hand_over_file_defaults(state, make, subscribe));
    ASSERT_TRUE(fd::hand_over_file_defaults(state, make, subscribe));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(subscribed, 1);
    // The second hand-over reuses the kept delivery but still delivers to all: two rounds of t1
    // and t2, with one make and one subscription.
    EXPECT_EQ(stored_, (std::vector<std::string>{"t1", "t2", "t1", "t2"}));

    // Until the settings can be reached, every refresh fails, logs and leaves the state empty.
    fd::FileDefaultsState empty;
    auto failing = []() -> Result<std::shared_ptr<fd::FileDefaultsDelivery>> {
        return std::unexpected(errors::no_home_dir());
    };
    // Two rounds show that the first failure is not remembered: the second refresh tries again and
    // logs again.
    for (int i = 0; i < 2; ++i) {
        ::testing::internal::CaptureStderr();
        fd::refresh_file_defaults(empty, failing, subscribe);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                      "[editor] the file defaults could not be delivered: "),
                  std::string::npos);
    }
    EXPECT_FALSE(empty.delivery());
}

}  // namespace
}  // namespace tarnwick::testing
