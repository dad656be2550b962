// The functions plugins call, on real folders: each behind its permission (checked before the
// context, the store and the arguments), paths that cannot leave their root even when a link is
// swapped in mid-call, the store's cap, the cuts of long texts, captures and their throttle,
// questions and status lines.
#include "plugins/host_functions.h"
#include "plugins_host/seen.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "plugins/host_paths.h"
#include "shell/http/loopback_shell.h"
#include "support/temp_home.h"

namespace tarnwick::plugins::host_tests {

using wasm::Value;

// The expected text for a missing permission, kept in one place because the permission table
// compares against it for its refusals and also for capture-window, which asks for a second
// permission.
std::string refusal(const char* name) {
    return "permission denied: add \"" + std::string(name) + "\" to `permissions` in plugin.toml";
}

// Missing parent folders are made first, since an output stream does not create them. Binary mode
// keeps the bytes as given, and an existing file is replaced.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The host is wired to this fixture's members through callbacks, so a test changes active_,
// granted_ or context_ and the next call() sees the new value without building the host again.
class PluginHostFunctions : public ::testing::Test {
protected:
    PluginHostFunctions()
        : host_(PluginHostSources{
              .events = seen_.sink(),
              .log = seen_.logger(),
              .active_file = [this](const std::optional<std::string>& window) -> std::optional<std::string> {
                  // Just the window labelled main has an active file; a call from another window,
                  // or from none, gets no answer. The default path need not exist, as the host is
                  // asked for its name and not its text.
                  if (window == "main") return active_.value_or("/p/src/a.rs");
                  return std::nullopt;
              },
              .granted_folder = [this](const PluginEntry&) { return granted_; },
              .setting_value = [](const PluginEntry&, std::string_view key) -> std::optional<nlohmann::json> {
                  // A text, a boolean, a JSON null and an unknown key are the four cases the
                  // settings check at the end needs: the last two differ here but reach the plugin
                  // as the same empty option.
                  if (key == "name") return nlohmann::json("Ada");
                  if (key == "on") return nlohmann::json(true);
                  if (key == "null") return nlohmann::json(nullptr);
                  return std::nullopt;
              },
          }) {
        fs::create_directories(project_.path() / "src");
        write(project_.path() / "src/a.rs", "fn main() {}\n");
        // This text lies outside the project root. The tests of links and races look for its name
        // or content to tell whether a read got out.
        write(outside_.path() / "secret.txt", "SECRET");
    }

    // A plugin with these permissions, an observer unless `observer` is false, its store opened.
    std::shared_ptr<PluginEntry> plugin(std::vector<Permission> permissions, bool observer = true) {
        auto entry = std::make_shared<PluginEntry>();
        // Ids count up from p1 within one test, and the events carry them. Adding or removing a
        // plugin() call before an event shifts the ids that the permission test expects.
        entry->id = "p" + std::to_string(++count_);
        entry->manifest.id = entry->id;
        entry->manifest.name = "Plugin";
        if (observer) entry->manifest.tarnwick_api = "0.1";
        entry->permissions = std::move(permissions);
        entry->folder = plugins_.path() / entry->id;
        // The store is opened just for an observer that holds plugin-data. A plugin without the
        // permission keeps an empty data, which is why a capture or an image can fail for want of
        // a store.
        if (observer && entry->holds(Permission::plugin_data))
            entry->data = open_plugin_data_store(entry->folder / "data", kPluginDataCapBytes).value();
        // The functions are kept by the entry's address, and call() looks them up there, so an
        // entry built by hand must be added to this map too. Plain assignment also covers an
        // address used again after an earlier entry was freed.
        functions_[entry.get()] = host_.functions_for(entry);
        return entry;
    }

    // What the function answered: "ok", "ok <text>", "err <text>", "none", "some <text>", "fail <text>".
    std::string call(const std::shared_ptr<PluginEntry>& entry, const char* interface, const char* function,
                     std::vector<Value> args = {}) {
        // A plugin that did not go through plugin() makes at() throw, while an unknown interface
        // or function name gives the text "no body".
        const auto* found = functions_.at(entry.get()).find(interface, function);
        if (!found) return "no body";
        // The scope stands until this function returns, so the body runs with the plugin's id and
        // the fixture's context_ as it is at this moment. Tests can therefore change the window or
        // the project root between two calls.
        const PluginHost::CallScope scope(host_, entry->id, context_);
        auto answer = found->body(args);
        // "fail" is the body itself failing, as for a missing permission; "err" comes from
        // render() and is an answer the plugin receives, such as a file that is not there. The
        // expectations rely on this difference.
        if (!answer) return "fail " + answer.error().message();
        return render(*answer);
    }

    static std::string render(const Value& value) {
        if (std::holds_alternative<std::monostate>(value.data)) return "done";
        if (std::holds_alternative<std::uint64_t>(value.data)) return std::to_string(value.as_number());
        if (std::holds_alternative<std::string>(value.data)) return value.as_text();
        // Items are rendered by the same function and joined with commas, so a folder listing
        // reads [a,logs/] and an empty one [].
        if (std::holds_alternative<Value::List>(value.data)) {
            std::string out;
            for (const auto& item : value.as_list()) out += (out.empty() ? "" : ",") + render(item);
            return "[" + out + "]";
        }
        // Index 0 prints as ok and other indexes as err, with the first payload after a space. An
        // option has none at index 0 and some at index 1, so some("Ada") reads "err Ada" and is no
        // error.
        const auto& c = value.as_case();
        // A result's case, or an option's: "ok" is none there and "err x" is some x.
        std::string out = c.index == 0 ? "ok" : "err";
        if (!c.payload.empty()) out += " " + render(c.payload.front());
        return out;
    }

    // Taking the events also empties the record, so a test can call this once to drop what came
    // before and then compare just the events of the next step.
    std::vector<std::string> events() { return seen_.take_events(); }

    static Value text(std::string s) { return Value::text(std::move(s)); }
    // Does the same as text(), for tests where a local variable named text hides that function, as
    // in LongTextsAreCut.
    static Value text_of(std::string s) { return Value::text(std::move(s)); }

    // Declared before host_, whose construction takes the event sink and the logger from it.
    host_support::Seen seen_;
    testing::TempDir project_, outside_, plugins_;
    // Empty means that no folder is granted. The callback reads it at the call, whichever plugin
    // asks.
    std::optional<fs::path> granted_;
    // The main window's active file, when not the default one.
    std::optional<std::string> active_;
    // Holds the window, the project root and the lookup of unsaved text; call() hands it to the
    // host for the length of one call.
    PluginCallContext context_;
    PluginHost host_;
    std::map<const PluginEntry*, wasm::HostFunctions> functions_;
    int count_ = 0;
};

constexpr const char* kHost = wasm::kPluginHost;
constexpr const char* kStore = wasm::kObserveStore;

TEST_F(PluginHostFunctions, EachFunctionNeedsItsPermissionFirst) {
    context_.project_root = project_.path();
    context_.window = "main";
    granted_ = project_.path();
    const std::string root = project_.path().string();
    struct Case {
        Permission permission;
        const char* interface;
        const char* function;
        std::vector<Value> args;
        std::string granted;  // the answer once the permission is held
    };
    // Each row runs with plugins of its own and so with a fresh store: the read row does not find
    // the a.txt that the append row wrote. The capture row holds window-capture alone and shows
    // that plugin-data is asked for next. Row order matters, because the ids in the events at the
    // end follow from it.
    const std::vector<Case> cases = {
        {Permission::project_read, kHost, "workspace-root", {}, "err " + root},  // some(root)
        {Permission::editor_read, kHost, "active-file", {}, "err /p/src/a.rs"},
        {Permission::project_read, kHost, "read-file", {text("src/a.rs")}, "ok fn main() {}\n"},
        {Permission::editor_write, kHost, "insert-text", {text("x")}, "done"},
        {Permission::editor_write, kHost, "replace-selection", {text("y")}, "done"},
        {Permission::plugin_data, kStore, "append", {text("a.txt"), text("hi")}, "ok"},
        {Permission::plugin_data, kStore, "read", {text("a.txt")}, "err a.txt: no such file"},
        {Permission::plugin_data, kStore, "list", {text("")}, "ok []"},
        {Permission::plugin_data, kStore, "remove", {text("a.txt")}, "err a.txt: no such file"},
        {Permission::plugin_data, kStore, "size", {}, "0"},
        {Permission::folder_read,
         wasm::kObserveGrant,
         "read-granted",
         {text("src/a.rs")},
         "ok fn main() {}\n"},
        {Permission::folder_read, wasm::kObserveGrant, "list-granted", {text(".")}, "ok [src/]"},
        {Permission::window_capture,
         wasm::kObserveCapture,
         "capture-window",
         {Value::number(0)},
         "fail " + refusal("plugin-data")},
        {Permission::ask_user,
         wasm::kObserveAsk,
         "ask",
         {text("q"), text("Go?"), Value::list({text("Yes"), text("No")}), Value::none()},
         "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // Three plugins are made per row: two without the permission and one with it. The row at
        // position k, counted from 0, thus gets its answer through plugin number 3k + 3.
        EXPECT_EQ(call(plugin({}), c.interface, c.function, c.args),
                  "fail " + refusal(permission_name(c.permission).data()));
        // Without the arguments it needs the refusal still comes first.
        EXPECT_EQ(call(plugin({}), c.interface, c.function),
                  "fail " + refusal(permission_name(c.permission).data()));
        EXPECT_EQ(call(plugin({c.permission}), c.interface, c.function, c.args), c.granted);
    }
    // The observe functions also need `tarnwick-api`; the plain ones do not.
    EXPECT_EQ(call(plugin({Permission::plugin_data}, false), kStore, "size"),
              "fail this plugin does not declare `tarnwick-api`");
    // The permission is held, so what refuses the call is the missing API declaration. set-status
    // below goes further: it asks for no permission, yet still needs the declaration.
    EXPECT_EQ(call(plugin({Permission::folder_read}, false), wasm::kObserveGrant, "list-granted", {text("")}),
              "fail this plugin does not declare `tarnwick-api`");
    EXPECT_EQ(call(plugin({}, false), wasm::kObserveSettings, "set-status", {text("x")}),
              "fail this plugin does not declare `tarnwick-api`");
    EXPECT_EQ(call(plugin({Permission::project_read}, false), kHost, "read-file", {text("src/a.rs")}),
              "ok fn main() {}\n");
    // Held permission, but the store could not be opened.
    auto storeless = plugin({Permission::plugin_data});
    // The functions were built while the store was there. That the call now fails shows that they
    // look at the entry's data when called and do not keep the store from the start.
    storeless->data.reset();
    EXPECT_EQ(call(storeless, kStore, "size"), "fail the plugin's store is not available");
    // Refused calls left no event. insert-text is row 3, so its plugin is p12; replace-selection
    // is row 4, p15; ask is row 13, p42. The question goes to * because this test sets no current
    // window.
    EXPECT_EQ(
        events(),
        (std::vector<std::string>{
            R"(main {"type":"insertText","pluginId":"p12","text":"x"})",
            R"(main {"type":"replaceSelection","pluginId":"p15","text":"y"})",
            R"(* {"type":"pluginQuestion","question":{"pluginId":"p42","question":"q","text":"Go?","options":["Yes","No"],"image":null}})",
        }));
}

TEST_F(PluginHostFunctions, PathsStayInsideTheirRoot) {
    const fs::path root = project_.path();
    // One link leads to a file outside, one stays inside, and one makes an outside folder look
    // like part of the project, so that the link can be in the middle of a path as well as at its
    // end.
    fs::create_symlink(outside_.path() / "secret.txt", root / "out-link");
    fs::create_symlink("src/a.rs", root / "in-link");
    fs::create_symlink(outside_.path(), root / "out-folder");
    // One byte over the limit, the smallest file that must be refused.
    write(root / "big.txt", std::string(kPluginTextFileMaxBytes + 1, 'x'));
    // The byte E9 opens a three-byte character in UTF-8 and nothing follows it, so the text is
    // invalid.
    write(root / "latin.txt", "caf\xE9");
    // Messages about a file that was found name its resolved path, while refusals and missing
    // files quote the path as the plugin gave it. The temporary folder may itself lie behind a
    // link, so the expected text is built from the canonical root.
    const std::string canonical = fs::canonical(root).string();
    context_.project_root = root;
    auto reader = plugin({Permission::project_read});
    const std::string outside = ": access outside the project root is not allowed";
    // Going up is allowed as long as the path ends inside: src/./../src/a.rs comes back to the
    // file, while src/../../x goes down one level and up two, and so leaves the root. An absolute
    // path is accepted when it lies under the root.
    const std::pair<std::string, std::string> cases[] = {
        {"../x", "err ../x" + outside},
        {"src/../../x", "err src/../../x" + outside},
        {"/etc/passwd", "err /etc/passwd" + outside},
        {"out-link", "err out-link" + outside},
        {"out-folder/secret.txt", "err out-folder/secret.txt" + outside},
        {"", "err empty path"},
        {"missing.txt", "err missing.txt: no such file"},
        {"src", "err " + canonical + "/src: not a file"},
        {"in-link", "ok fn main() {}\n"},
        {"src/./../src/a.rs", "ok fn main() {}\n"},
        {canonical + "/src/a.rs", "ok fn main() {}\n"},
        {"big.txt", "err " + canonical + "/big.txt: file is larger than 16 MiB"},
        {"latin.txt", "err " + canonical + "/latin.txt: not valid UTF-8 text"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(call(reader, kHost, "read-file", {text(path)}), expected) << path;

    // The editor's unsaved text wins over the file.
    context_.open_document = [&](const fs::path& path) -> std::optional<std::string> {
        // The lookup compares with the resolved path, and the call below asks for in-link. The
        // unsaved text comes back just because the host follows the link before it asks for an
        // open document.
        if (path == canonical + "/src/a.rs") return "unsaved";
        return std::nullopt;
    };
    EXPECT_EQ(call(reader, kHost, "read-file", {text("in-link")}), "ok unsaved");
    // Resetting the context drops the project root, and with it the lookup that refers to this
    // test's local strings.
    context_ = {};
    EXPECT_EQ(call(reader, kHost, "read-file", {text("src/a.rs")}), "err no project is open");
}

// The first plugin an author writes: read-file of what active-file answers. The editor reports its
// file absolute; the plugin is told it relative to the project root, even when the window knows the
// root through a link, and reads it either way.
TEST_F(PluginHostFunctions, TheActiveFileIsAnsweredRelativeToTheRootAndReadsBack) {
    testing::TempDir links;
    const fs::path linked = links.path() / "project";
    fs::create_symlink(project_.path(), linked);
    auto reader = plugin({Permission::project_read, Permission::editor_read});
    context_.window = "main";
    // The answer is an option, so a found file prints with err in front.
    const std::string inside = "err src/a.rs";  // some("src/a.rs")
    const struct {
        fs::path root;
        std::string active;
        std::string answered;
    } cases[] = {
        {project_.path(), (project_.path() / "src/a.rs").string(), inside},
        {linked, (linked / "src/a.rs").string(), inside},
        {project_.path(), (linked / "src/a.rs").string(), inside},
        {linked, (project_.path() / "src/a.rs").string(), inside},
        {project_.path(), (outside_.path() / "secret.txt").string(),
         "err " + (outside_.path() / "secret.txt").string()},
    };
    // The first four rows combine a real or linked root with a real or linked active file, and all
    // of them give the same relative path. In the last row the file is outside, so active-file
    // answers its absolute path and read-file still refuses it.
    for (const auto& c : cases) {
        context_.project_root = c.root;
        // The fixture's callback hands this to the host when active-file asks, so it has to be set
        // before the call.
        active_ = c.active;
        EXPECT_EQ(call(reader, kHost, "active-file"), c.answered) << c.root << " " << c.active;
        // The path the editor gave reads too, through the link or not.
        const bool in_project = c.answered == inside;
        EXPECT_EQ(call(reader, kHost, "read-file", {text(c.active)}),
                  in_project ? "ok fn main() {}\n"
                             : "err " + c.active + ": access outside the project root is not allowed")
            << c.root << " " << c.active;
    }
    // The loop read the absolute path the editor gave. Here the relative text that active-file
    // answers is passed back to read-file, as a plugin would do.
    context_.project_root = project_.path();
    active_ = (project_.path() / "src/a.rs").string();
    EXPECT_EQ(call(reader, kHost, "read-file", {text("src/a.rs")}), "ok fn main() {}\n");
}

TEST_F(PluginHostFunctions, ALinkSwappedInDuringTheCallCannotLeadOut) {
    const fs::path root = project_.path();
    write(root / "inside.txt", "INSIDE");
    fs::create_symlink("inside.txt", root / "flip");
    context_.project_root = root;
    auto reader = plugin({Permission::project_read});
    std::atomic<bool> stop{false};
    // The thread switches flip between the secret and the inside file for as long as the reads go
    // on, so that a switch can fall between the host's check of a path and its opening of the
    // file.
    std::thread racer([&] {
        const fs::path temp = root / "flip.new";
        for (bool out = true; !stop; out = !out) {
            // Errors go into ec and are ignored: an exception that left the thread would end the
            // whole test program, and a failed round is simply followed by the next one.
            std::error_code ec;
            // A link left by a failed round would make create_symlink fail, so it is removed
            // first. The new link is built under another name because rename then puts it over
            // flip in one step.
            fs::remove(temp, ec);
            fs::create_symlink(out ? (outside_.path() / "secret.txt") : fs::path("inside.txt"), temp, ec);
            fs::rename(temp, root / "flip", ec);
        }
    });
    int inside = 0, refused = 0;
    for (int i = 0; i < 2000; ++i) {
        const auto got = call(reader, kHost, "read-file", {text("flip")});
        // This is the rule under test. Which of the other answers comes depends on timing, so the
        // branches below accept the inside text, the refusal and a missing file, and nothing else.
        ASSERT_EQ(got.find("SECRET"), std::string::npos);
        if (got == "ok INSIDE")
            ++inside;
        else if (got == "err flip: access outside the project root is not allowed")
            ++refused;
        else
            ASSERT_EQ(got, "err flip: no such file");
    }
    // The flag must be set before the join, or the thread would keep switching and the join would
    // not return.
    stop = true;
    racer.join();
    // Timing decides how the answers are shared out, so just one inside or refused answer is asked
    // for; without this, 2000 missing files would pass.
    EXPECT_GT(inside + refused, 0);
}

TEST_F(PluginHostFunctions, NothingOutsideTheRootIsOpened) {
    // The reads of the table above, under strace: no open of anything in the outside folder succeeds.
    const auto self = fs::read_symlink("/proc/self/exe");
    // The trace goes to this test's own plugins folder, and the paths are put in single quotes for
    // the shell. The filter starts just the path test in the child, so this test does not start
    // itself again.
    const auto log = plugins_.path() / "trace.txt";
    const std::string command =
        "strace -f -qq -e trace=open,openat,openat2 -e signal=none -o '" + log.string() + "' '" +
        self.string() + "' --gtest_filter=PluginHostFunctions.PathsStayInsideTheirRoot >/dev/null 2>&1";
    // strace passes on the exit status of the program it runs, so zero means both that strace
    // started and that the path test passed in it.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(log);
    int seen = 0;
    for (std::string line; std::getline(in, line);) {
        // Counting the openat2 calls shows that the trace really recorded opens; an empty log
        // would otherwise satisfy the loop.
        if (line.find("openat2(") != std::string::npos) ++seen;
        // The fixture itself writes the secret; no read of it or through a link to it succeeds.
        const bool outside = line.find("secret.txt") != std::string::npos ||
                             line.find("/etc/passwd") != std::string::npos ||
                             line.find("\"out-") != std::string::npos;
        // The fixture creates secret.txt with a write-only open, which has to succeed and is left
        // out here. strace prints a failed call with = -1, so other lines naming an outside path
        // must contain that.
        if (outside && line.find("O_WRONLY") == std::string::npos) {
            EXPECT_NE(line.find("= -1"), std::string::npos) << line;
        }
    }
    EXPECT_GT(seen, 0);
}

TEST_F(PluginHostFunctions, TheStoreKeepsItsCap) {
    auto keeper = plugin({Permission::plugin_data});
    auto& store = *keeper->data;
    const std::string outside = ": access outside the store is not allowed";
    // Store paths are held to a stricter rule than project paths: ./a.txt and a/../b are refused
    // although they would stay inside, and so is a path with a drive letter and a backslash.
    const std::pair<std::string, std::string> refused[] = {
        {"./a.txt", "err ./a.txt" + outside}, {"a/../b", "err a/../b" + outside},
        {"../x", "err ../x" + outside},       {"/etc/x", "err /etc/x" + outside},
        {"C:\\x", "err C:\\x" + outside},     {"", "err empty path"},
    };
    for (const auto& [path, expected] : refused)
        EXPECT_EQ(call(keeper, kStore, "append", {text(path), text("x")}), expected) << path;

    // The append makes the logs folder on its way. Two lines of four bytes give the size of 8
    // checked below.
    EXPECT_EQ(call(keeper, kStore, "append", {text("logs/today.txt"), text("one\n")}), "ok");
    EXPECT_EQ(call(keeper, kStore, "append", {text("logs/today.txt"), text("two\n")}), "ok");
    EXPECT_EQ(call(keeper, kStore, "read", {text("logs/today.txt")}), "ok one\ntwo\n");
    EXPECT_TRUE(fs::is_directory(store.folder / "logs"));
    // Appending nothing still creates the file, which then shows in the listing and adds nothing
    // to the size.
    EXPECT_EQ(call(keeper, kStore, "append", {text("a"), text("")}), "ok");
    EXPECT_EQ(call(keeper, kStore, "list", {text("")}), "ok [a,logs/]");
    EXPECT_EQ(call(keeper, kStore, "list", {text("logs")}), "ok [today.txt]");
    EXPECT_EQ(call(keeper, kStore, "size"), "8");

    // Near the cap: a sparse file holds the bulk.
    {
        std::ofstream(store.folder / "bulk") << "";
        // truncate makes the file longer without writing its bytes, so the test does not fill the
        // disk. It works behind the store's back, and keeper's running count does not include it.
        ASSERT_EQ(::truncate((store.folder / "bulk").c_str(), kPluginDataCapBytes - 18), 0);
    }
    auto second = std::make_shared<PluginEntry>();
    second->id = keeper->id;
    second->manifest = keeper->manifest;
    second->permissions = keeper->permissions;
    // Opening the folder again counts what is on disk: 8 bytes of text and cap - 18 of bulk make
    // cap - 10. The entry is put in functions_ by hand because plugin() would have given it a new
    // folder.
    second->data = open_plugin_data_store(store.folder, kPluginDataCapBytes).value();
    functions_[second.get()] = host_.functions_for(second);
    // The reference store still names the store keeper had before this line, so it is used above
    // and not below.
    keeper->data = second->data;  // two handles of the one store share the count
    EXPECT_EQ(call(second, kStore, "size"), std::to_string(kPluginDataCapBytes - 10));
    // Ten bytes fill the store to exactly the cap, which is allowed; the single byte that follows
    // is refused, and the read shows that none of it was written.
    EXPECT_EQ(call(keeper, kStore, "append", {text("logs/today.txt"), text("0123456789")}), "ok");
    EXPECT_EQ(call(second, kStore, "size"), std::to_string(kPluginDataCapBytes));
    EXPECT_EQ(call(second, kStore, "append", {text("logs/today.txt"), text("!")}),
              "err the store is full (cap 200 MB): nothing was written");
    EXPECT_EQ(call(keeper, kStore, "read", {text("logs/today.txt")}), "ok one\ntwo\n0123456789");
    EXPECT_EQ(call(keeper, kStore, "size"), std::to_string(kPluginDataCapBytes));
    // Overwriting never meets the cap when it shrinks the file (a store write in replace mode).
    EXPECT_TRUE(store_write(*second->data, "logs/today.txt", "short", false));
    EXPECT_EQ(call(keeper, kStore, "size"), std::to_string(kPluginDataCapBytes - 13));
    EXPECT_EQ(call(keeper, kStore, "list", {text("logs")}), "ok [today.txt]");  // no temporary left

    EXPECT_EQ(call(keeper, kStore, "remove", {text(".")}), "err the root of the store cannot be removed");
    EXPECT_EQ(call(keeper, kStore, "remove", {text("")}), "err empty path");
    // With the bulk gone, the 5 bytes of "short" remain. Removing the logs folder takes its file
    // along and brings the count to 0, even though the empty file a is still there.
    EXPECT_EQ(call(keeper, kStore, "remove", {text("bulk")}), "ok");
    EXPECT_EQ(call(second, kStore, "size"), "5");
    EXPECT_EQ(call(keeper, kStore, "remove", {text("logs")}), "ok");
    EXPECT_EQ(call(keeper, kStore, "size"), "0");
    EXPECT_EQ(call(keeper, kStore, "list", {text("nope")}), "err nope: no such file");
}

TEST_F(PluginHostFunctions, AFailedStoreWriteLeavesNoHalfFile) {
    auto keeper = plugin({Permission::plugin_data});
    auto& store = *keeper->data;
    // Four bytes and eleven bytes make the 15 that the child expects as the count after its failed
    // writes.
    ASSERT_TRUE(store_write(store, "log.txt", "kept", true));
    ASSERT_TRUE(store_write(store, "pic.png", "old picture", false));
    // In a child whose files may not grow past 64 bytes, both writes fail part way.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // child. log.txt already holds 4 bytes, so at most 60 of the 1000 can be added before the
        // append fails and has to be undone.
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string big(1000, 'x');
        const bool appended = store_write(store, "log.txt", big, true).has_value();
        const bool replaced = store_write(store, "pic.png", big, false).has_value();
        // The count must go back as well as the files, or failed writes would use up the cap. The
        // child then leaves through _exit, which skips the fixture's clean-up, as the parent still
        // needs the folders.
        const bool counted = store.used_bytes == 15;
        ::_exit(!appended && !replaced && counted ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Memory is separate after the fork but the disk is shared, so the parent sees what the
    // child's writes left: the old texts, and in the listing below no temporary file.
    EXPECT_EQ(call(keeper, kStore, "read", {text("log.txt")}), "ok kept");
    EXPECT_EQ(call(keeper, kStore, "read", {text("pic.png")}), "ok old picture");
    EXPECT_EQ(call(keeper, kStore, "list", {text("")}), "ok [log.txt,pic.png]");
}

TEST_F(PluginHostFunctions, TheGrantedFolderIsAskedAtEachCall) {
    auto reader = plugin({Permission::folder_read});
    const auto list = [&](const char* path) {
        return call(reader, wasm::kObserveGrant, "list-granted", {text(path)});
    };
    const auto read = [&](const char* path) {
        return call(reader, wasm::kObserveGrant, "read-granted", {text(path)});
    };
    // The project root is left unset throughout this test, so a granted folder works without an
    // open project.
    EXPECT_EQ(list(""), "err no folder granted");
    EXPECT_EQ(read("a"), "err no folder granted");
    // The same plugin gets a new answer after each change of granted_, with no new registration. A
    // granted folder that is gone is reported with the system's own error text.
    granted_ = project_.path() / "gone";
    EXPECT_EQ(list("."), "err the granted folder is unavailable: No such file or directory");
    granted_ = project_.path();
    write(project_.path() / "Zeta.txt", "z");
    write(project_.path() / "alpha.txt", "a");
    // Names sort by byte value, which puts the capital Z before the small a; folders end in a
    // slash. An empty path lists the granted folder itself, but as a file to read it is refused.
    EXPECT_EQ(list(""), "ok [Zeta.txt,alpha.txt,src/]");
    EXPECT_EQ(list("src"), "ok [a.rs]");
    EXPECT_EQ(read(""), "err empty path");
    EXPECT_EQ(read("alpha.txt"), "ok a");
    EXPECT_EQ(read((project_.path() / "alpha.txt").c_str()), "ok a");
    // Reads in the granted folder use the same wording for a refusal as reads in the project,
    // although no project is open here.
    EXPECT_EQ(read("../outside"), "err ../outside: access outside the project root is not allowed");
}

TEST_F(PluginHostFunctions, LongTextsAreCut) {
    context_.window = "main";
    auto writer = plugin({Permission::editor_write});
    // Two-byte characters, so that a cut in the middle of one goes back to its start.
    std::string title = "a";
    while (title.size() < 300) title += "é";
    // The body is 20 KiB and is cut to 16 KiB; the text below is 2 MiB and is cut to 1 MiB. Both
    // are plain ASCII, so the cut falls exactly on the limit.
    const std::string body(20 * 1024, 'b');
    const std::string text(2 << 20, 't');
    EXPECT_EQ(call(writer, kHost, "show-notification", {Value::of_case(1), text_of(title), text_of(body)}),
              "done");
    EXPECT_EQ(call(writer, kHost, "insert-text", {text_of(text)}), "done");
    const auto seen = events();
    ASSERT_EQ(seen.size(), 2u);
    // Five characters are skipped because the recorded event starts with the window label main and
    // a space.
    const auto notification = nlohmann::json::parse(seen[0].substr(5));
    EXPECT_EQ(notification["level"], "warning");
    // The characters after the first letter start at odd offsets: 1, 3, and so on to 255. A cut at
    // 256 would split the one at 255, so 255 bytes are kept.
    EXPECT_EQ(notification["title"], title.substr(0, 255));
    EXPECT_EQ(notification["body"].get<std::string>().size(), 16'384u);
    EXPECT_EQ(nlohmann::json::parse(seen[1].substr(5))["text"].get<std::string>().size(), 1'048'576u);

    // Logging: warn and error reach the log, cut to 1 MiB; lower levels are dropped.
    EXPECT_EQ(call(writer, kHost, "log", {Value::of_case(2), text_of("quiet")}), "done");
    EXPECT_EQ(call(writer, kHost, "log", {Value::of_case(3), text_of("careful")}), "done");
    EXPECT_EQ(call(writer, kHost, "log", {Value::of_case(4), text_of(text)}), "done");
    ASSERT_EQ(seen_.log.size(), 2u);
    EXPECT_EQ(seen_.log[0], "plugin " + writer->id + ": careful");
    // The prefix with the plugin's id is not counted in the limit; the cut applies to the plugin's
    // text alone.
    EXPECT_EQ(seen_.log[1].size(), ("plugin " + writer->id + ": ").size() + 1'048'576u);
}

TEST_F(PluginHostFunctions, CommandsAndLanguages) {
    auto registrar = plugin({});
    const auto reg = [&](std::string id, std::string title, std::optional<std::string> category = {}) {
        return call(
            registrar, kHost, "register-command",
            {text_of(id), text_of(title), category ? Value::some(text_of(*category)) : Value::none()});
    };
    // The title is cut to 256 characters and not refused, and an empty category is stored as none.
    EXPECT_EQ(reg("build.all-1_x", std::string(300, 'T'), ""), "done");
    {
        // The lock is held just within this block, so that it is free again before the next
        // registration.
        std::lock_guard lock(registrar->registrations_mutex);
        ASSERT_EQ(registrar->live.commands.size(), 1u);
        EXPECT_EQ(registrar->live.commands[0].title, std::string(256, 'T'));
        EXPECT_FALSE(registrar->live.commands[0].category);
    }
    // Taking the mark also clears it. The second registration has the same cut title and no
    // category, so it changes nothing and the mark stays unset.
    EXPECT_TRUE(host_.take_contributions_changed(registrar->id));
    EXPECT_EQ(reg("build.all-1_x", std::string(300, 'T')), "done");
    EXPECT_FALSE(host_.take_contributions_changed(registrar->id));
    EXPECT_EQ(reg("Build", "B"),
              "fail invalid command id \"Build\": use a-z, 0-9, '.', '-', '_', starting with a letter or "
              "digit (max 64)");
    // 65 letters are one over the limit. Just the first 22 characters are compared, enough to tell
    // this message from the others.
    EXPECT_EQ(reg(std::string(65, 'a'), "B").substr(0, 22), "fail invalid command i");
    EXPECT_EQ(reg("blank", "   "), "fail command blank has an empty title");
    // The first command and these 255 make 256, which is the limit.
    for (int i = 1; i < 256; ++i) ASSERT_EQ(reg("c" + std::to_string(i), "C"), "done");
    EXPECT_EQ(reg("one-more", "C"), "fail too many commands (max 256)");
    // A known id is replaced even when the list is full, and keeps its place: build.all-1_x is at
    // 0 and c1 at 1, so c7 stays at index 7.
    EXPECT_EQ(reg("c7", "Renamed", "Tools"), "done");
    {
        std::lock_guard lock(registrar->registrations_mutex);
        EXPECT_EQ(registrar->live.commands.size(), 256u);
        EXPECT_EQ(registrar->live.commands[7].title, "Renamed");
    }

    EXPECT_EQ(call(registrar, kHost, "register-language",
                   {text_of("id = \"zed\"\nname = \"Zed\"\nextensions = [\"zd\"]\n")}),
              "ok");
    EXPECT_EQ(call(registrar, kHost, "register-language", {text_of("id = \"zed\"\nname = \"Zed 2\"\n")}),
              "ok");
    // A bad language text is an answer to the plugin, "err", where a bad command id makes the call
    // itself fail. The languages registered before are kept.
    EXPECT_EQ(
        call(registrar, kHost, "register-language", {text_of("id = \"\"\nname = \"X\"\n")}).substr(0, 4),
        "err ");
    std::lock_guard lock(registrar->registrations_mutex);
    ASSERT_EQ(registrar->live.languages.size(), 1u);
    EXPECT_EQ(registrar->live.languages[0].name, "Zed 2");
}

TEST_F(PluginHostFunctions, CapturesQuestionsStatusAndSettings) {
    const auto hub = host_.hub();
    hub->set_window_labels({"main", "second"});
    auto camera = plugin({Permission::window_capture, Permission::plugin_data});
    const auto capture = [&](std::uint32_t window) {
        return call(camera, wasm::kObserveCapture, "capture-window", {Value::number(window)});
    };
    // Windows are numbered from 1 in the order of the labels, so 1 is main and 0 names no window.
    // No capture service is set yet, which gives this answer.
    EXPECT_EQ(capture(1), "err window capture is not available here");
    // The throttle counts by plugin: camera has just made an attempt, and other can still make its
    // first one.
    auto other = plugin({Permission::window_capture, Permission::plugin_data});
    EXPECT_EQ(call(other, wasm::kObserveCapture, "capture-window", {Value::number(0)}), "err window closed");
    // A failed attempt counts for the throttle as well.
    EXPECT_EQ(call(other, wasm::kObserveCapture, "capture-window", {Value::number(1)}),
              "err capture throttled");

    hub->set_capture_service([](const std::string& label) -> Result<std::string> {
        if (label == "second")
            return std::unexpected(
                errors::shell_refused("window capture is not available on this platform yet"));
        return std::string("\x89PNG\r\n\x1a\n", 8);
    });
    // A hub with no waiting time lets captures follow one another without being throttled. It is a
    // hub of its own, so the labels and the capture service have to be set on it again.
    PluginHost quick(PluginHostSources{.hub = std::make_shared<ObserveHub>(std::chrono::milliseconds(0))});
    quick.hub()->set_window_labels({"main", "second"});
    quick.hub()->set_capture_service(hub->capture_service());
    // The functions are built for the same camera entry, so the pictures land in its store and can
    // be listed through the first host.
    auto functions = quick.functions_for(camera);
    const auto fast = [&](std::uint32_t window) {
        std::vector<Value> args{Value::number(window)};
        return render(*functions.find(wasm::kObserveCapture, "capture-window")->body(args));
    };
    // The failed capture of the second window uses up no number, so the next picture is 2.png. Two
    // pictures of 8 bytes give the 16 checked on disk and in the store's count.
    EXPECT_EQ(fast(1), "ok capturas/1.png");
    EXPECT_EQ(fast(2), "err window capture is not available on this platform yet");
    EXPECT_EQ(fast(1), "ok capturas/2.png");
    EXPECT_EQ(call(camera, kStore, "list", {text("capturas")}), "ok [1.png,2.png]");
    EXPECT_EQ(disk_usage(camera->data->folder / "capturas"), 16u);
    EXPECT_EQ(store_used_bytes(*camera->data), 16u);

    // Questions: the checks, the image from the store, one open question per plugin.
    auto asker = plugin({Permission::ask_user, Permission::plugin_data});
    ASSERT_TRUE(store_write(*asker->data, "pic.png", "PNG!", false));
    const auto ask = [&](std::string id, std::vector<std::string> options, std::optional<std::string> image) {
        Value::List list;
        for (auto& o : options) list.push_back(text_of(o));
        return call(asker, wasm::kObserveAsk, "ask",
                    {text_of(id), text_of("Which?"), Value::list(std::move(list)),
                     image ? Value::some(text_of(*image)) : Value::none()});
    };
    // These refused questions do not count as open: q1 is accepted further down, and just then
    // does q2 find a question pending.
    EXPECT_EQ(ask("q1", {"a"}, {}), "err a question has 2 to 4 options, not 1");
    EXPECT_EQ(ask("bad id!", {"a", "b"}, {}), "err the question id must match [A-Za-z0-9._:/-]{1,128}");
    EXPECT_EQ(ask("q1", {"a", "b"}, "../pic.png"),
              "err ../pic.png: access outside the project root is not allowed");
    // With a current window known, the question goes to that window and not to *. The events()
    // call that follows drops what was recorded before.
    hub->set_current_window_source([] { return std::optional<std::string>("second"); });
    events();
    EXPECT_EQ(ask("q1", {"a", "b"}, "pic.png"), "ok");
    EXPECT_EQ(ask("q2", {"a", "b"}, {}), "err question pending");
    // The image travels inside the event as base64 text of the four bytes in pic.png, so the page
    // needs no access to the store.
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "second {\"type\":\"pluginQuestion\",\"question\":{\"pluginId\":\"" + asker->id +
                            "\",\"question\":\"q1\",\"text\":\"Which?\",\"options\":[\"a\",\"b\"],\"image\":"
                            "\"UE5HIQ==\"}}"}));
    // A plugin can ask without a store, but not with an image, since images are read from there.
    auto storeless = plugin({Permission::ask_user});
    EXPECT_EQ(call(storeless, wasm::kObserveAsk, "ask",
                   {text_of("q"), text_of("Which?"), Value::list({text_of("a"), text_of("b")}),
                    Value::some(text_of("p.png"))}),
              "err an image must be a file of the plugin's store");

    // Status lines: 200 characters are kept, 201 refused.
    auto status = plugin({});
    std::string line;
    // The letter takes two bytes, so the accepted line is 400 bytes long: the limit counts
    // characters.
    for (int i = 0; i < 200; ++i) line += "ñ";
    EXPECT_EQ(call(status, wasm::kObserveSettings, "set-status", {text_of(line)}), "ok");
    EXPECT_EQ(call(status, wasm::kObserveSettings, "set-status", {text_of(line + "x")}),
              "err the status line is longer than 200 characters");
    // The refused line neither replaced the earlier one nor sent an event.
    EXPECT_EQ(hub->status_line(status->id), line);
    EXPECT_EQ(events().size(), 1u);

    // Values come back as text, true included. A null and an unknown key both print as ok, which
    // is none.
    const std::pair<const char*, std::string> settings[] = {
        {"name", "err Ada"}, {"on", "err true"}, {"null", "ok"}, {"missing", "ok"}};
    for (const auto& [key, expected] : settings)
        EXPECT_EQ(call(status, wasm::kObserveSettings, "get", {text_of(key)}), expected) << key;
}

// The failure's text, every failure a shell refusal; "a picture" for an answer.
std::string failure_of(const Result<std::string>& answer) {
    if (answer) return "a picture";
    EXPECT_EQ(answer.error().kind(), ErrorKind::shell_refused) << answer.error().message();
    return answer.error().message();
}

TEST(PluginWindowCaptureService, WaitsForTheShellsAnswer) {
    // The loopback shell (--serve) takes no pictures and says so at once.
    shell::http::LoopbackShell loopback;
    // The shell answers through a reply it is given; waiting_window_capture turns that into a
    // plain call that returns once the reply is used, is dropped, or takes too long.
    const auto served = waiting_window_capture([&](const std::string& label, CaptureReply reply) {
        loopback.capture_window(label, std::move(reply));
    });
    EXPECT_EQ(failure_of(served("main")), "window capture is not available on this platform yet");

    // A reply dropped unanswered is a window that went; one kept unanswered runs out the wait.
    const auto dropped = waiting_window_capture([](const std::string&, CaptureReply) {});
    EXPECT_EQ(failure_of(dropped("main")), "window closed");
    // Keeping the reply alive is what makes this the slow case: were it destroyed with the
    // lambda's argument, the answer would be "window closed". The vector is filled by reference,
    // so it must outlive silent.
    std::vector<CaptureReply> kept;
    const auto silent = waiting_window_capture(
        [&](const std::string&, CaptureReply reply) { kept.push_back(std::move(reply)); },
        std::chrono::milliseconds(50));
    EXPECT_EQ(failure_of(silent("main")), "the window did not answer the capture in time");
    // An answer from another thread arrives.
    const auto later = waiting_window_capture([](const std::string& label, CaptureReply reply) {
        // The label is copied and the reply moved into the thread, because the detached thread can
        // outlast the call that gave them. The caller waits on the reply and not on the thread.
        std::thread([label, reply = std::move(reply)] {
            reply(std::string("picture of ") + label);
        }).detach();
    });
    EXPECT_EQ(later("main").value_or(""), "picture of main");
}

}  // namespace tarnwick::plugins::host_tests
