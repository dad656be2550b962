#include "diagnostics/commands.h"

#include <fstream>

#include <gtest/gtest.h>

#include "diagnostics/command_entries.h"
#include "diagnostics/log_file.h"
#include "diagnostics/writer.h"
#include "shell/http/loopback_shell.h"
#include "support/kept_reply.h"
#include "support/log_test_support.h"
#include "support/temp_home.h"

namespace tarnwick::diagnostics {
namespace {

using namespace tarnwick::testing;
using nlohmann::json;

TEST(FrontEndRecords, ObjectAndArrayFormsAreAccepted) {
    auto object =
        record_from_json(json::parse(R"({"kind":"paint","threadId":"t1","data":{"a":1},"extra":true})"));
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(object->kind, "paint");
    EXPECT_EQ(object->thread_id, "t1");
    EXPECT_EQ(object->data, json::parse(R"({"a":1})"));

    // The array form is positional: kind, thread, data. Trailing items may be left out, and
    // missing data becomes an empty object, not null.
    auto bare = record_from_json(json::parse(R"(["uncaught"])"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->kind, "uncaught");
    EXPECT_EQ(bare->thread_id, std::nullopt);
    EXPECT_EQ(bare->data, json::object());

    auto full = record_from_json(json::parse(R"(["census",null,{"x":"y"}])"));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->thread_id, std::nullopt);
    EXPECT_EQ(full->data["x"], "y");

    auto null_thread = record_from_json(json::parse(R"({"kind":"paint","threadId":null})"));
    ASSERT_TRUE(null_thread.has_value());
    EXPECT_EQ(null_thread->thread_id, std::nullopt);
}

// The texts cover a missing or non-string kind, a numeric thread, data that is not an object (an
// explicit null included), and arrays that are empty, too long or have an object in the thread's
// place.
TEST(FrontEndRecords, MalformedRecordsRefuseTheWholeCall) {
    for (std::string_view text :
         {R"({"threadId":"t"})", R"({"kind":1})", R"({"kind":"paint","threadId":2})",
          R"({"kind":"paint","data":[1]})", R"({"kind":"paint","data":null})", R"([])",
          R"(["paint",null,{},4])", R"([1])", R"(["paint",{}])", R"("paint")", R"(3)"}) {
        EXPECT_FALSE(record_from_json(json::parse(text)).has_value()) << text;
        // The bad entry follows a good one, so a parser that kept the records read so far would
        // fail here.
        EXPECT_FALSE(
            records_from_json(json::array({json::parse(R"(["paint"])"), json::parse(text)})).has_value())
            << text;
    }
    // A single record must still be wrapped in an array, while an empty array is a valid batch
    // with nothing in it.
    EXPECT_FALSE(records_from_json(json::parse(R"({"kind":"paint"})")).has_value());
    EXPECT_TRUE(records_from_json(json::array()).has_value());
}

TEST(FrontEndRecords, InternedKeysAreOneStoredCopy) {
    std::string a = "someKey", b = "someKey";
    auto first = intern_field_key(a);
    // Overwriting the source string shows that the interned key has storage of its own. The
    // pointer comparisons below then show that equal text yields the same storage and different
    // text does not.
    a = "changed";
    EXPECT_EQ(first, "someKey");
    EXPECT_EQ(intern_field_key(b).data(), first.data());
    EXPECT_NE(intern_field_key("other").data(), first.data());
}

TEST(FrontEndRecords, ResidentMemoryIsKnownOnLinux) {
    auto rss = resident_set_bytes();
    ASSERT_TRUE(rss.has_value());
    EXPECT_GT(*rss, 0u);
}

// Records through the real process-wide log, set up under this test's QUORREL_HOME.
class FrontEndEntries : public TempHome {
protected:
    fs::path today_file() const { return data_dir() / "logs" / log_file_name(local_today()); }
    // Rereads the log until it holds at least the wanted number of records of this kind. The last
    // reading is returned even if that number was never reached, so callers have to check what
    // they get.
    std::vector<json> wait_for(std::string_view kind, std::size_t count = 1) {
        std::vector<json> found;
        wait_until(
            [&] { return (found = records_of_kind(read_log_records(today_file()), kind)).size() >= count; });
        return found;
    }
    // Throws if the batch is refused, so a mistake in a test's own JSON stops that test instead of
    // passing as an empty list.
    static std::vector<Record> parse(std::string_view text) {
        return records_from_json(json::parse(text)).value();
    }
};

// "Paint" is dropped beside "nonsense", so kinds are matched with case. In the first record null,
// the object and the array disappear, while the string, number and boolean are kept.
TEST_F(FrontEndEntries, AcceptedKindsAreWrittenWithTheirScalarDataInKeyOrder) {
    auto records = parse(R"([
        {"kind":"paint","threadId":"t1","data":{"b":1,"a":"x","n":null,"o":{},"l":[1],"t":true}},
        {"kind":"Paint","data":{"a":1}},
        {"kind":"nonsense"},
        ["census"],
        ["uncaught"],
        {"kind":"renderer","data":{"ms":2.5}}
    ])");
    record_front_end_entries(records, 4);

    auto renderer = wait_for("renderer");  // the last one: everything before it is written too
    auto lines = read_log_records(today_file());
    std::vector<std::string> kinds;
    for (const auto& r : lines) kinds.push_back(r["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"open", "paint", "census", "uncaught", "renderer"}));

    std::ifstream in(today_file());
    std::string open, paint;
    std::getline(in, open);
    std::getline(in, paint);
    auto paint_record = json::parse(paint);
    // The raw line is compared because a parsed json object sorts its keys and would hide the
    // written order. The timestamp can't be known beforehand, so it is taken from the line itself.
    // The fixed fields come first, then data sorted by key: "b" was sent before "a" but is written
    // after it.
    EXPECT_EQ(paint, R"({"ts":")" + paint_record["ts"].get<std::string>() +
                         R"(","kind":"paint","thread":"t1","a":"x","b":1,"t":true})");

    // Index 2, since "open" and "paint" come before it. The 4 is the count passed to
    // record_front_end_entries; the memory figure is measured, so it is just checked to be above
    // zero.
    const json& census = lines[2];
    EXPECT_FALSE(census.contains("thread"));
    EXPECT_EQ(census["liveSessions"], 4);
    EXPECT_GT(census["rssBytes"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(lines[3].size(), 2u);  // ts and kind only
    EXPECT_EQ(lines[4]["ms"], 2.5);
}

TEST_F(FrontEndEntries, TheCensusCarriesTheCountTheContextGives) {
    shell::http::LoopbackShell shell;
    app::Runtime runtime{app::Runtime::Options{.workers = 1, .blocking = 1}};
    // The count comes from this callback, so finding 3 in the log shows that the command asked the
    // context for it.
    Context ctx{.shell = shell, .runtime = runtime, .live_sessions = [] { return std::uint64_t{3}; }};
    auto reply = std::make_shared<KeptReply>();
    diagnostics_record(
        app::CommandCall(shell::Invocation{"diagnostics_record", "main",
                                           json{{"records", json::array({json::array({"census"})})}}, reply}),
        ctx);
    EXPECT_TRUE(reply->wait().ok);
    // An accepted reply is not taken as proof that the line is on disk, so the file is polled for
    // a census with the expected count.
    const bool counted = wait_until([&] {
        for (const auto& census : records_of_kind(read_log_records(today_file()), "census"))
            if (census["liveSessions"] == 3) return true;
        return false;
    });
    EXPECT_TRUE(counted);
    runtime.shutdown();
}

TEST_F(FrontEndEntries, PilotAndUncaughtPassTheSizeCapAndTheRestDoNot) {
    // Today's file is already past the cap when this process first opens it (a sparse file).
    fs::create_directories(today_file().parent_path());
    { std::ofstream touch(today_file()); }
    constexpr std::uint64_t existing = kLogSizeCap + 1000;
    fs::resize_file(today_file(), existing);

    record_front_end_entries(
        parse(R"([["paint"],["pilot"],["renderer"],["census"],["uncaught"],["pilot",null,{"end":1}]])"), 0);
    // The second "pilot" was sent last, so once it can be read the earlier records have been
    // either written or dropped.
    wait_until([&] {
        auto found = records_of_kind(read_log_records(today_file()), "pilot");
        return found.size() == 2;
    });
    std::ifstream in(today_file(), std::ios::binary);
    // Skips the zero bytes that the resize put in front, which are not JSON. What remains was
    // written after the log was opened.
    in.seekg(static_cast<std::streamoff>(existing));
    std::vector<std::string> kinds;
    for (std::string text; std::getline(in, text);) kinds.push_back(json::parse(text)["kind"]);
    // "open" is still written past the cap, and a single "truncated" line marks the gap, though
    // "paint", "renderer" and "census" are all missing.
    EXPECT_EQ(kinds, (std::vector<std::string>{"open", "truncated", "pilot", "uncaught", "pilot"}));
}

TEST_F(FrontEndEntries, NothingIsWrittenWhileTheLogIsOff) {
    ScopedEnv off("TARNWICK_LOG", "off");  // before the first use in this process
    record_front_end_entries(parse(R"([["paint"],["pilot"]])"), 1);
    // Even "pilot", which passes the size cap, writes nothing here, and the data folder is not
    // created either.
    EXPECT_FALSE(fs::exists(data_dir()));
}

// --- Export ----------------------------------------------------------------------------------------

// export_lines with a save dialog that the test answers at once (`chosen`; nothing leaves it
// unanswered) and the blocking work run in place. `asked` keeps the request.
Result<std::optional<std::string>> export_now(std::optional<std::optional<fs::path>> chosen,
                                              std::vector<std::string> lines,
                                              shell::DialogRequest* asked = nullptr, std::string title = "t",
                                              std::string file_name = "f") {
    // The outer optional records whether the callback ran at all, which keeps "never answered"
    // apart from an answer that holds an error or a cancel.
    std::optional<Result<std::optional<std::string>>> saved;
    const dialogs::PostDialog post = [&](shell::DialogRequest request, shell::DialogAnswer answer) {
        if (asked != nullptr) *asked = request;
        // Two levels of optional give three cases: a path is a choice, an empty inner value is a
        // cancel, and an empty outer value lets the answer handler go without being called.
        if (chosen) answer(*chosen);
        return shell::Status{};
    };
    // Running the task inline means the callback has fired before export_lines returns. The check
    // after the call depends on that, as do the local variables captured by reference.
    const dialogs::RunBlocking in_place = [](std::move_only_function<void()> task) { task(); };
    export_lines(post, in_place, std::move(title), std::move(file_name), std::move(lines),
                 [&](Result<std::optional<std::string>> result) {
                     EXPECT_FALSE(saved.has_value()) << "answered twice";
                     saved = std::move(result);
                 });
    EXPECT_TRUE(saved.has_value()) << "never answered";
    return saved.value_or(std::unexpected(errors::io_error("never answered")));
}

TEST(Export, LinesAreJoinedByLineFeedsWithNoneAfterTheLast) {
    TempDir dir;
    fs::path target = dir.path() / "out.txt";
    shell::DialogRequest asked;
    auto saved = export_now(std::optional(target), {"a", "b"}, &asked, "Export log", "log.txt");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, target.string());
    EXPECT_EQ(read_file(target), "a\nb");
    EXPECT_EQ(asked.kind, shell::DialogRequest::Kind::save_file);
    EXPECT_EQ(asked.title, "Export log");
    EXPECT_EQ(asked.file_name, "log.txt");
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].name, "txt");
    EXPECT_EQ(asked.filters[0].extensions, std::vector<std::string>{"txt"});
    // One entry in the folder means that the target is all that remains after the write.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
              1);  // no temp left

    // An empty list replaces an existing file with an empty one.
    ASSERT_TRUE(export_now(std::optional(target), {}).has_value());
    EXPECT_EQ(read_file(target), "");
}

TEST(Export, CancelWritesNothingAndDialogFailuresPassThrough) {
    // The empty path optional becomes a filled outer value with nothing inside, which is a cancel.
    // It counts as success without a path, not as an error.
    auto cancelled = export_now(std::optional<fs::path>(), {"a"});
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(*cancelled, std::nullopt);

    // Here nullopt empties the outer optional, so the dialog goes away unanswered. The export must
    // still report back, with an error, or its caller would wait for ever.
    auto unanswered = export_now(std::nullopt, {"a"});
    ASSERT_FALSE(unanswered.has_value());
    EXPECT_EQ(unanswered.error().message(), "io error: the save dialog closed without answering");
}

// The missing parent folder is not created on the way, so the temporary directory must still be
// empty afterwards.
TEST(Export, AFolderThatDoesNotExistIsAnIoErrorAndLeavesNothing) {
    TempDir dir;
    fs::path target = dir.path() / "missing" / "out.txt";
    auto saved = export_now(std::optional(target), {"a"});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind(), ErrorKind::io_error);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Export, ARenameThatFailsKeepsTheOldTargetAndRemovesTheTemporaryFile) {
    TempDir dir;
    fs::path target = dir.path() / "taken";
    write_file(target / "inside", "old");  // a non-empty folder cannot be replaced by a file
    // Calls write_lines directly, since the dialog plays no part in how a failed replacement is
    // undone.
    auto saved = write_lines(target, std::vector<std::string>{"new"});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(read_file(target / "inside"), "old");
    // The one remaining entry is the "taken" folder; a leftover temporary file beside it would
    // make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tarnwick::diagnostics
