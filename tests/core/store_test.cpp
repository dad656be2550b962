/*
 * Checks how JSON and text files are read and saved: parsing under limits, typed fields, reads and
 * saves held below a root folder, and replacement of a file as a whole. The tests work mostly on
 * real files in temporary folders, and compare errors by message, kind or data. After a refused
 * save they also look at what is on disk, since the old file must stand, no temporary file may be
 * left, and nothing may appear outside the root.
 */
#include "core/store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "support/hostile_files.h"
#include "support/temp_home.h"

namespace tarnwick::app {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using tarnwick::testing::read_file;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

// Sorted because a folder is listed in no set order. Names that start with a dot are included, so
// a temporary file left behind shows up in the comparisons.
std::vector<std::string> store_names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StoreRead, DuplicateKeysAreRefusedWhenAsked) {
    const JsonReadOptions strict{.refuse_duplicate_keys = true};
    struct Case {
        std::string_view text;
        // The key the error has to name, or nothing where the text must parse.
        std::optional<std::string_view> duplicate;
    };
    // A repeat counts within one object only: three nested objects may each have an id. The rows
    // with b and k show that the check reaches into inner objects and into arrays.
    for (auto [text, duplicate] : std::initializer_list<Case>{
             {R"({"a": 1, "a": 2})", "a"},
             {R"({"x": {"b": 1, "c": 2, "b": 3}})", "b"},
             {R"([{"id": 1}, {"id": 2}])", std::nullopt},  // one key in sibling objects is fine
             {R"({"id": {"id": {"id": 1}}})", std::nullopt},
             {R"({"x": [{"k": 1, "k": 1}]})", "k"},
         }) {
        auto parsed = parse_json(text, "/s/threads.json", strict);
        if (duplicate) {
            ASSERT_FALSE(parsed) << text;
            EXPECT_EQ(parsed.error().message(),
                      "io error: /s/threads.json: duplicate key `" + std::string(*duplicate) + "`");
        } else {
            // The streamed text is evaluated only when the check fails, so error() is not called
            // on a result that holds a value.
            EXPECT_TRUE(parsed) << text << ": " << parsed.error().message();
        }
    }
    // Without the option the last one stands.
    EXPECT_EQ(parse_json(R"({"a": 1, "a": 2})", "/s/f.json").value(), json({{"a", 2}}));
}

TEST(StoreRead, FailuresNameTheFileAndTheCause) {
    TempDir dir;
    const auto file = dir.path() / "broken.json";
    write_file(file, "{\"a\": 1,\n  }");
    auto broken = read_json_file(file);
    ASSERT_FALSE(broken);
    const auto message = broken.error().message();
    EXPECT_TRUE(message.starts_with("io error: " + file.string() + ": parse error at line 2")) << message;
    // The JSON library starts its exception texts with such a tag, which must not reach the
    // message.
    EXPECT_EQ(message.find("[json.exception"), std::string::npos) << message;

    // In turn: no value, a second value after the first, a leading zero, and a comment. None of
    // them is strict JSON.
    for (std::string_view text : {"", "{} {}", "{\"a\": 01}", "// c\n{}"})
        EXPECT_FALSE(parse_json(text, file)) << text;

    auto missing = read_json_file(dir.path() / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "io error: " + (dir.path() / "missing.json").string() + ": No such file or directory");
    // The byte reader hands back the bare error code; the sentence with the file's name is added
    // by the JSON reader.
    EXPECT_EQ(read_file_bytes(dir.path() / "missing.json").error(), std::errc::no_such_file_or_directory);
}

TEST(StoreRead, AFileOverTheLimitIsRefusedUnreadWithTheLimitNamed) {
    TempDir dir;
    const std::size_t limit = kStoredFileLimits.max_bytes;
    // Exactly the limit: a string padded with blanks to the last byte.
    const auto full = dir.path() / "full.json";
    // The quoted x takes 3 bytes and the blanks fill the rest. JSON allows blanks after the value,
    // so it still parses.
    write_file(full, "\"x\"" + std::string(limit - 3, ' '));
    EXPECT_EQ(read_json_file(full).value(), json("x"));
    EXPECT_EQ(read_stored_file(full).value().size(), limit);

    const auto over = dir.path() / "over.json";
    // One blank more than before, so the file is limit + 1 bytes long.
    write_file(over, "\"x\"" + std::string(limit - 2, ' '));
    auto refused = read_json_file(over);
    ASSERT_FALSE(refused);
    // The kind and the data give code something to test without taking the sentence apart; the
    // limit is in the data as a number.
    EXPECT_EQ(refused.error().kind_name(), "jsonTooLarge");
    EXPECT_EQ(refused.error().data(), json({{"what", over.string()}, {"limit", limit}}));
    EXPECT_EQ(refused.error().message(), over.string() +
                                             " is larger than 16777216 bytes, the most this "
                                             "application takes, so it was refused");
    // This reader's error names no file and is a fixed value, so a caller can compare against it.
    EXPECT_EQ(read_stored_file(over).error(), stored_file_too_large());
    EXPECT_EQ(stored_file_too_large().message(),
              "the file is larger than 16777216 bytes, the most this application reads for a stored file");
    EXPECT_EQ(read_file_bytes(over).value().size(), limit + 1) << "the plain reader has no limit";

    // Nesting past the limit is refused as such, with the file named.
    const auto deep = dir.path() / "deep.json";
    // At 200,000 bytes the text is far below the size limit, so only the depth check can refuse
    // it.
    write_file(deep, std::string(100'000, '[') + std::string(100'000, ']'));
    auto too_deep = read_json_file(deep, {.refuse_duplicate_keys = true});
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().kind_name(), "jsonTooDeep");
    EXPECT_EQ(too_deep.error().data(), json({{"what", deep.string()}, {"limit", kJsonMaxDepth}}));
}

// What a repository supplies where a small file is expected ends in an error that names the file,
// promptly and in bounded memory, for the rooted and the plain reader alike.
TEST(SuppliedRead, HostileFilesAreRefusedPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    // This is 1048576, the number the message for the huge file must show.
    constexpr std::uint64_t kLimit = 1u << 20;
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        for (const bool rooted : {true, false}) {
            SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)) +
                         (rooted ? ", rooted" : ", plain"));
            TempDir dir;
            const fs::path file = dir.path() / ".tarnwick" / "settings.toml";
            tarnwick::testing::plant_hostile(file, kind);
            // The bounded run tells whether the read finished and how much memory it took. The
            // lambda turns each outcome, a fault, a size or an absent file, into one string, so a
            // read that wrongly succeeds shows in the failure text.
            auto run = tarnwick::testing::run_bounded([&] {
                auto read = rooted ? read_rooted_file(dir.path(), ".tarnwick/settings.toml", kLimit)
                                   : read_plain_file(file, kLimit);
                if (!read) return read.error().message();
                return std::string(*read ? "read " + std::to_string((*read)->size()) + " bytes" : "absent");
            });
            ASSERT_TRUE(run.finished) << run.answer;
            EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
            EXPECT_TRUE(run.answer.starts_with("io error: " + file.string() + ": ")) << run.answer;
            // The huge file and the FIFO are refused alike by both readers. For the other kinds
            // the rooted reader reports the link that leads out, while the plain one follows it
            // and reports the device at its end.
            const std::string cause = kind == Hostile::huge_file ? "larger than 1048576 bytes"
                                      : kind == Hostile::fifo    ? "it is a FIFO, not a regular file"
                                      : rooted ? "a link leads out of " + dir.path().string()
                                               : "it is a device, not a regular file";
            EXPECT_NE(run.answer.find(cause), std::string::npos) << run.answer;
        }
    }
}

TEST(SuppliedRead, LinksInsideTheRootAreFollowedAndLinksOutRefused) {
    TempDir outside;
    write_file(outside.path() / "secret.toml", "outside = true\n");
    TempDir dir;
    const fs::path& root = dir.path();
    write_file(root / "conf" / "real.toml", "inside = true\n");
    fs::create_directories(root / ".tarnwick");
    struct Case {
        std::string_view name;
        fs::path target;
        std::optional<std::string> text;  // none: refused
    };
    // Two links stay inside and two lead out, each pair once with a relative and once with an
    // absolute target, as a check on one form alone would let the other pass.
    const std::vector<Case> cases{
        {"relative.toml", "../conf/real.toml", "inside = true\n"},
        {"absolute.toml", root / "conf" / "real.toml", "inside = true\n"},
        {"out-relative.toml", fs::relative(outside.path() / "secret.toml", root / ".tarnwick"), std::nullopt},
        {"out-absolute.toml", outside.path() / "secret.toml", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        fs::create_symlink(c.target, root / ".tarnwick" / c.name);
        // The path may be given from the root or in full. Both must reach the same file, and both
        // faults must carry the full path.
        for (const fs::path& given : {fs::path(".tarnwick") / c.name, root / ".tarnwick" / c.name}) {
            auto read = read_rooted_file(root, given, 1024);
            if (c.text) {
                ASSERT_TRUE(read) << read.error().message();
                EXPECT_EQ(read->value_or("absent"), *c.text);
            } else {
                ASSERT_FALSE(read);
                // Given the error and its path, this yields the cause without the file's name in
                // front.
                EXPECT_EQ(file_fault_cause(read.error(), root / ".tarnwick" / c.name),
                          "a link leads out of " + root.string() + ", so it is not read");
            }
        }
    }
    // A folder on the way that leads out is refused as well; "..", and an absolute path outside.
    fs::create_directory_symlink(outside.path(), root / "away");
    EXPECT_FALSE(read_rooted_file(root, "away/secret.toml", 1024));
    EXPECT_FALSE(read_rooted_file(root, "../x/secret.toml", 1024));
    EXPECT_FALSE(read_rooted_file(root, outside.path() / "secret.toml", 1024));
    // Absent (the file, its folder or the root) is no error; a folder is one.
    EXPECT_EQ(read_rooted_file(root, "none.toml", 1024).value(), std::nullopt);
    // The outer result succeeds and holds nothing, so a caller can tell a file that is not there
    // from one that may not be read.
    EXPECT_EQ(read_rooted_file(root, "none/none.toml", 1024).value(), std::nullopt);
    EXPECT_EQ(read_rooted_file(root / "gone", "none.toml", 1024).value(), std::nullopt);
    EXPECT_EQ(read_plain_file(root / "none.toml", 1024).value(), std::nullopt);
    EXPECT_FALSE(read_rooted_file(root, "conf", 1024));
    // A file of exactly the limit is read.
    write_file(root / "full.toml", std::string(1024, 'a'));
    EXPECT_EQ(read_rooted_file(root, "full.toml", 1024).value()->size(), 1024u);
    // One byte over the limit is refused, not cut to fit.
    EXPECT_FALSE(read_rooted_file(root, "full.toml", 1023));
}

// A save below a root that a link among its folders (or at the file's own name) would lead out of is
// refused, and nothing lands outside; links that stay inside are followed, the links kept.
TEST(RootedSave, ALinkOutOfTheRootIsRefusedAndNothingLandsOutside) {
    TempDir outside_dir;
    const fs::path outside = outside_dir.path();
    struct Case {
        std::string_view name;
        fs::path link;    // below the root
        fs::path target;  // what it links to
        fs::path file;    // what is saved, below the root
    };
    TempDir root_dir;
    // A folder below the temporary one, so that it can be removed and made anew for each case.
    const fs::path root = root_dir.path() / "repo";
    // A relative link is read from the folder that holds it. The link .tarnwick lies in repo, so
    // one ".." leaves the root; .tarnwick/run.toml lies a folder deeper and needs two.
    const std::vector<Case> cases{
        {"the first folder, absolute", ".tarnwick", outside, ".tarnwick/settings.toml"},
        {"the first folder, relative", ".tarnwick", ".." / fs::relative(outside, root_dir.path()),
         ".tarnwick/settings.toml"},
        {"a deeper folder", "a/b", outside, "a/b/c/new.toml"},
        {"the file itself, absolute", ".tarnwick/run.toml", outside / "run.toml", ".tarnwick/run.toml"},
        {"the file itself, relative", ".tarnwick/run.toml",
         "../.." / fs::relative(outside / "run.toml", root_dir.path()), ".tarnwick/run.toml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // Starts each case with an empty root. Links are removed as links, so what they lead to
        // stays.
        fs::remove_all(root);
        fs::create_directories(root / c.link.parent_path());
        // The extension tells a link at the file's name from one at a folder. The name .tarnwick
        // has none, because a single leading dot is part of the stem.
        if (c.link.has_extension()) {
            write_file(outside / "run.toml", "kept\n");
            fs::create_symlink(c.target, root / c.link);
        } else {
            fs::create_directory_symlink(c.target, root / c.link);
        }
        for (const fs::path& given : {c.file, root / c.file}) {
            auto saved = save_rooted_text_atomic(root, given, "written\n");
            ASSERT_FALSE(saved);
            // The message has the full path below the root for both ways of giving it, and the
            // root as the caller wrote it.
            EXPECT_EQ(saved.error().message(), "io error: " + (root / c.file).string() +
                                                   ": a link leads out of " + root.string() +
                                                   ", so it is not written");
        }
        if (c.link.has_extension()) {
            // A save that followed the link would have put its own text here.
            EXPECT_EQ(read_file(outside / "run.toml"), "kept\n");
            fs::remove(outside / "run.toml");
        }
        // The list of names is built only when the folder is not empty, so front() has an element
        // to return.
        EXPECT_TRUE(fs::is_empty(outside)) << store_names_in(outside).front();
        // Reading a folder there, or removing below it, is refused the same way.
        if (!c.link.has_extension()) {
            EXPECT_FALSE(open_rooted_folder(root, c.link));
            write_file(outside / "victim", "kept\n");
            // The path runs through the link to a file outside, so the removal must stop at the
            // link and leave that file alone.
            EXPECT_FALSE(remove_rooted(root, c.link / "victim"));
            EXPECT_EQ(read_file(outside / "victim"), "kept\n");
            // The link itself is removed as the link.
            ASSERT_TRUE(remove_rooted(root, c.link));
            // Looks at the link itself. A plain exists would follow it, and a link whose target is
            // missing would pass as removed.
            EXPECT_FALSE(fs::exists(fs::symlink_status(root / c.link)));
            EXPECT_EQ(read_file(outside / "victim"), "kept\n");
            fs::remove(outside / "victim");
        }
    }
    // Outside the root by its path: refused, nothing written.
    EXPECT_FALSE(save_rooted_text_atomic(root, "../escaped.toml", "x"));
    EXPECT_FALSE(save_rooted_text_atomic(root, outside / "escaped.toml", "x"));
    // The refused saves must not have left even an empty or temporary file there.
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST(RootedSave, FoldersAreMadeLinksInsideFollowedAndTheFilesBitsKept) {
    TempDir dir;
    const fs::path root = dir.path() / "repo";
    // Not even the root exists yet, so this save has to make repo, a and b before the file.
    ASSERT_TRUE(save_rooted_text_atomic(root, "a/b/new.toml", "one\n", {.mode = 0600}));
    EXPECT_EQ(read_file(root / "a" / "b" / "new.toml"), "one\n");
    EXPECT_EQ(fs::status(root / "a" / "b" / "new.toml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A file already there keeps its bits; no temporary file is left beside it.
    ::chmod((root / "a" / "b" / "new.toml").c_str(), 0640);
    // No mode is asked for, so the 0640 set just before has to be carried over to the new content.
    ASSERT_TRUE(save_rooted_text_atomic(root, root / "a" / "b" / "new.toml", "two\n"));
    EXPECT_EQ(read_file(root / "a" / "b" / "new.toml"), "two\n");
    EXPECT_EQ(fs::status(root / "a" / "b" / "new.toml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(store_names_in(root / "a" / "b"), std::vector<std::string>{"new.toml"});
    // Links that stay in the root, relative and absolute, of a folder and of the file: followed.
    fs::create_directory_symlink("a/b", root / "near");
    fs::create_directory_symlink(root / "a", root / "far");
    fs::create_symlink("b/new.toml", root / "a" / "alias.toml");
    fs::create_symlink(root / "a" / "b" / "new.toml", root / "absolute.toml");
    // Four different links lead to one file. Each round writes its own text, so the check cannot
    // pass on what an earlier round left.
    for (const auto& [given, text] :
         std::vector<std::pair<fs::path, std::string>>{{"near/new.toml", "three\n"},
                                                       {"far/b/new.toml", "four\n"},
                                                       {"a/alias.toml", "five\n"},
                                                       {"absolute.toml", "six\n"}}) {
        SCOPED_TRACE(given.string());
        ASSERT_TRUE(save_rooted_text_atomic(root, given, text));
        EXPECT_EQ(read_file(root / "a" / "b" / "new.toml"), text);
    }
    // The save replaced the file the link leads to. Putting the new file at the given name would
    // have turned the link into a plain file.
    EXPECT_TRUE(fs::is_symlink(root / "a" / "alias.toml"));
    EXPECT_TRUE(fs::is_symlink(root / "absolute.toml"));
    // A folder or a link to nothing at the name, or text over the limit: refused, the file kept.
    fs::create_directories(root / "folder.toml");
    EXPECT_EQ(save_rooted_text_atomic(root, "folder.toml", "x").error().message(),
              "io error: " + (root / "folder.toml").string() + ": it is a folder");
    fs::create_symlink("gone.toml", root / "dangling.toml");
    // The link points inside the root, so it is refused for having no file at its end; the save
    // does not create gone.toml.
    EXPECT_EQ(save_rooted_text_atomic(root, "dangling.toml", "x").error().message(),
              "io error: " + (root / "dangling.toml").string() + ": it is a link to nothing");
    // The text is 6 bytes against a limit of 3.
    EXPECT_EQ(save_rooted_text_atomic(root, "a/b/new.toml", "seven\n", {.max_bytes = 3}).error().kind_name(),
              "jsonTooLarge");
    // The text of the last round above, untouched by the refused save.
    EXPECT_EQ(read_file(root / "a" / "b" / "new.toml"), "six\n");
    // A folder below the root: opened (made when asked); removal takes a folder with what is in it.
    EXPECT_EQ(open_rooted_folder(root, "none").value(), std::nullopt);
    // With true as the last argument the missing folders are made; the call above, without it,
    // answers that there is none.
    EXPECT_TRUE(open_rooted_folder(root, "made/here", true).value());
    EXPECT_TRUE(fs::is_directory(root / "made" / "here"));
    ASSERT_TRUE(remove_rooted(root, "a"));
    EXPECT_FALSE(fs::exists(root / "a"));
    EXPECT_TRUE(remove_rooted(root, "a"));  // gone already
}

TEST(StoreRead, FieldsByExactNameWithTheirTypes) {
    // The numbers are chosen at the edges of conversion: 5000000000 is too big for 32 bits, and
    // 2.0 is whole in value but written as a floating point number.
    const auto value = json::parse(R"({
        "id": "t-1", "count": 3, "negative": -2, "big": 5000000000, "ratio": 0.5, "whole": 2.0,
        "done": true, "none": null, "tags": ["a", "b"], "mixed": ["a", 1], "Name": "case"
    })");
    // No file is opened: the value is already in memory, and the path serves the error messages.
    auto fields = stored_record(value, "/s/t.json").value();

    EXPECT_EQ(fields.required<std::string>("id").value(), "t-1");
    EXPECT_EQ(fields.required<std::uint64_t>("count").value(), 3u);
    EXPECT_EQ(fields.required<int>("negative").value(), -2);
    EXPECT_EQ(fields.required<std::int64_t>("big").value(), 5000000000);
    EXPECT_EQ(fields.required<double>("ratio").value(), 0.5);
    // An integer may be read as a double, 3 as 3.0. The other way is refused below, where 2.0 does
    // not pass as an int.
    EXPECT_EQ(fields.required<double>("count").value(), 3.0);
    EXPECT_TRUE(fields.required<bool>("done").value());
    EXPECT_EQ(fields.required<std::vector<std::string>>("tags").value(),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(fields.optional<std::string>("none").value(), std::nullopt);
    EXPECT_EQ(fields.optional<std::string>("absent").value(), std::nullopt);
    EXPECT_EQ(fields.optional<std::string>("id").value(), "t-1");

    struct Case {
        Result<void> outcome;
        std::string_view message;
    };
    // As a stored file's reader answers: the fault as ioError.
    auto drop = [](auto result) -> Result<void> {
        auto member = stored_member(std::move(result));
        if (!member) return std::unexpected(member.error());
        return {};
    };
    // A number of the right kind that does not fit, -2 as unsigned or 5000000000 in 32 bits, is
    // out of range, while 2.0 for an int is a wrong type. A fault in a list gives the item's index
    // from 0, so the second item of mixed is item 1.
    for (const auto& [outcome, message] : std::initializer_list<Case>{
             {drop(fields.required<std::string>("name")), "field `name`: missing"},  // names match exactly
             {drop(fields.required<std::string>("count")),
              "field `count`: invalid type: an integer, expected a string"},
             {drop(fields.required<std::uint64_t>("negative")),
              "field `negative`: integer -2 is out of range"},
             {drop(fields.required<std::int32_t>("big")), "field `big`: integer 5000000000 is out of range"},
             {drop(fields.required<int>("whole")),
              "field `whole`: invalid type: a floating point number, expected an integer"},
             {drop(fields.required<bool>("none")), "field `none`: invalid type: null, expected a boolean"},
             {drop(fields.optional<bool>("id")), "field `id`: invalid type: a string, expected a boolean"},
             {drop(fields.required<std::vector<std::string>>("mixed")),
              "field `mixed`: item 1: invalid type: an integer, expected a string"},
         }) {
        ASSERT_FALSE(outcome) << message;
        EXPECT_EQ(outcome.error().message(), "io error: /s/t.json: " + std::string(message));
    }
    EXPECT_EQ(stored_record(json::array(), "/s/t.json").error().message(),
              "io error: /s/t.json: invalid type: an array, expected an object");
}

TEST(StoreSave, PrettyJsonInItsOwnOrderAndTheFolderMade) {
    TempDir dir;
    // Neither a nor b exists yet; the save has to make both.
    const auto file = dir.path() / "a" / "b" / "state.json";
    ordered_json value;
    value["zeta"] = 1;
    value["alpha"] = {{"y", true}, {"x", nullptr}};
    value["list"] = {1, 2};
    ASSERT_TRUE(save_json_atomic(file, value));
    // Members come out in the order they were set, zeta before alpha, with two blanks a level and
    // no newline at the end.
    EXPECT_EQ(
        read_file(file),
        "{\n  \"zeta\": 1,\n  \"alpha\": {\n    \"y\": true,\n    \"x\": null\n  },\n  \"list\": [\n    1,\n"
        "    2\n  ]\n}");
    EXPECT_EQ(store_names_in(file.parent_path()), std::vector<std::string>{"state.json"});

    // The new text is shorter than the old, so writing over the file in place would leave a tail
    // of JSON behind it.
    ASSERT_TRUE(save_text_atomic(file, "replaced"));
    EXPECT_EQ(read_file(file), "replaced");
}

TEST(StoreSave, ContentOverTheLimitsIsRefusedAndTheFileKept) {
    TempDir dir;
    const auto file = dir.path() / "state.json";
    ASSERT_TRUE(save_json_atomic(file, ordered_json{{"kept", true}}));
    const std::string before = read_file(file);

    ordered_json deep = 1;
    // Wraps the value in one more object each round. Moving keeps a round cheap, where copying
    // would go through the whole depth built so far.
    for (int i = 0; i < 100'000; ++i) {
        ordered_json outer = ordered_json::object();
        outer["k"] = std::move(deep);
        deep = std::move(outer);
    }
    auto too_deep = save_json_atomic(file, deep);
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().kind_name(), "jsonTooDeep");
    // The data speaks of the new content, so that the fault is not taken for one in the file
    // already there.
    EXPECT_EQ(too_deep.error().data(),
              json({{"what", "the new content of " + file.string()}, {"limit", 128}}));

    // Small compact, too large once indented: 120 levels over each of many leaves.
    ordered_json wide = ordered_json::array();
    // The numbers end up 121 arrays deep, within the limit of 128. Compact, they take about 0.6
    // MB. Indented, each stands on its own line behind 242 blanks, some 24 MB in all, which is
    // over the limit of 16777216 bytes. The size has to be judged on the text as it is written.
    for (int i = 0; i < 100'000; ++i) wide.push_back(i);
    for (int i = 0; i < 120; ++i) {
        ordered_json outer = ordered_json::array();
        outer.push_back(std::move(wide));
        wide = std::move(outer);
    }
    auto too_large = save_json_atomic(file, wide);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().kind_name(), "jsonTooLarge");
    EXPECT_EQ(too_large.error().data(), json({{"what", "the new content of " + file.string()},
                                              {"limit", kStoredFileLimits.max_bytes}}));

    auto text_too_large = save_text_atomic(file, std::string(kStoredFileLimits.max_bytes + 1, ' '));
    ASSERT_FALSE(text_too_large);
    EXPECT_EQ(text_too_large.error().kind_name(), "jsonTooLarge");

    // After three refused saves the first content stands, and the listing shows no temporary file.
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(store_names_in(dir.path()), std::vector<std::string>{"state.json"});
    // Exactly the limit is still accepted; only the byte beyond it was refused.
    ASSERT_TRUE(save_text_atomic(file, std::string(kStoredFileLimits.max_bytes, ' ')));
}

TEST(StoreSave, ModeIsTheOneAsked) {
    TempDir dir;
    const auto file = dir.path() / "secret.json";
    ASSERT_TRUE(save_text_atomic(file, "{}", 0600));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask leaves out the file's type, which shares this field with the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StoreSave, FailedRenameLeavesNoTempBehind) {
    TempDir dir;
    // A non-empty folder where the file should be: the rename over it fails.
    const auto file = dir.path() / "store.json";
    write_file(file / "inside", "x");
    auto saved = save_text_atomic(file, "{}");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message().starts_with("io error: " + file.string() + ": "))
        << saved.error().message();
    // A temporary file from the failed save would be a second name here.
    EXPECT_EQ(store_names_in(dir.path()), std::vector<std::string>{"store.json"});
    EXPECT_TRUE(fs::is_directory(file));
}

TEST(StoreSave, TempNameIsUniquePerWrite) {
    // The name is a dot, the target's own name and the two numbers. It stays in the target's
    // folder, and so on the same file system, which a rename needs.
    EXPECT_EQ(store_temp_path("/d/ui-state/state.json", 42, 7), "/d/ui-state/.state.json.tmp-42-7");
    // Scanners of "*.json" never pick a temporary file up.
    EXPECT_NE(store_temp_path("/d/x.json", 1, 1).extension(), ".json");
}

TEST(StoreSave, TwoThreadsSavingOneStoreAlwaysLeaveAWholeFile) {
    TempDir dir;
    const auto file = dir.path() / "store" / "runs.json";
    constexpr int rounds = 1000;
    // A payload large enough that a torn write would show.
    const std::string payload(4096, 'p');
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::atomic<int> failed{0};

    // Both writers save the same path with no lock between them, so they must not share a
    // temporary file: one could rename what the other had half written.
    auto writer = [&](int id) {
        for (int round = 0; round < rounds; ++round) {
            ordered_json value;
            value["writer"] = id;
            value["round"] = round;
            value["payload"] = payload;
            if (!save_json_atomic(file, value)) ++failed;
        }
    };
    // Meanwhile a reader must only ever see a complete file.
    std::thread reader([&] {
        while (writing) {
            auto text = read_file_bytes(file);
            // Until the first save is done there is no file, so a failed read is not counted as a
            // torn one.
            if (!text) continue;
            // With false as the last argument a bad text gives a discarded value. An exception
            // that left this thread would end the process.
            auto parsed = json::parse(*text, nullptr, false);
            if (parsed.is_discarded() || parsed.value("payload", "") != payload) ++torn;
        }
    });
    std::thread first(writer, 1), second(writer, 2);
    first.join();
    second.join();
    // Cleared after both writers have ended, so the reader keeps checking for as long as saves go
    // on.
    writing = false;
    reader.join();

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn, 0);
    auto last = read_json_file(file).value();
    EXPECT_TRUE(last["writer"] == 1 || last["writer"] == 2);
    // Either writer may be last, but each saves its rounds in order, so the final save of all is
    // some writer's round 999.
    EXPECT_EQ(last["round"], rounds - 1);
    EXPECT_EQ(last["payload"], payload);
    EXPECT_EQ(store_names_in(file.parent_path()), std::vector<std::string>{"runs.json"});
}

TEST(StoreFile, IdsFromOutsideStayInTheFolder) {
    EXPECT_EQ(store_file("/d/projects", "p-1", ".json").value(), "/d/projects/p-1.json");
    // A colon after two letters is an ordinary name, while C:x, with a single letter before it, is
    // refused below.
    EXPECT_EQ(store_file("/d/projects", "ab:c", ".json").value(), "/d/projects/ab:c.json");
    // The ids cover both kinds of slash, the dot names, the empty name and a full path. The last
    // one gives its length, 3, so that the null stays inside it instead of ending it after a.
    for (std::string_view id : std::initializer_list<std::string_view>{
             "..", ".", "a/b", "a\\b", "C:x", "", "/etc/passwd", "../x", std::string_view("a\0b", 3)}) {
        auto file = store_file("/d/projects", id, ".json");
        ASSERT_FALSE(file) << id;
        EXPECT_EQ(file.error().message(),
                  "io error: '" + std::string(id) +
                      "' cannot name a file in /d/projects: it is not a single path component");
    }
}

}  // namespace
}  // namespace tarnwick::app
