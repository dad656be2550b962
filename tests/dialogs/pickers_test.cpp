/*
 * Checks the dialog and clipboard commands from dispatch to reply, with no real dialog on a
 * screen. A command sent through dispatch_command reaches DialogShell, which puts the request and
 * its answer function into PostedDialogs. The test takes that entry out, answers it as a user
 * would, and then waits on KeptAnswer for the command's reply. Commands may run on other threads
 * than the test, so the queue and the kept reply each have a mutex, and their waits end after 10
 * seconds with a test failure.
 */
#include "dialogs/pickers.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "app/application.h"
#include "app/dispatch.h"
#include "shell/http/loopback_shell.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using dialogs::PickedFile;
using shell::DialogRequest;

// Dialogs that the test answers: each posted request waits in a list with its answer.
struct PostedDialogs {
    // Owns the answer function. Destroying an entry without calling it plays a dialog that closed
    // without answering.
    struct Posted {
        DialogRequest request;
        shell::DialogAnswer answer;
    };
    // Guards posted and refuse. A test that changes refuse takes the lock itself.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Posted> posted;
    std::optional<std::string> refuse;  // post_dialog fails with this text

    shell::Status post(DialogRequest request, shell::DialogAnswer answer) {
        std::lock_guard lock(mutex);
        // A refused dialog is not queued, so the returned error is all the command learns about
        // it.
        if (refuse) return std::unexpected(*refuse);
        posted.push_back({std::move(request), std::move(answer)});
        changed.notify_all();
        return {};
    }
    // The oldest dialog not yet answered, taken out; waits up to 10 s for it.
    Posted take() {
        std::unique_lock lock(mutex);
        // The condition is checked before the first wait, so a dialog posted earlier is found at
        // once.
        if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return !posted.empty(); })) {
            ADD_FAILURE() << "no dialog was posted";
            return {};
        }
        // Moved out first, because pop_front destroys the element.
        Posted first = std::move(posted.front());
        posted.pop_front();
        return first;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return posted.size();
    }
    dialogs::PostDialog poster() {
        return [this](DialogRequest request, shell::DialogAnswer answer) {
            return post(std::move(request), std::move(answer));
        };
    }
};

// A window shell whose native dialogs are answered by the test; the rest is the loopback shell's.
class DialogShell final : public shell::Shell {
public:
    explicit DialogShell(PostedDialogs& dialogs) : dialogs_(dialogs) {}
    void set_command_handler(shell::CommandHandler h) override { inner_.set_command_handler(std::move(h)); }
    void set_window_event_listener(std::function<void(const shell::WindowEvent&)> l) override {
        inner_.set_window_event_listener(std::move(l));
    }
    void set_startup_hook(std::function<void()> h) override { inner_.set_startup_hook(std::move(h)); }
    void set_run_event_handler(std::function<void(shell::RunEvent)> h) override {
        inner_.set_run_event_handler(std::move(h));
    }
    shell::Status start() override { return inner_.start(); }
    int run() override { return inner_.run(); }
    void exit(int code) override { inner_.exit(code); }
    void post_to_main(std::move_only_function<void()> task) override { inner_.post_to_main(std::move(task)); }
    shell::Status create_window(const shell::WindowOptions& o) override { return inner_.create_window(o); }
    shell::Status close_window(std::string_view l) override { return inner_.close_window(l); }
    shell::Status focus_window(std::string_view l) override { return inner_.focus_window(l); }
    std::vector<std::string> window_labels() const override { return inner_.window_labels(); }
    shell::Status emit(std::string_view e, std::string_view p) override { return inner_.emit(e, p); }
    shell::Status emit_to(std::string_view l, std::string_view e, std::string_view p) override {
        return inner_.emit_to(l, e, p);
    }
    shell::Status send_channel(std::string_view l, std::uint64_t c, std::uint64_t i, std::string_view m,
                               bool end) override {
        return inner_.send_channel(l, c, i, m, end);
    }
    // Returns as soon as the request is queued. The answer function runs later, on the test's
    // thread, when the test calls it.
    shell::Status post_dialog(DialogRequest request, shell::DialogAnswer answer) override {
        return dialogs_.post(std::move(request), std::move(answer));
    }
    void read_clipboard_files(std::function<void(std::vector<std::string>)> done) override {
        inner_.read_clipboard_files(std::move(done));
    }
    void write_clipboard_files(std::vector<std::string> paths, std::function<void(bool)> done) override {
        inner_.write_clipboard_files(std::move(paths), std::move(done));
    }
    void clipboard_has_files(std::function<void(bool)> done) override {
        inner_.clipboard_has_files(std::move(done));
    }

private:
    // Not owned: the queue has to outlive this shell.
    PostedDialogs& dialogs_;
    shell::http::LoopbackShell inner_;
};

// Receives a command's reply, from whichever thread it comes, and keeps it for the test. The first
// part of the pair is true for resolve and false for reject.
class KeptAnswer final : public shell::ReplySink {
public:
    void resolve(std::string text) override { keep(true, std::move(text)); }
    void reject(std::string text) override { keep(false, std::move(text)); }
    // Returns a copy and leaves the reply in place, so it can be called again. If no reply comes,
    // the test fails and the returned text is not JSON, so parsing it throws.
    std::pair<bool, std::string> wait() {
        std::unique_lock lock(mutex_);
        if (!done_.wait_for(lock, std::chrono::seconds(10), [&] { return answer_.has_value(); })) {
            ADD_FAILURE() << "no answer came";
            return {false, "<none>"};
        }
        return *answer_;
    }
    // Looks without waiting, to show that a command is still open.
    bool answered() {
        std::lock_guard lock(mutex_);
        return answer_.has_value();
    }

private:
    void keep(bool ok, std::string text) {
        std::lock_guard lock(mutex_);
        // The first reply counts; a later one does not replace it.
        if (!answer_) answer_ = {ok, std::move(text)};
        done_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<std::pair<bool, std::string>> answer_;
};

class Dialogs : public TempHome {
protected:
    // Returns once the command is dispatched, usually long before it is answered. A command that
    // opens a dialog needs the test to take and answer it before wait() can succeed. The sink is
    // shared with the invocation, so a late reply still finds a live object.
    std::shared_ptr<KeptAnswer> call(std::string cmd, nlohmann::json args) {
        auto reply = std::make_shared<KeptAnswer>();
        EXPECT_TRUE(app::dispatch_command(
            app_, app::CommandCall(shell::Invocation{std::move(cmd), "main", std::move(args), reply})));
        return reply;
    }

    fs::path file(std::string_view name, std::string_view content) {
        const fs::path path = home() / name;
        write_file(path, content);
        return path;
    }

    // The order of these members matters. shell_ and app_ are built from members above them, and
    // destruction runs the other way, so app_ goes first and the queue outlives the shell that
    // refers to it.
    PostedDialogs dialogs_;
    DialogShell shell_{dialogs_};
    app::AppState state_;
    // One worker: a command that waited for its dialog on it would stop every other command.
    app::Runtime runtime_{app::Runtime::Options{.workers = 1, .blocking = 2}};
    app::App app_{shell_, runtime_, state_, {}};
};

TEST_F(Dialogs, RequestsTakeOnlyAnExistingFolderAndANonEmptyFilter) {
    const fs::path folder = home();
    const fs::path a_file = file("f.txt", "x");
    EXPECT_EQ(dialogs::folder_request("t", folder.string()).starting_folder, folder);
    // The same folder by a path relative to the working folder is not used either.
    const std::string relative = fs::relative(folder).string();
    // Shows that the relative path really leads to the folder, so it is ignored below because of
    // its form.
    ASSERT_TRUE(fs::is_directory(relative));
    // No folder, a file, a missing folder, a relative path and an empty text are dropped without
    // an error: the request is still built, just without a starting folder.
    for (const std::optional<std::string>& ignored :
         {std::optional<std::string>(), std::optional<std::string>(a_file.string()),
          std::optional<std::string>((home() / "missing").string()), std::optional<std::string>(relative),
          std::optional<std::string>("")}) {
        EXPECT_FALSE(dialogs::folder_request("t", ignored).starting_folder.has_value());
    }
    EXPECT_TRUE(dialogs::file_request("t", std::nullopt).filters.empty());
    EXPECT_TRUE(dialogs::file_request("t", std::vector<std::string>{}).filters.empty());
    // All extensions go into one filter as given, with no change of case and no dot removed. An
    // absent or empty list gives no filter at all, as the two lines above check.
    const auto filtered = dialogs::file_request("t", std::vector<std::string>{"md", "TXT", ".rs"});
    ASSERT_EQ(filtered.filters.size(), 1u);
    EXPECT_EQ(filtered.filters[0].name, "ficheros");
    EXPECT_EQ(filtered.filters[0].extensions, (std::vector<std::string>{"md", "TXT", ".rs"}));
    const auto save = dialogs::save_request("t", "notes.md", std::vector<std::string>{"md"});
    EXPECT_EQ(save.kind, DialogRequest::Kind::save_file);
    EXPECT_EQ(save.file_name, "notes.md");
    EXPECT_EQ(save.filters.size(), 1u);
}

TEST_F(Dialogs, PathCommandsAnswerThePickedPathOrNull) {
    struct Case {
        std::string cmd;
        DialogRequest::Kind kind;
        std::string default_title;
    };
    for (const Case& c :
         {Case{"pick_folder", DialogRequest::Kind::folder, "Elige la carpeta del repositorio de gobierno"},
          Case{"pick_file_path", DialogRequest::Kind::open_file, "Elige un fichero"},
          Case{"pick_save_path", DialogRequest::Kind::save_file, "Elige dónde guardar"}}) {
        auto picked = call(c.cmd, nlohmann::json::object());
        auto dialog = dialogs_.take();
        EXPECT_EQ(dialog.request.kind, c.kind) << c.cmd;
        EXPECT_EQ(dialog.request.title, c.default_title) << c.cmd;
        dialog.answer(fs::path("/picked/a b.txt"));
        // The reply is compared as text, so its exact form counts, not just the path in it.
        EXPECT_EQ(picked->wait(), std::make_pair(true, std::string(R"({"path":"/picked/a b.txt"})")))
            << c.cmd;

        auto cancelled = call(c.cmd, {{"title", ""}});
        dialog = dialogs_.take();
        EXPECT_EQ(dialog.request.title, "") << "an empty title is used as given";
        // Answering with no path is how a dialog is cancelled. The command still resolves, with a
        // null path, and does not reject.
        dialog.answer(std::nullopt);
        EXPECT_EQ(cancelled->wait(), std::make_pair(true, std::string(R"({"path":null})"))) << c.cmd;

        auto titled = call(c.cmd, {{"title", nullptr}});
        dialog = dialogs_.take();
        EXPECT_EQ(dialog.request.title, c.default_title) << "null selects the default";
        dialog.answer(std::nullopt);
        // Lets this command finish before the next case starts.
        titled->wait();
    }
}

// The loopback shell (--serve) has no system clipboard.
TEST_F(Dialogs, TheLoopbackShellHasNoClipboard) {
    struct Case {
        std::string cmd;
        nlohmann::json args;
        std::pair<bool, std::string> answer;
    };
    for (const Case& c :
         {Case{"clipboard_file_list", nlohmann::json::object(), {true, "[]"}},
          Case{"clipboard_has_files", nlohmann::json::object(), {true, "false"}},
          Case{"clipboard_set_file_list", {{"paths", {"/tmp/a"}}}, {true, "false"}},
          Case{"clipboard_set_file_list", {{"paths", nlohmann::json::array()}}, {true, "false"}}}) {
        // Having no clipboard is not an error: reading gives an empty list, and the other two
        // commands resolve to false.
        EXPECT_EQ(call(c.cmd, c.args)->wait(), c.answer) << c.cmd << " " << c.args.dump();
    }
    // A single text where a list is expected is rejected, and the message names the argument.
    const auto refused = call("clipboard_set_file_list", {{"paths", "/tmp/a"}})->wait();
    EXPECT_FALSE(refused.first) << refused.second;
    EXPECT_NE(refused.second.find("paths"), std::string::npos) << refused.second;
}

TEST_F(Dialogs, APathThatIsNotUtf8ComesBackWithReplacementCharacters) {
    auto picked = call("pick_file_path", nlohmann::json::object());
    // A path may hold bytes that are not UTF-8, but JSON text may not. The two bad bytes become
    // one U+FFFD each, written below as EF BF BD.
    dialogs_.take().answer(fs::path("/tmp/bad\xff\xfe.txt"));
    EXPECT_EQ(picked->wait().second, "{\"path\":\"/tmp/bad\xEF\xBF\xBD\xEF\xBF\xBD.txt\"}");
}

TEST_F(Dialogs, FailuresToShowOrToAnswerAreIoErrorsNamingTheDialog) {
    struct Case {
        std::string cmd;
        std::string could_not_open;
        std::string closed;
        nlohmann::json args = nlohmann::json::object();
    };
    for (const Case& c :
         {Case{"pick_folder",
               "could not open the folder picker: ", "the folder picker closed without answering"},
          Case{"pick_file", "could not open the file picker: ", "the file picker closed without answering"},
          Case{"pick_file_path",
               "could not open the file picker: ", "the file picker closed without answering"},
          Case{"pick_save_path",
               "could not open the save dialog: ", "the save dialog closed without answering"},
          Case{"diagnostics_export",
               "could not open the save dialog: ",
               "the save dialog closed without answering",
               {{"title", "t"}, {"fileName", "f.txt"}, {"lines", {"a"}}}}}) {
        {
            // The lock must be released before call(). post() takes the same mutex on the
            // command's side, so holding it through wait() would keep the command from answering.
            std::lock_guard lock(dialogs_.mutex);
            dialogs_.refuse = "the loop is gone";
        }
        auto refused = nlohmann::json::parse(call(c.cmd, c.args)->wait().second);
        EXPECT_EQ(refused["kind"], "ioError");
        EXPECT_EQ(refused["message"], "io error: " + c.could_not_open + "the loop is gone");
        {
            std::lock_guard lock(dialogs_.mutex);
            // From here on dialogs are queued again, which the second half of the case needs.
            dialogs_.refuse.reset();
        }
        // The command has to notice that its answer function was destroyed without a call. The
        // inner block ends the dialog's life before the wait; if the entry lived on, no reply
        // would come and the wait would run out.
        auto dropped = call(c.cmd, c.args);
        {
            auto dialog = dialogs_.take();  // goes unanswered
        }
        auto closed = nlohmann::json::parse(dropped->wait().second);
        EXPECT_EQ(closed["message"], "io error: " + c.closed) << c.cmd;
    }
}

TEST_F(Dialogs, WrongArgumentTypesAreRefusedBeforeAnyDialog) {
    auto titled = call("pick_folder", {{"title", 3}});
    EXPECT_FALSE(titled->wait().first);
    auto listed = call("pick_file", {{"extensions", "md"}});
    EXPECT_FALSE(listed->wait().first);
    // Both replies are in by now, so a dialog posted by mistake would already be in the queue.
    EXPECT_EQ(dialogs_.count(), 0u);
}

TEST_F(Dialogs, AnOpenDialogHoldsNoRuntimeWorker) {
    // With a single worker, each later call only reaches its dialog if no earlier call is sitting on
    // the worker waiting for its answer.
    // Each dialog is taken before the next call: the calls may run on threads of their own, so the
    // order in which they post is theirs.
    auto exported = call("diagnostics_export", {{"title", "t"}, {"fileName", "f.txt"}, {"lines", {"a"}}});
    auto d0 = dialogs_.take();
    auto first = call("pick_folder", nlohmann::json::object());
    auto d1 = dialogs_.take();
    auto second = call("pick_file_path", nlohmann::json::object());
    auto d2 = dialogs_.take();
    auto third = call("pick_file", {{"extensions", {"md"}}});
    auto d3 = dialogs_.take();
    // Four dialogs are open at this point, and the commands behind them have not replied.
    EXPECT_FALSE(exported->answered());
    EXPECT_FALSE(first->answered());
    // Answered in the reverse order of opening, so that each reply shows it belongs to its own
    // dialog and not to the oldest one.
    d3.answer(std::nullopt);
    d2.answer(fs::path("/b"));
    d1.answer(fs::path("/a"));
    d0.answer(std::nullopt);
    // When cancelled, pick_file and diagnostics_export resolve to a bare null, unlike the path
    // commands, which give an object with a null path.
    EXPECT_EQ(third->wait().second, "null");
    EXPECT_EQ(second->wait().second, R"({"path":"/b"})");
    EXPECT_EQ(first->wait().second, R"({"path":"/a"})");
    EXPECT_EQ(exported->wait().second, "null");
}

TEST_F(Dialogs, ExportWritesTheLinesWhereTheUserChose) {
    const fs::path target = home() / "scheme.icls";
    auto exported = call("diagnostics_export",
                         {{"title", "Exportar"}, {"fileName", "scheme.icls"}, {"lines", {"a", "b"}}});
    auto dialog = dialogs_.take();
    EXPECT_EQ(dialog.request.kind, DialogRequest::Kind::save_file);
    EXPECT_EQ(dialog.request.title, "Exportar");
    EXPECT_EQ(dialog.request.file_name, "scheme.icls");
    ASSERT_EQ(dialog.request.filters.size(), 1u);
    // The filter is txt even though the proposed name ends in .icls, and the file is written under
    // the chosen name as it stands.
    EXPECT_EQ(dialog.request.filters[0].name, "txt");
    EXPECT_EQ(dialog.request.filters[0].extensions, std::vector<std::string>{"txt"});
    // Nothing may be written while the dialog is still open.
    EXPECT_FALSE(fs::exists(target));
    dialog.answer(target);
    // The reply comes after the file is written, so waiting for it makes the read below
    // dependable. It is the bare path as a JSON string, not an object.
    EXPECT_EQ(exported->wait(), std::make_pair(true, nlohmann::json(target.string()).dump()));
    // The lines are joined with line feeds, and none follows the last one.
    EXPECT_EQ(read_file(target), "a\nb");

    auto unwritable = call("diagnostics_export", {{"title", "t"}, {"fileName", "f"}, {"lines", {"a"}}});
    // The parent folder does not exist, and the export reports that instead of creating it.
    dialogs_.take().answer(home() / "missing" / "f.txt");
    EXPECT_EQ(nlohmann::json::parse(unwritable->wait().second)["kind"], "ioError");
}

TEST_F(Dialogs, PickFileAnswersThePathAndTheText) {
    const fs::path text = file("notes.md", "línea uno\nline two\n");
    const fs::path empty = file("empty.txt", "");
    auto picked = call("pick_file", nlohmann::json::object());
    dialogs_.take().answer(text);
    // ordered_json keeps the members as they were sent, so the comparison also checks that path
    // comes before content. Plain json would sort them and hide a change of order.
    auto answer = nlohmann::ordered_json::parse(picked->wait().second);
    EXPECT_EQ(answer.dump(),
              nlohmann::ordered_json({{"path", text.string()}, {"content", "línea uno\nline two\n"}}).dump());

    auto blank = call("pick_file", nlohmann::json::object());
    dialogs_.take().answer(empty);
    // An empty file counts as text and gives an empty string, not an error.
    EXPECT_EQ(nlohmann::json::parse(blank->wait().second)["content"], "");
}

TEST_F(Dialogs, PickFileRefusesNonTextLargeAndMissingFiles) {
    // The literal is split after \xFE because the a that follows is a hex digit and would be taken
    // into the escape. The length is given because the text holds zero bytes, and a string built
    // without it would end at the first one. The same goes for the 11 bytes below.
    const fs::path utf16 = file("utf16.txt", std::string("\xFF\xFE"
                                                         "a\0b\0",
                                                         6));
    const fs::path binary = file("blob.bin", std::string("\x89PNG\r\n\x1a\n\x00\x00\xc3", 11));
    // Both must be refused for their content, since they are small and can be read.
    for (const fs::path& not_text : {utf16, binary}) {
        auto picked = call("pick_file", nlohmann::json::object());
        dialogs_.take().answer(not_text);
        auto error = nlohmann::json::parse(picked->wait().second);
        EXPECT_EQ(error["kind"], "fileNotText");
        // This kind carries the path under the key "0", while fileTooLarge below names its
        // members.
        EXPECT_EQ(error["data"]["0"], not_text.string());
    }

    // One byte over the limit, without writing half a gigabyte: a sparse file.
    const fs::path large = home() / "large.bin";
    {
        const int fd = ::open(large.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(dialogs::kPickedFileLimit + 1)), 0);
        ::close(fd);
    }
    auto too_large = call("pick_file", nlohmann::json::object());
    dialogs_.take().answer(large);
    auto error = nlohmann::json::parse(too_large->wait().second);
    EXPECT_EQ(error["kind"], "fileTooLarge");
    EXPECT_EQ(error["data"]["path"], large.string());
    EXPECT_EQ(error["data"]["bytes"], dialogs::kPickedFileLimit + 1);
    // 512 * 1024 * 1024 = 536870912, so the file made above is reported with 536870913 bytes.
    EXPECT_EQ(error["data"]["limit"], 536870912u);

    auto missing = call("pick_file", nlohmann::json::object());
    // The answer may name a file that is not there, and the failed read is then reported as an
    // ioError.
    dialogs_.take().answer(home() / "gone.txt");
    EXPECT_EQ(nlohmann::json::parse(missing->wait().second)["kind"], "ioError");
}

TEST_F(Dialogs, TheLimitItselfIsStillRead) {
    const fs::path at_limit = file("ten.txt", "0123456789");
    // The limit is inclusive: ten bytes pass a limit of 10 and fail one of 9. read_picked_file
    // takes the limit as an argument, so a tiny file is enough to test the boundary.
    ASSERT_TRUE(dialogs::read_picked_file(at_limit, 10));
    auto over = dialogs::read_picked_file(at_limit, 9);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind_name(), "fileTooLarge");
}

}  // namespace
}  // namespace tarnwick::testing
