// The folder comparison on real trees: its rows beside `diff -rq` on the same fixtures, the folders
// above differences, links, ignore rules, the progress throttle and cancellation.
#include <sys/stat.h>

#include <atomic>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "editor/files/compare.h"
#include "git/git_fixture.h"
#include "platform/process.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
namespace files = editor::files;

// Two empty sibling folders, left and right, that each test fills. The tests compare them through
// the helper below, or call the comparison directly when they need their own clock or token.
class FolderCompare : public GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        fs::create_directories(work());
        // The folders are siblings under a canonical path, which fc_diff_lines relies on: seen
        // from left, a path in right starts with `..`.
        left = fs::canonical(work()) / "left";
        right = fs::canonical(work()) / "right";
        fs::create_directories(left);
        fs::create_directories(right);
    }
    // The globs apply to the left side only. Without a list in sent the progress messages are
    // dropped, and the token is never cancelled here.
    Result<std::vector<files::CompareEntry>> compare(std::vector<files::CompareProgress>* sent = nullptr,
                                                     std::vector<std::string> left_globs = {}) {
        files::CompareReporter reporter([sent](const files::CompareProgress& p) {
            if (sent) sent->push_back(p);
        });
        app::CancelToken token;
        return files::compare_directories({left, std::move(left_globs)}, {right, {}}, token, reporter);
    }
    static std::map<std::string, std::string> statuses(const std::vector<files::CompareEntry>& rows) {
        std::map<std::string, std::string> out;
        // The status is read from the JSON form, so the tests also fix the names that are sent
        // out, such as leftOnly. The map loses the order of the rows, which is checked separately.
        for (const auto& row : rows) out[row.path] = to_json(row)["status"];
        return out;
    }
    fs::path left, right;
};

// What `diff -rq` reports, as lines that name the relative path: "only-left p", "only-right p",
// "differ p".
std::set<std::string> fc_diff_lines(const fs::path& left, const fs::path& right) {
    platform::SpawnOptions options;
    options.argv = {"diff", "-rq", left.string(), right.string()};
    // diff exits with 1 when it finds differences, so only the start of the process is checked and
    // not its exit code.
    auto run = platform::run_and_capture(options);
    EXPECT_TRUE(run.has_value());
    std::set<std::string> out;
    std::istringstream lines(run ? run->out : "");
    auto relative = [](const fs::path& base, const std::string& full) {
        return fs::path(full).lexically_relative(base).generic_string();
    };
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Only in ")) {
            // For "Only in /w/left/a: b.txt" the folder starts after the 8 characters of "Only in
            // " and ends at the colon, and the name starts 2 characters after it. The result is
            // "only-left a/b.txt".
            const auto colon = line.find(": ");
            const fs::path folder = line.substr(8, colon - 8);
            const auto name = line.substr(colon + 2);
            // diff does not say which side it means. A folder in right is ../right/... relative to
            // left, so a `..` in the relative path marks the right side.
            const bool on_left =
                folder == left || relative(left, folder.string()).find("..") == std::string::npos;
            const auto base = on_left ? left : right;
            const auto rel = relative(base, (folder / name).string());
            out.insert((on_left ? "only-left " : "only-right ") + rel);
        } else if (line.starts_with("Files ")) {
            // "Files A and B differ" names the same relative path twice, so the left one, after
            // the 6 characters of "Files ", is enough.
            const auto and_at = line.find(" and ");
            out.insert("differ " + relative(left, line.substr(6, and_at - 6)));
        } else if (line.starts_with("File ")) {
            // diff uses this form when the kinds differ, such as a regular file against a
            // directory. It becomes an ordinary "differ" line.
            const auto is_at = line.find(" is a ");
            out.insert("differ " + relative(left, line.substr(5, is_at - 5)));
        }
    }
    return out;
}

// The same from the rows: the topmost one-side rows, and the differing rows that are not folders.
std::set<std::string> fc_row_lines(const std::vector<files::CompareEntry>& rows) {
    // The pointers go into rows, which is not changed while they are in use.
    std::map<std::string, const files::CompareEntry*> by_path;
    for (const auto& row : rows) by_path[row.path] = &row;
    std::set<std::string> out;
    for (const auto& row : rows) {
        const auto parent = fs::path(row.path).parent_path().generic_string();
        // A parent without a row would give a null pointer from the map, which the check on up
        // below allows for.
        const auto* up = parent.empty() ? nullptr : by_path[parent];
        // diff names a one-side folder once, and does not enter a name that is a file on one side.
        const bool shown_above = up && (up->status == row.status || up->left_kind != up->right_kind);
        // In the first test, only gives a line, but only/x and only/x/y.txt do not, as their
        // parent has the same status. kind/inner.txt is hidden because kind is a file on the left
        // and a folder on the right.
        if (row.status == files::CompareStatus::left_only && !shown_above)
            out.insert("only-left " + row.path);
        if (row.status == files::CompareStatus::right_only && !shown_above)
            out.insert("only-right " + row.path);
        // A folder is marked different for what lies below it. diff prints just the entries
        // themselves, so such folder rows are left out.
        const bool both_folders =
            row.left_kind == files::CompareKind::dir && row.right_kind == files::CompareKind::dir;
        if (row.status == files::CompareStatus::different && !both_folders) out.insert("differ " + row.path);
    }
    return out;
}

TEST_F(FolderCompare, RowsMatchDiffAndFoldersAboveDifferencesDiffer) {
    write_file(left / "same.txt", "same\n");
    write_file(right / "same.txt", "same\n");
    // Both texts are 5 bytes long, so the difference shows only when the contents are read. It
    // then has to reach c, b and a.
    write_file(left / "a" / "b" / "c" / "deep.txt", "left\n");
    write_file(right / "a" / "b" / "c" / "deep.txt", "rite\n");
    write_file(left / "a" / "equal" / "e.txt", "e\n");
    write_file(right / "a" / "equal" / "e.txt", "e\n");
    write_file(left / "a.txt", "dot sorts before slash\n");
    write_file(left / "only" / "x" / "y.txt", "y\n");
    write_file(right / "extra.txt", "extra\n");
    write_file(left / "kind", "a file\n");
    write_file(right / "kind" / "inner.txt", "in a folder\n");
    write_file(left / "size.txt", "short\n");
    write_file(right / "size.txt", "longer text\n");
    // Same size, and only the last of 200,000 bytes differs, so a comparison that stopped early
    // would call the files equal.
    std::string big(200'000, 'z');
    write_file(left / "big.bin", big);
    big.back() = 'y';
    write_file(right / "big.bin", big);
    // Exactly 64 KiB and equal: a length at which reading in blocks can end right on a block's
    // edge.
    write_file(left / "chunk.bin", std::string(65'536, 'c'));
    write_file(right / "chunk.bin", std::string(65'536, 'c'));
    write_file(left / "empty.txt", "");
    write_file(right / "empty.txt", "");

    std::vector<files::CompareProgress> sent;
    auto rows = compare(&sent);
    ASSERT_TRUE(rows) << rows.error().message();
    EXPECT_EQ(fc_row_lines(*rows), fc_diff_lines(left, right));
    const auto status = statuses(*rows);
    EXPECT_EQ(status.at("a"), "different");
    EXPECT_EQ(status.at("a/b"), "different");
    EXPECT_EQ(status.at("a/b/c"), "different");
    EXPECT_EQ(status.at("a/equal"), "equal");
    EXPECT_EQ(status.at("kind"), "different");
    EXPECT_EQ(status.at("kind/inner.txt"), "rightOnly");
    EXPECT_EQ(status.at("only/x/y.txt"), "leftOnly");
    EXPECT_EQ(status.at("chunk.bin"), "equal");
    EXPECT_EQ(status.at("empty.txt"), "equal");
    // Byte order of the paths: "a.txt" before "a/b".
    std::vector<std::string> order;
    for (const auto& row : *rows) order.push_back(row.path);
    EXPECT_TRUE(std::ranges::is_sorted(order));
    // A dot sorts before a slash in bytes, so a.txt comes between a and a/b. Walking folder by
    // folder would give another order, hence the check on this pair.
    EXPECT_LT(std::ranges::find(order, "a.txt") - order.begin(),
              std::ranges::find(order, "a/b") - order.begin());
    const auto kind_row = to_json((*rows)[std::ranges::find(order, "kind") - order.begin()]);
    EXPECT_EQ(kind_row.dump(), R"({"path":"kind","status":"different","leftKind":"file","rightKind":"dir"})");

    // The first message is all zero, the last carries every count; bytes of equal-size files only.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(to_json(sent.front()).dump(),
              R"({"scanned":0,"compared":0,"total":null,"bytesRead":0,"path":""})");
    // The rows and the counts agree: an entry that exists on one side is counted as compared too.
    EXPECT_EQ(sent.back().compared, rows->size());
    EXPECT_EQ(sent.back().total, rows->size());
    // Twice 200,000 for big.bin, twice 65,536 for chunk.bin, then both sides of same.txt (5),
    // e.txt (2) and deep.txt (5): 531,096 in all. size.txt adds nothing because its sizes already
    // differ, and empty.txt has no bytes.
    EXPECT_EQ(sent.back().bytes_read, 400'000u + 2 * 65'536u + 2 * 5u + 2 * 2u + 2 * 5u);
}

TEST_F(FolderCompare, FifosAreComparedByKindAndNeverRead) {
    // A FIFO nobody writes would hold a read for ever.
    ASSERT_EQ(::mkfifo((left / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((right / "pipe").c_str(), 0600), 0);
    // A FIFO beside an empty file: there is no content to tell them apart, so the kind has to
    // decide.
    ASSERT_EQ(::mkfifo((left / "odd").c_str(), 0600), 0);
    write_file(right / "odd", "");
    auto rows = compare();
    ASSERT_TRUE(rows) << rows.error().message();
    const auto status = statuses(*rows);
    EXPECT_EQ(status.at("pipe"), "equal");
    EXPECT_NE(status.at("odd"), "equal");
}

TEST_F(FolderCompare, LinksAreComparedByTargetAndIgnoredPathsAreLeftOut) {
    // target.txt exists on neither side, so the links can only be compared by the text of their
    // targets.
    fs::create_symlink("target.txt", left / "link");
    fs::create_symlink("target.txt", right / "link");
    fs::create_symlink("one", left / "other-link");
    fs::create_symlink("two", right / "other-link");
    fs::create_directory_symlink("..", left / "loop");
    write_file(left / ".git" / "config", "x\n");
    write_file(left / "node_modules" / "dep.js", "x\n");
    write_file(left / "build" / "out.o", "x\n");
    // build is in none of the globs below, so it is this rule that leaves it out. The .gitignore
    // files themselves are still compared.
    write_file(left / ".gitignore", "build/\n");
    write_file(right / ".gitignore", "build/\n");
    auto rows = compare(nullptr, {"**/.git", "**/node_modules", "**/target"});
    ASSERT_TRUE(rows) << rows.error().message();
    const auto status = statuses(*rows);
    // The whole map is compared, so a row for .git, node_modules or build would fail the test.
    // loop has one row and nothing below it, as it is not followed.
    EXPECT_EQ(
        status,
        (std::map<std::string, std::string>{
            {".gitignore", "equal"}, {"link", "equal"}, {"loop", "leftOnly"}, {"other-link", "different"}}));
    // Index 1 follows from the byte order: .gitignore, link, loop, other-link.
    EXPECT_EQ(to_json(rows->at(1)).dump(),
              R"({"path":"link","status":"equal","leftKind":"symlink",)"
              R"("rightKind":"symlink","leftLink":"target.txt","rightLink":"target.txt"})");
}

TEST_F(FolderCompare, ProgressIsThrottledAndCancellationStopsEveryStage) {
    // Enough entries for the clock below to pass the interval many times, so that there are
    // messages between the first and the last.
    for (int i = 0; i < 300; ++i) {
        write_file(left / ("f" + std::to_string(i)), "same");
        write_file(right / ("f" + std::to_string(i)), "same");
    }
    // A clock that moves 7 ms at every reading: messages at least 80 ms apart, but the last.
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::steady_clock::time_point> stamps;
    // A stamp is the time of the latest clock reading when a message goes out. At 7 ms a reading,
    // 11 readings make 77 ms and 12 make 84, so a gap of 80 ms needs at least 12.
    files::CompareReporter reporter([&](const files::CompareProgress&) { stamps.push_back(now); },
                                    [&] { return now += std::chrono::milliseconds(7); });
    app::CancelToken token;
    ASSERT_TRUE(files::compare_directories({left, {}}, {right, {}}, token, reporter));
    ASSERT_GE(stamps.size(), 3u);
    // Stops before the last message, which is sent at the end without waiting for the interval.
    for (std::size_t i = 1; i + 1 < stamps.size(); ++i)
        EXPECT_GE(stamps[i] - stamps[i - 1], files::kProgressInterval) << i;

    // Cancelled at the n-th message, whatever the comparison was doing then.
    for (std::size_t at : {1u, 2u, 5u}) {
        app::CancelToken cancel;
        std::size_t count = 0;
        files::CompareReporter stopping(
            [&](const files::CompareProgress&) {
                // Cancels from inside the callback, so the comparison is certain to be running at
                // that moment and no second thread or sleep is needed.
                if (++count == at) cancel.cancel();
            },
            [&] { return now += std::chrono::milliseconds(30); });
        auto rows = files::compare_directories({left, {}}, {right, {}}, cancel, stopping);
        // A cancelled comparison gives an error and not the rows found so far.
        ASSERT_FALSE(rows) << at;
        EXPECT_EQ(rows.error().kind_name(), "editorCancelled");
        EXPECT_EQ(rows.error().message(), "the request was cancelled");
    }
}

TEST_F(FolderCompare, MissingAndFileSidesFailWithTheirFolder) {
    write_file(work() / "plain.txt", "x\n");
    app::CancelToken token;
    // An empty function as the sender: these calls are about errors, and progress goes nowhere.
    files::CompareReporter reporter({});
    // First the right side is missing, then the left side is a file, so both arguments are
    // checked. The message names the folder at fault.
    auto missing = files::compare_directories({left, {}}, {work() / "nope", {}}, token, reporter);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind_name(), "editorNotFound");
    EXPECT_EQ(missing.error().message(), (work() / "nope").string() + " does not exist");
    auto file = files::compare_directories({work() / "plain.txt", {}}, {right, {}}, token, reporter);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), (work() / "plain.txt").string() + " is not a folder");
}

// The same two folders through the dispatcher, which adds the check against thread roots and
// cancelling by request number.
class FolderCompareCommand : public FolderCompare {
protected:
    void SetUp() override {
        // Has to come first, because left and right are set there and the thread takes them as its
        // roots.
        FolderCompare::SetUp();
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "t1";
        thread.roots.push_back({left.string(), left.string(), threads::Role::governed});
        thread.roots.push_back({right.string(), right.string(), threads::Role::governed});
        ASSERT_TRUE(served_.state.threads.append_thread(thread));
    }
    KeptReply::Answer send(const std::string& cmd, const json& args) {
        return dispatch_and_wait(served_.app, cmd, "main", json::parse(args.dump()));
    }
    ServedApp served_;
};

TEST_F(FolderCompareCommand, AnswersRowsRefusesFoldersOutsideTheThreadsAndHonoursAnEarlyCancel) {
    write_file(left / "a.txt", "a\n");
    write_file(right / "b.txt", "b\n");
    const json args{{"left", left.string()},
                    {"right", right.string()},
                    {"request", 4101},
                    {"onProgress", {{"__channel", 7}}}};
    auto answer = send("fs_compare_directories", args);
    ASSERT_TRUE(answer.ok) << answer.json_text;
    // Parsed before comparing, so the order of keys does not matter here. The kind on the side
    // without the entry is null and not left out.
    EXPECT_EQ(json::parse(answer.json_text),
              json::parse(R"([{"path":"a.txt","status":"leftOnly","leftKind":"file","rightKind":null},
                              {"path":"b.txt","status":"rightOnly","leftKind":null,"rightKind":"file"}])"));

    auto outside = args;
    // home() exists but is in no thread's root, so the refusal is about access and not about a
    // missing folder.
    outside["right"] = home().string();
    answer = send("fs_compare_directories", outside);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json_text)["kind"], "editorOutsideRoots");

    // The cancel arrives before its request. It succeeds although 4102 is unknown, and it is
    // remembered, so the comparison that comes later under that number is cancelled.
    ASSERT_TRUE(send("editor_cancel", {{"request", 4102}}).ok);
    auto early = args;
    early["request"] = 4102;
    answer = send("fs_compare_directories", early);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json_text)["kind"], "editorCancelled");
    // Nothing may stay registered after the success, the refusal and the early cancel, or entries
    // would pile up.
    EXPECT_EQ(app::registered_requests(), 0u);
}

}  // namespace
}  // namespace tarnwick::testing
