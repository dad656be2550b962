/*
 * Pins the exact messages and JSON of the application errors that the errors factories build. An
 * error answers with a kind name, a message, a left_behind list and a data object, and it has two
 * JSON forms: to_json_text writes kind, message, leftBehind and data in that order, while to_json
 * gives a JSON value whose members sort by name. Many data objects are compared through dump, so a
 * missing member, a null and an empty string count as three different results. The tests share no
 * state and can run in any order.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnwick {
namespace {

using nlohmann::json;

TEST(AppErrorJson, BothMemberOrders) {
    const auto error = errors::no_home_dir();
    EXPECT_EQ(error.to_json_text(),
              R"({"kind":"noHomeDir","message":"no home directory is available","leftBehind":[],"data":{}})");
    EXPECT_EQ(error.to_json().dump(),
              R"({"data":{},"kind":"noHomeDir","leftBehind":[],"message":"no home directory is available"})");

    // The writer appends to its sink, so the text already there must survive in front of the
    // error.
    std::string sink = "body:";
    write_app_error_json(error, sink);
    EXPECT_EQ(sink, "body:" + error.to_json_text());
    EXPECT_EQ(app_error_to_json_value(error), error.to_json());
    EXPECT_EQ(app_error_to_invoke_error(errors::no_home_dir()), error.to_json());
}

// The cause sits inside data as a complete error with its own kind, message, leftBehind and data.
// The outer message starts with the message of the cause and then adds the rollback's own clause.
TEST(AppErrorJson, NestedCauseIsAWholeErrorInValueOrder) {
    const auto error = errors::rollback_incomplete(errors::thread_not_found("t1"), {"x", "y"});
    EXPECT_EQ(error.message(),
              "thread 't1' was not found. What is more, the rollback left these behind: x; y");
    EXPECT_EQ(error.left_behind(), (std::vector<std::string>{"x", "y"}));
    // Outer members in write order; the cause is a JSON value, so its members are ordered by name.
    EXPECT_EQ(
        error.to_json_text(),
        R"({"kind":"rollbackIncomplete","message":"thread 't1' was not found. What is more, the rollback )"
        R"(left these behind: x; y","leftBehind":["x","y"],"data":{"cause":{"data":{"0":"t1"},)"
        R"("kind":"threadNotFound","leftBehind":[],"message":"thread 't1' was not found"},)"
        R"("leftBehind":["x","y"]}})");

    // A rollback of a rollback nests all the way down, each level with its own leftBehind.
    const auto outer = errors::rollback_incomplete(error, {"z"});
    // Messages add up outwards, but lists do not merge: the outer message names x, y and z, while
    // its data keeps only z and leaves x and y with the cause.
    EXPECT_EQ(outer.message(),
              "thread 't1' was not found. What is more, the rollback left these behind: x; y. "
              "What is more, the rollback left these behind: z");
    const auto data = outer.data();
    EXPECT_EQ(data["cause"]["kind"], "rollbackIncomplete");
    EXPECT_EQ(data["cause"]["leftBehind"], json({"x", "y"}));
    // Some kinds key their data by argument position, so "0" holds the thread name t1, reached
    // here two causes down.
    EXPECT_EQ(data["cause"]["data"]["cause"]["data"], json({{"0", "t1"}}));
    EXPECT_EQ(data["leftBehind"], json({"z"}));
}

// Dirty, unmerged and not fully removed threads, and incomplete rollbacks, repeat their list in
// the top-level leftBehind. The two development kinds carry the same paths in data alone, so a
// reader of the top-level list sees nothing for them.
TEST(AppErrorJson, LeftBehindRepeatsTheListOfFourKindsOnly) {
    struct Case {
        AppError error;
        // The expected top-level list, empty for the kinds that keep their paths in data alone.
        std::vector<std::string> left_behind;
        // The member of data that holds the paths, which is roots or leftBehind depending on the
        // kind.
        std::string data_member;
    };
    const std::vector<std::string> two = {R"(C:\a)", R"(C:\b)"};
    for (const auto& c : std::vector<Case>{
             {errors::thread_dirty("t1", two), two, "roots"},
             {errors::thread_unmerged("t1", two), two, "roots"},
             {errors::thread_not_fully_removed("t1", two), two, "leftBehind"},
             {errors::rollback_incomplete(errors::poisoned(), two), two, "leftBehind"},
             {errors::development_not_fully_removed("d1", two), {}, "leftBehind"},
             {errors::development_dirty("d1", two), {}, "roots"},
         }) {
        // Names the failing kind, since all six rows share the checks below.
        SCOPED_TRACE(std::string(c.error.kind_name()));
        EXPECT_EQ(c.error.left_behind(), c.left_behind);
        const auto value = c.error.to_json();
        EXPECT_EQ(value["leftBehind"], json(c.left_behind));
        EXPECT_EQ(value["data"][c.data_member], json(two));
    }
    EXPECT_EQ(errors::thread_dirty("t1", two).message(),
              R"(thread 't1' has uncommitted changes in: C:\a, C:\b)");
    // An empty list does not drop the clause: the message simply ends after the colon and its
    // space.
    EXPECT_EQ(errors::thread_dirty("t1", {}).message(), "thread 't1' has uncommitted changes in: ");
    // The separator belongs to the kind: this one joins paths with semicolons, where the dirty
    // thread above uses commas.
    EXPECT_EQ(errors::thread_not_fully_removed("t1", two).message(),
              R"(thread 't1' was not fully removed; these are still on disk: C:\a; C:\b)");
}

// Each of these messages holds one run of exactly ten spaces, which is part of the expected text.
// Collapsing it as stray whitespace in the factories would fail here.
TEST(AppErrorMessages, TenSpaceRunsStayInTheMessage) {
    const std::string ten(10, ' ');
    for (const auto& message : {
             errors::thread_id_held_by_unreadable_record("i", "p", "r").message(),
             errors::root_missing_thread_root("p").message(),
             errors::thread_unmerged("t", {"a"}).message(),
             errors::engine_unavailable("1.0").message(),
             errors::engine_too_old("0.9", "1.0").message(),
             errors::projection_unsupported(3, 2).message(),
             errors::project_unreadable("p", "r").message(),
             errors::upgrade_dirty({"a"}).message(),
         }) {
        const auto at = message.find(ten);
        // This must stop the test on failure, because the lines below use the position as an
        // index.
        ASSERT_NE(at, std::string::npos) << message;
        EXPECT_NE(message[at - 1], ' ') << message;
        // find gives the first run, so a space here would mean that the run is longer than ten.
        EXPECT_NE(message[at + 10], ' ') << message;
        // Searching again one place further on rules out a second run later in the message.
        EXPECT_EQ(message.find(ten, at + 1), std::string::npos) << message;
    }
    EXPECT_EQ(
        errors::engine_too_old("0.9", "1.0").message(),
        "`quorrel` 0.9 is older than this version needs (1.0 or newer).          Update it with `npm i -g "
        "quorrel`.");
}

TEST(AppErrorMessages, BracketedListEscapesLikeADebugString) {
    struct Case {
        // written holds the item with its quotes but without the brackets, which the check adds.
        std::string item, written;
    };
    // The row with an explicit length of 8 counts t, tab, r, carriage return, n, line feed, z and
    // NUL; without the length the string would end before the NUL and its escape would go
    // untested. An apostrophe is not escaped, and the byte 0xff, which is not UTF-8, becomes the
    // replacement character U+FFFD.
    for (const auto& [item, written] : std::vector<Case>{
             {R"(C:\a)", R"("C:\\a")"},
             {R"(say "hi")", R"("say \"hi\"")"},
             {"it's", R"("it's")"},
             {std::string("t\tr\rn\nz\0", 8), R"("t\tr\rn\nz\0")"},
             {"\x1b[0m", R"("\u{1b}[0m")"},
             {"\x7f\u0085", R"("\u{7f}\u{85}")"},
             {"\u00a0\u200b\ufeff", R"("\u{a0}\u{200b}\u{feff}")"},
             {"e\u0301", R"("e\u{301}")"},
             {"Ñandú 日本 😀", R"("Ñandú 日本 😀")"},
             {"bad\xff", "\"bad\uFFFD\""},
             {"", R"("")"},
         }) {
        EXPECT_EQ(bracketed_list({item}), "[" + written + "]") << item;
    }
    EXPECT_EQ(bracketed_list({}), "[]");
    EXPECT_EQ(bracketed_list({"a", "b"}), R"(["a", "b"])");

    // This kind writes its paths as a bracketed list, so each backslash is doubled in the message,
    // unlike the thread kinds, which join the raw paths.
    EXPECT_EQ(errors::development_dirty("d1", {R"(C:\a)", R"(C:\b)"}).message(),
              R"(the development 'd1' has uncommitted changes in: ["C:\\a", "C:\\b"])");
    EXPECT_EQ(errors::development_dirty("d1", {}).message(),
              "the development 'd1' has uncommitted changes in: []");
    // Two lists share this message, first the names asked for and then the declared ones; the
    // empty one still prints as [].
    EXPECT_EQ(
        errors::development_repositories_unknown("d1", {"x"}, {}).message(),
        R"(the development 'd1' cannot be launched: none of the repositories named (["x"]) is a governed )"
        R"(root of this plan, which declares [])");
}

// A missing exit code has one wording per form, "without a code" and "no exit code", so that each
// fits its sentence. A code of -1 is a real value and is printed as such; only nullopt means that
// there was none.
TEST(AppErrorMessages, ExitCodeForms) {
    EXPECT_EQ(exit_code_short(3), "3");
    EXPECT_EQ(exit_code_short(-1), "-1");
    EXPECT_EQ(exit_code_short(std::nullopt), "without a code");
    EXPECT_EQ(exit_code_long(0), "code 0");
    EXPECT_EQ(exit_code_long(-1), "code -1");
    EXPECT_EQ(exit_code_long(std::nullopt), "no exit code");

    EXPECT_EQ(errors::task_done_engine(3, "boom").message(),
              "the engine did not record that task as done (it exited 3). It said: boom");
    EXPECT_EQ(errors::task_done_engine(std::nullopt, "boom").message(),
              "the engine did not record that task as done (it exited without a code). It said: boom");
    // The message puts the missing code in words, but data keeps it as null, so a reader can tell
    // it from a number.
    EXPECT_EQ(errors::task_done_engine(std::nullopt, "boom").data(),
              json({{"code", nullptr}, {"output", "boom"}}));
    EXPECT_EQ(errors::formalize_failed(-1, "boom").message(),
              "the agent exited with code -1 and left no answer. What it wrote on its error output: boom");
    EXPECT_EQ(
        errors::formalize_failed(std::nullopt, "boom").message(),
        "the agent exited with no exit code and left no answer. What it wrote on its error output: boom");
    EXPECT_EQ(
        errors::close_validation_failed("lint", std::nullopt, "o").message(),
        "the lint validation exited without a code; nothing was staged and nothing was written to git. It "
        "said: o");

    // The repository gestures give the code as text: decimal, or empty without one.
    EXPECT_EQ(errors::init_failed(std::nullopt, "t").data(), json({{"code", ""}, {"text", "t"}}));
    EXPECT_EQ(errors::clone_failed(-5, "t").data()["code"], "-5");
    EXPECT_EQ(errors::adopt_failed(128, "t", "c").data()["code"], "128");
}

TEST(AppErrorData, ResidentRefusedLeavesOutWhatItDoesNotHave) {
    EXPECT_EQ(errors::resident_refused(ResidentRefusalCause::unauthorized, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt)
                  .data()
                  .dump(),
              R"({"cause":"unauthorized"})");
    // An empty list is not an absent one: differingMembers is written as [], while the case above,
    // given nullopt, has no such member.
    EXPECT_EQ(errors::resident_refused(ResidentRefusalCause::conflict, 409, std::nullopt,
                                       std::vector<std::string>{}, std::nullopt)
                  .data()
                  .dump(),
              R"({"cause":"conflict","differingMembers":[],"status":409})");

    // The order here must match the enumerators from zero up, because the loop casts its index to
    // the enum: index 4 has to be conflict. Inserting or moving an enumerator shifts the pairs and
    // fails the test.
    const std::vector<std::string> names = {"notConfigured", "unauthorized", "forbidden",
                                            "unreachable",   "conflict",     "archived",
                                            "staleEdition",  "notFound",     "refused"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto error = errors::resident_refused(static_cast<ResidentRefusalCause>(i), std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(error.message(), "the stellwort server did not take the initiative: " + names[i]);
        EXPECT_EQ(error.data()["cause"], names[i]);
    }
}

// An absent value is left out, written as an empty string or written as null, and the rule belongs
// to the member, not to the error: profiles_file_changed drops its path but keeps sha256 as null.
TEST(AppErrorData, OptionalMembersByTheirRule) {
    // Left out when absent.
    EXPECT_EQ(errors::profiles_file_changed(std::nullopt, std::nullopt).data().dump(), R"({"sha256":null})");
    EXPECT_EQ(errors::profiles_file_changed("ab12", "/p/profiles.toml").data().dump(),
              R"({"path":"/p/profiles.toml","sha256":"ab12"})");
    // Empty when absent, while the message says "none".
    const auto role = errors::thread_role_required(std::nullopt, std::nullopt);
    EXPECT_EQ(role.message(),
              "the role could not be settled: the thread has none, the call sent none. Nothing was wrapped.");
    EXPECT_EQ(role.data().dump(), R"({"received":"","threadRole":""})");
    // Null when absent, with a word of its own in the message.
    const auto engine = errors::close_engine_unresolved(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_NE(engine.message().find("(profile: none; searched: no record; at: never)"), std::string::npos);
    EXPECT_EQ(engine.data().dump(), R"({"profile":null,"resolvedAt":null,"searched":null})");
    EXPECT_EQ(errors::formalize_answer_too_long(std::nullopt, 4000).data().dump(),
              R"({"length":null,"max":4000})");
    EXPECT_EQ(errors::unsaved_elsewhere("main", std::nullopt).data().dump(), R"({"id":null,"label":"main"})");
    // 30000000000 does not fit in 32 bits, so a narrower type for the size would change the number
    // written.
    EXPECT_EQ(errors::file_too_large("/a", 30000000000, 1000).data().dump(),
              R"({"bytes":30000000000,"limit":1000,"path":"/a"})");
}

// The kind of the inner error decides which of its fields reach data, so a field that is filled in
// can still be left out.
TEST(AppErrorData, EditorAndPluginFailures) {
    using editor::EditorError;
    using editor::EditorErrorKind;
    // Uses the first path as the single path too, so the list passed in must not be empty: front
    // on an empty vector is undefined.
    const auto outside = [](std::vector<std::string> paths) {
        return errors::editor_failure(EditorError{.kind = EditorErrorKind::editor_edit_outside_roots,
                                                  .message = "outside",
                                                  .path = paths.front(),
                                                  .paths = paths});
    };
    // One path is given by path alone. From two on, paths appears as well and repeats the first,
    // so a reader of path alone still gets a value.
    EXPECT_EQ(outside({"/x/a"}).data().dump(), R"({"path":"/x/a"})");
    EXPECT_EQ(outside({"/x/a", "/x/b", "/y/c"}).data().dump(),
              R"({"path":"/x/a","paths":["/x/a","/x/b","/y/c"]})");

    // The path is filled in here on purpose: these two kinds must still give an empty object.
    for (auto kind : {EditorErrorKind::editor_cancelled, EditorErrorKind::editor_timed_out}) {
        EXPECT_EQ(errors::editor_failure(EditorError{.kind = kind, .message = "m", .path = "/p"}).data(),
                  json::object());
    }
    const auto sync = errors::editor_failure(
        EditorError{.kind = EditorErrorKind::editor_out_of_sync, .message = "stale", .doc = 4, .version = 9});
    EXPECT_EQ(sync.to_json_text(),
              R"({"kind":"editorOutOfSync","message":"stale","leftBehind":[],"data":{"doc":4,"version":9}})");

    const auto editor_io =
        errors::editor_failure(EditorError{.kind = EditorErrorKind::editor_io, .message = "e", .path = "/p"});
    const auto plugin_io = errors::plugin_failure(plugins::PluginError{
        .kind = plugins::PluginErrorKind::editor_io, .message = "p", .id = "x", .path = "/p"});
    EXPECT_EQ(editor_io.kind(), ErrorKind::editor_failure);
    EXPECT_EQ(plugin_io.kind(), ErrorKind::plugin_failure);
    // The two errors differ in kind() but share the name editorIo, so the name alone does not tell
    // an editor failure from a plugin one. The plugin's id is not written to data either.
    for (const auto* error : {&editor_io, &plugin_io}) {
        EXPECT_EQ(error->kind_name(), "editorIo");
        EXPECT_EQ(error->data().dump(), R"({"path":"/p"})");
    }
    const auto unknown =
        errors::plugin_failure(plugins::PluginError{.kind = plugins::PluginErrorKind::plugin_request_unknown,
                                                    .message = "request r1 is not waiting for an answer",
                                                    .id = "x",
                                                    .request_id = "r1"});
    EXPECT_EQ(unknown.to_json().dump(),
              R"({"data":{"requestId":"r1"},"kind":"pluginRequestUnknown","leftBehind":[],)"
              R"("message":"request r1 is not waiting for an answer"})");
}

// The name of these kinds is text carried by the failure itself, so unknownRun and
// mcp_global_step_failed come out in the spelling they came in, while kind() answers the general
// kind.
TEST(AppErrorData, DiagnosisAndMcpRegistrationFailures) {
    const auto diagnosis = errors::diagnosis_failure({"unknownRun", "the run is unknown"});
    EXPECT_EQ(diagnosis.kind(), ErrorKind::diagnosis_failure);
    EXPECT_EQ(diagnosis.to_json_text(),
              R"({"kind":"unknownRun","message":"the run is unknown","leftBehind":[],"data":{}})");

    // A name that comes again replaces the earlier value.
    const auto mcp = errors::mcp_registration_failure({"mcp_global_step_failed",
                                                       "no se pudo escribir",
                                                       {{"reason", "r1"}, {"file", "f"}, {"reason", "r2"}}});
    // reason was given as r1 and then as r2, and the later one wins. The members come out sorted,
    // so file stands before reason although it was given after the first reason.
    EXPECT_EQ(mcp.to_json_text(),
              R"({"kind":"mcp_global_step_failed","message":"no se pudo escribir","leftBehind":[],)"
              R"("data":{"file":"f","reason":"r2"}})");
    EXPECT_EQ(errors::mcp_registration_failure({"preview_stale", "la vista previa caducó", {}}).data(),
              json::object());
}

// A clause with nothing to say goes away whole: without paths, the parentheses and the space
// before them are gone too.
TEST(AppErrorMessages, CompositeClausesAndRepeatedPlaces) {
    EXPECT_EQ(errors::development_merge_refused("dev", "r", {"a", "b"}).message(),
              "the task's branch was not merged into 'dev': r (a, b). Nothing was touched.");
    EXPECT_EQ(errors::development_merge_refused("dev", "r", {}).message(),
              "the task's branch was not merged into 'dev': r. Nothing was touched.");
    EXPECT_EQ(
        errors::development_merge_conflicted({"a", "b"}, "git says no", false).message(),
        "merging the task's branch clashed in: a, b. The merge was aborted and the development worktree is "
        "as it was.");
    // Git's own words join the message only when the merge could not be aborted. In the other case
    // they are left out of the message, but data still carries them, as the next check shows.
    EXPECT_EQ(errors::development_merge_conflicted({"a"}, "git says no", true).message(),
              "merging the task's branch clashed in: a. The merge could NOT be aborted, so the development "
              "worktree "
              "is left half-merged. Git said: git says no");
    EXPECT_EQ(errors::development_merge_conflicted({}, "m", false).data().dump(),
              R"({"halfMerged":false,"message":"m","paths":[]})");
    // One argument can fill several places: main is both the trunk and the end of origin/main, so
    // a change to the message must keep the two in step.
    EXPECT_EQ(errors::trunk_missing("main", "repo", TrunkSource::model).message(),
              "the trunk 'main' (model) is in neither origin/main nor a local branch of repo, so nothing was "
              "created.");
    EXPECT_EQ(
        errors::chain_spec_behind_trunk("main", 2, {"a.md"}).message(),
        "the specification branch of this development is behind main in the documents this task reads: 2 "
        "commit(s) touching a.md. Nothing was launched. Bring main in, or launch anyway.");

    // Carried texts are written exactly, braces included.
    EXPECT_EQ(errors::task_text_invalid("bad {0} and {name}").message(), "bad {0} and {name}");
    // A closing brace before an opening one is not a valid format pattern, so this passes only if
    // the carried text is put in as a value and is not itself read as a pattern.
    EXPECT_EQ(errors::io_error("x}{").message(), "io error: x}{");
}

// Several factories may share one kind name and still say different things, as the four for a
// missing root do. The token and shell pairs are the reverse: separate factories whose messages
// must stay equal.
TEST(AppErrorMessages, SharedKindsAndSharedMessages) {
    const std::vector<AppError> roots = {
        errors::root_missing_thread_root("/r"), errors::root_missing_start_folder("/r"),
        errors::root_missing_not_mounted("/r"), errors::root_missing_governance()};
    std::set<std::string> messages;
    for (const auto& error : roots) {
        EXPECT_EQ(error.kind_name(), "rootMissing");
        messages.insert(error.message());
    }
    // A set drops duplicates, so a size of 4 proves that no two of the messages are the same.
    EXPECT_EQ(messages.size(), 4u);
    // The governance case takes no path, so it has nothing to put in data.
    EXPECT_EQ(roots[3].data(), json::object());

    EXPECT_EQ(errors::publication_client_token_unreadable("/t", "r").message(),
              errors::operations_client_token_unreadable("/t", "r").message());
    EXPECT_EQ(errors::terminal_no_shell("SHELL").message(), errors::console_no_shell("SHELL").message());
    EXPECT_EQ(errors::unknown_run(7).kind_name(), "unknownRun");
}

// The expected text is taken from the error code and not spelled out, because its wording depends
// on the platform.
TEST(AppErrorIo, TakesThePlatformDescriptionWhole) {
    const std::error_code ec(ENOENT, std::generic_category());
    const auto error = app_error_from_io(ec);
    EXPECT_EQ(error.kind(), ErrorKind::io_error);
    EXPECT_EQ(error.data(), json({{"0", ec.message()}}));
    EXPECT_EQ(error.message(), "io error: " + ec.message());
}

// The byte 0xff cannot occur in UTF-8, and the JSON library throws on such text by default when it
// writes. The byte must therefore be replaced on the way out, both in data and in the message
// built from it.
TEST(AppErrorJson, TextThatIsNotUtf8StillWrites) {
    const auto error = errors::git_error("bad \xff byte");
    const auto text = error.to_json_text();
    EXPECT_EQ(json::parse(text)["data"]["0"], "bad \uFFFD byte");
    EXPECT_EQ(json::parse(text)["message"], "git error: bad \uFFFD byte");
}

}  // namespace
}  // namespace tarnwick
