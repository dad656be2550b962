// The plugin manager on real folders and real ZIP archives made here: installs from a folder, its
// plugin.toml or an archive, the archives refused, approvals bound to the files, the state file
// under kill -9, reinstalls that keep a plugin's data, the listing and its records, settings.
#include "plugins/manager.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/digest.h"
#include "plugins/archive.h"
#include "plugins/install.h"
#include "plugins/manager_commands.h"
#include "support/kept_reply.h"
#include "support/temp_home.h"

// Drives a PluginManager over a temporary home. Tests write plugin sources below root()/sources,
// install them or copy them by hand into plugins(), then compare the replies, the files on disk
// and state.json. The fixture's manager reports through two callbacks that append to events_ and
// log_ under mutex_, and tests read them back with events() and log(). Calling make_manager()
// again stands for a restart, since the new manager has just the files to go on. The kill test
// starts this same binary as a child, which the static initialiser below turns into an endless
// saver before main is reached.
extern char** environ;

namespace tarnwick::plugins {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Both the switch and the argument of the child mode: if it is set, its value is the path of the
// state file to save.
constexpr const char* kSaveLoopVar = "TARNWICK_TEST_PLUGIN_STATE_LOOP";

// A child of this program that saves the state file over and over until it is killed.
[[maybe_unused]] const bool kSaveLoop = [] {
    // Evaluated while statics are initialised, so the child never gets as far as gtest. In an
    // ordinary run the variable is unset and the initialiser just yields false.
    const char* file = std::getenv(kSaveLoopVar);
    if (!file) return false;
    PersistedState state;
    // There is no way out but a signal. The growing round lets the parent see from the file that
    // saves are happening.
    for (std::uint64_t round = 0;; ++round) {
        state.settings["counter"]["round"] = round;
        // The same value in each save, so the parent can check the content of whichever save it
        // finds after the kill.
        state.disabled = {"kept-off"};
        save_plugins_state_file(file, state, [](std::string_view) {});
    }
}();

fs::path plugins_folder_of(const PluginManager& manager) { return manager.plugins_folder(); }

// The text in extra comes after the four top-level keys. TOML gives every key after a table header
// to that table, so extra must put top-level keys such as permissions or wasm before any [[...]]
// section. The id and name are pasted in unescaped, so a quote in them would break the manifest.
std::string manifest_text(const std::string& id, const std::string& name, const std::string& extra = "") {
    return "id = \"" + id + "\"\nname = \"" + name + "\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\n" +
           extra;
}

// Opens a table, so it has to come last in a manifest: a top-level key written after it would
// become a key of the theme.
const std::string kTheme = "[[contributes.themes]]\npath = \"themes/dark.json\"\n";

// The files below a folder, relative, sorted.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), folder).generic_string());
    // Directory iteration has no fixed order; without the sort, comparisons with a literal list
    // would depend on the file system.
    std::sort(out.begin(), out.end());
    return out;
}

// Runs a command through the shell with each argument in single quotes, so an argument must not
// hold a single quote itself. A failed ASSERT here leaves just this function: the calling test is
// marked failed but carries on.
void run_ok(const std::vector<std::string>& argv, const fs::path& cwd) {
    // Joined with && so that a folder that cannot be entered fails the whole line instead of
    // running the command somewhere else.
    std::string line = "cd '" + cwd.string() + "' &&";
    for (const auto& arg : argv) line += " '" + arg + "'";
    ASSERT_EQ(std::system((line + " >/dev/null").c_str()), 0) << line;
}

// A ZIP written by python's zipfile from a list of (name, text) entries.
void python_zip(const fs::path& archive, const std::string& entries_code) {
    // The script lies beside the archive under its full name, for example evil.zip.py for
    // evil.zip, so several archives in one folder do not share a script.
    const fs::path script = archive.parent_path() / (archive.filename().string() + ".py");
    // Entry names are taken as given, which makes names like ../evil.txt possible without such a
    // file on disk. Mode 'w' replaces an archive that is already there. The entries code must end
    // in a newline, because z.close() is appended straight after it.
    write_file(script, "import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n" +
                           entries_code + "z.close()\n");
    run_ok({"python3", script.string(), archive.string()}, archive.parent_path());
}

// Shared ground of the manager tests: a home with its own runtime folder, a manager with recording
// callbacks, and helpers that build plugin sources and read statuses.
class PluginManagerSuite : public testing::TempHome {
protected:
    // The variable is set in the initialiser list, so it is in force before the body creates the
    // first manager.
    PluginManagerSuite() : runtime_env_("XDG_RUNTIME_DIR", (root() / "run").string()) {
        fs::create_directories(root() / "run");
        make_manager();
    }

    // Also called by tests to imitate a restart. The new manager is built completely before the
    // assignment destroys the old one, so for a moment both exist over the same folder. Its
    // constructor already reads state.json, and the events and log lines collected so far are
    // kept.
    void make_manager() {
        manager_ = std::make_unique<PluginManager>(PluginRuntimeOptions{
            .plugins_folder = plugins(),
            .component_cache = root() / "cache",
            .ui =
                [this](const std::optional<std::string>& window, const PluginUiEventJson& event) {
                    // The lock lets the callback run on another thread while a test reads the
                    // list.
                    std::lock_guard lock(mutex_);
                    // Flattens an event to one line for comparison: the window or * when none is
                    // named, a space, then the JSON, or the error's message if the event could not
                    // be made. A broadcast theme reset reads *
                    // {"type":"themeChanged","theme":null}.
                    events_.push_back(window.value_or("*") + " " +
                                      (event ? event->dump() : event.error().message()));
                },
            .log =
                [this](std::string_view line) {
                    std::lock_guard lock(mutex_);
                    log_.emplace_back(line);
                },
        });
    }

    fs::path plugins() const { return data_dir() / "plugins"; }
    fs::path source(const std::string& name) const { return root() / "sources" / name; }

    // A static plugin's source: its manifest, the theme file it names, and files that are not its own.
    fs::path plugin_source(const std::string& id, const std::string& extra = "") {
        const fs::path folder = source(id);
        // extra goes before kTheme so that callers can pass top-level keys.
        write_file(folder / "plugin.toml", manifest_text(id, "Plugin " + id, extra + kTheme));
        write_file(folder / "themes/dark.json",
                   R"({"id": "dark", "name": "Dark", "kind": "dark", "tokens": {}})");
        // The two files at the root are kept by an install although the manifest does not name
        // them. The four written around src and data below split the other way: nothing there is
        // named, so a nested LICENSE is dropped just like main.rs and leftover.txt.
        write_file(folder / "LICENSE", "licence");
        write_file(folder / "NOTICE.txt", "notice");
        write_file(folder / "src/main.rs", "fn main() {}");
        write_file(folder / "src/LICENSE", "nested");
        write_file(folder / "data/leftover.txt", "not referenced");
        return folder;
    }

    // Drains the list: the caller gets what was recorded and the next call starts from empty. A
    // test that wants the events of one step calls this once before it and once after.
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }
    // Unlike events(), returns a copy and keeps the lines, so back() is the newest line since the
    // fixture was built, whichever manager wrote it.
    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

    // Gives the word missing for an unknown id instead of failing, so a comparison shows it as an
    // ordinary mismatch. It uses manager_, which must not have been moved away.
    std::string status(const std::string& id) {
        auto entry = get_plugin(*manager_, id);
        if (!entry) return "missing";
        return plugin_info(*manager_, **entry)["status"].get<std::string>();
    }

    // No folder an archive was unpacked into is left behind.
    std::vector<std::string> temp_folders() const {
        // Lists everything directly below the runtime folder, files as well as folders, so an
        // entry that escaped by one level would show up too.
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(root() / "run"))
            out.push_back(entry.path().filename().string());
        return out;
    }

    // Members are destroyed in reverse order, so the environment is restored after the manager is
    // gone.
    testing::ScopedEnv runtime_env_;
    std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::string> log_;
    // Declared last and so destroyed first: the callbacks hold this and use mutex_, events_ and
    // log_, which must still be alive while the manager shuts down.
    std::unique_ptr<PluginManager> manager_;
};

TEST(PluginStateFile, Reading) {
    struct Case {
        std::string text;
        std::string outcome;
    };
    // Turns a parse into one line: disabled with its ids, then the theme as plugin/theme and its
    // frame, or - when no frame is set. {"disabled":["b","a","b"]} becomes disabled a b, because
    // the ids are held in a sorted set.
    auto outcome = [](std::string_view text) -> std::string {
        auto state = read_persisted_state(text);
        if (!state) return "error: " + state.error().message();
        std::string out = "disabled";
        for (const auto& id : state->disabled) out += " " + id;
        if (state->theme)
            out += "; theme " + state->theme->plugin + "/" + state->theme->theme + " " +
                   state->theme->frame.value_or("-");
        return out;
    };
    // The table fixes the reader's rules. An unknown key such as version is ignored, and null for
    // theme or frame equals leaving it out. A repeated field is an error even if one of the two is
    // null. Records may also be arrays read by position: [["x"],["p","t","#000"]] gives disabled x
    // and then the theme. Such an array must be complete, so ["p"] is refused for a theme of three
    // elements.
    for (const auto& [text, expected] : std::initializer_list<Case>{
             {"{}", "disabled"},
             {R"({"disabled":["b","a","b"],"version":3})", "disabled a b"},
             {R"({"theme":{"plugin":"p","theme":"t"}})", "disabled; theme p/t -"},
             {R"({"theme":{"plugin":"p","theme":"t","frame":null}})", "disabled; theme p/t -"},
             {R"({"theme":null,"disabled":[]})", "disabled"},
             {R"({"theme":{"plugin":"p","theme":"t"},"theme":null})", "error: duplicate field `theme`"},
             {R"({"disabled":[],"disabled":[]})", "error: duplicate field `disabled`"},
             {R"({"theme":{"frame":"#fff"}})", "error: missing field `plugin`"},
             {R"({"theme":{"plugin":"p","plugin":"q","theme":"t"}})", "error: duplicate field `plugin`"},
             {R"([["x"],["p","t","#000"]])", "disabled x; theme p/t #000"},
             {R"({"theme":["p"]})", "error: invalid length 1, expected struct ThemeRef with 3 elements"},
         })
        EXPECT_EQ(outcome(text), expected) << text;
    // Read by position, the 1 stands where the list of disabled ids belongs. The failure carries a
    // kind that callers can test without looking at the message.
    EXPECT_EQ(app_error_kind(read_persisted_state("[1]").error()), "recordUnreadable");

    PersistedState state;
    // An empty state still writes disabled and theme, while approvals and settings are left out
    // until there are some.
    EXPECT_EQ(persisted_state_text(state), "{\n  \"disabled\": [],\n  \"theme\": null\n}");
    state.theme = ThemeRef{"p", "t", std::nullopt};
    state.approved["p"] = PluginApproval{.code = true,
                                         .permissions = {Permission::project_read},
                                         .manifest_sha256 = "m",
                                         .component_sha256 = "c"};
    // Reading back what was written must lose nothing; comparing the text as well covers the
    // fields that are not compared one by one.
    const auto again = read_persisted_state(persisted_state_text(state));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->approved.at("p"), state.approved.at("p"));
    EXPECT_EQ(persisted_state_text(*again), persisted_state_text(state));
    // An unset frame is left out of the file, not written as null.
    EXPECT_EQ(persisted_state_text(state).find("frame"), std::string::npos);
}

TEST_F(PluginManagerSuite, DamagedStateIsSetAsideAndNamed) {
    // The disabled list is well formed; the repeated theme alone makes the whole file unreadable.
    write_file(plugins() / "state.json", R"({"disabled":["a"],"theme":null,"theme":null})");
    // The fixture's first manager was built before the file was written, so a second one is needed
    // to read it.
    make_manager();
    // Nothing is salvaged from a damaged file: a is not disabled, although its entry could have
    // been read.
    EXPECT_TRUE(manager_->state().disabled.empty());
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(plugins()))
        if (entry.path().filename().string().starts_with("state.json.broken-"))
            aside.push_back(entry.path().filename().string());
    // The end of the name is not fixed, hence the search by prefix above. The count also shows
    // that one bad file gives one copy.
    ASSERT_EQ(aside.size(), 1u);
    // The copy holds the damaged text byte for byte, so it can still be repaired by hand.
    EXPECT_EQ(read_file(plugins() / aside[0]), R"({"disabled":["a"],"theme":null,"theme":null})");
    ASSERT_FALSE(log().empty());
    // One log line carries both the reason and the new file name.
    EXPECT_NE(log().back().find("duplicate field `theme`"), std::string::npos) << log().back();
    EXPECT_NE(log().back().find("set aside as " + aside[0]), std::string::npos) << log().back();
}

TEST_F(PluginManagerSuite, StateSurvivesKillDuringSaves) {
    const fs::path file = plugins() / "state.json";
    for (int round = 0; round < 5; ++round) {
        // The binary that is running now, whatever path or working folder it was started from.
        std::string program = fs::read_symlink("/proc/self/exe").string();
        // Excludes every test. If the child ever got past its save loop it would run nothing,
        // instead of running this test and spawning further children.
        std::string filter = "--gtest_filter=-*";
        char* argv[] = {program.data(), filter.data(), nullptr};
        std::vector<std::string> env;
        // The child gets a copy of the whole environment with one entry added, and this process's
        // own environment stays unchanged.
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back(std::string(kSaveLoopVar) + "=" + file.string());
        std::vector<char*> envp;
        // The pointers are taken once env is complete, because a push_back may move the strings
        // and leave earlier pointers dangling.
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        // Guards the kill below: with a pid of -1 the signal would go to every process this user
        // may signal.
        ASSERT_GT(pid, 1);
        // Killed while it rewrites the file, after it has done so a few times at least.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::uint64_t seen = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // Reads while the child is writing. A read that does not parse is skipped here; the
            // strict check comes after the kill.
            auto state = read_persisted_state(read_file(file));
            if (state && state->settings.contains("counter"))
                seen = state->settings["counter"]["round"].get<std::uint64_t>();
            if (seen > 20u * (round + 1)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // SIGKILL cannot be caught, so the child has no chance to finish a write or tidy up.
        kill(pid, SIGKILL);
        int status = 0;
        // Reaping the child makes sure that it has stopped writing before the file is judged, and
        // that a failed assertion below leaves no process behind.
        waitpid(pid, &status, 0);
        ASSERT_GT(seen, 20u * (round + 1)) << "the child did not save";
        // At whatever point of a save the kill fell, the file must hold one complete state,
        // neither empty nor cut short.
        auto state = read_persisted_state(read_file(file));
        ASSERT_TRUE(state) << state.error().message();
        EXPECT_EQ(state->disabled, (std::set<std::string, std::less<>>{"kept-off"}));
    }
    // A new manager must also start normally from what five killed savers left in the folder.
    make_manager();
    EXPECT_TRUE(manager_->is_disabled("kept-off"));
}

TEST_F(PluginManagerSuite, InstallFromEachKindOfSource) {
    // A folder, its plugin.toml, a ZIP with one top folder (and the clutter of a packer beside it),
    // a ZIP with the plugin at its root, and an upper-case extension.
    const auto folder_source = plugin_source("from-folder");
    const auto manifest_source = plugin_source("from-manifest") / "plugin.toml";
    const auto zipped = plugin_source("zipped");
    // Both extras lie beside the plugin at the top of the archive. Finding the plugin in its only
    // folder therefore depends on __MACOSX and .git not being counted.
    fs::create_directories(source("__MACOSX"));
    write_file(source(".git/config"), "x");
    run_ok({"zip", "-qr", (root() / "top.zip").string(), "zipped", "__MACOSX", ".git"}, root() / "sources");
    const auto rooted = plugin_source("rooted");
    // Packing . from inside the source puts plugin.toml at the root of the archive, with no top
    // folder.
    run_ok({"zip", "-qr", (root() / "ROOTED.ZIP").string(), "."}, rooted);
    const std::pair<fs::path, std::string> cases[] = {{folder_source, "from-folder"},
                                                      {manifest_source, "from-manifest"},
                                                      {root() / "top.zip", "zipped"},
                                                      {root() / "ROOTED.ZIP", "rooted"}};
    // Every source must end in the same four files. The target folder takes the manifest's id, not
    // the file's name: ROOTED.ZIP lands in rooted.
    for (const auto& [path, id] : cases) {
        auto installed = install_plugin_from_path(*manager_, path);
        ASSERT_TRUE(installed) << path << ": " << installed.error().message;
        EXPECT_EQ((*installed)["id"], id);
        // Without code and without permissions there is nothing to start and nothing to approve,
        // so the plugin is static at once.
        EXPECT_EQ((*installed)["status"], "static");
        EXPECT_EQ((*installed)["path"], (plugins() / id).string());
        EXPECT_EQ(files_below(plugins() / id),
                  (std::vector<std::string>{"LICENSE", "NOTICE.txt", "plugin.toml", "themes/dark.json"}))
            << id;
    }
    EXPECT_TRUE(temp_folders().empty());
    // The new copy is prepared under this name inside the plugins folder, and must be gone once
    // the install is done.
    EXPECT_FALSE(fs::exists(plugins() / ".install-zipped"));

    // A manifest named in another case is no manifest: the path is taken for a folder.
    write_file(source("case/Plugin.toml"), manifest_text("case", "Case"));
    auto refused = install_plugin_from_path(*manager_, source("case/Plugin.toml"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, PluginErrorKind::plugin_invalid);

    // A file the manifest names that was not built: nothing reaches the plugins folder.
    write_file(source("unbuilt/plugin.toml"),
               manifest_text("unbuilt", "Unbuilt", "wasm = \"bin/plugin.wasm\"\n"));
    // The manifest itself is valid; the install fails because a file it refers to does not exist.
    auto unbuilt = install_plugin_from_path(*manager_, source("unbuilt"));
    ASSERT_FALSE(unbuilt);
    EXPECT_EQ(unbuilt.error().message,
              "bin/plugin.wasm is missing (referenced by plugin.toml); build the plugin first");
    EXPECT_FALSE(fs::exists(plugins() / "unbuilt"));
}

TEST_F(PluginManagerSuite, ArchivesRefused) {
    const fs::path sources = root() / "sources";
    fs::create_directories(sources);
    // A valid plugin in the folder p. Archives that start with it are refused for their other
    // entry, not for lacking a manifest.
    const std::string plugin = "z.writestr('p/plugin.toml', '''" + manifest_text("p", "P") + "''')\n";
    // The bad entry stands between two good ones, so the refusal must also clear away what was
    // unpacked before it.
    python_zip(sources / "evil.zip",
               plugin + "z.writestr('../evil.txt', 'x')\nz.writestr('p/later.txt', 'y')\n");
    python_zip(sources / "drive.zip", "z.writestr('C:/x', 'x')\n");
    // One entry above the allowed 10000.
    python_zip(sources / "many.zip", "for i in range(10001): z.writestr('p/f%d' % i, '')\n");
    // Each entry is acceptable, but with two top folders there is no only folder in which to look
    // for the plugin.
    python_zip(sources / "two.zip", plugin + "z.writestr('q/plugin.toml', '')\n");
    // Four MiB of zeros shrink to a few KiB in the archive, so a check of the archive's own size
    // would let it pass; the unpacked size has to be counted.
    python_zip(sources / "bomb.zip", plugin + "z.writestr('p/zeros', b'\\0' * (4 << 20))\n");
    write_file(sources / "link/p/plugin.toml", manifest_text("p", "P"));
    // The link points to a file inside its own folder, which shows that links are refused as such
    // and not for where they lead.
    fs::create_symlink("plugin.toml", sources / "link/p/alias");
    // With -y zip stores the link itself; without it the archive would hold a plain copy of
    // plugin.toml.
    run_ok({"zip", "-qry", (sources / "link.zip").string(), "p"}, sources / "link");
    write_file(sources / "damaged.zip", "PK\x05\x06 not really");

    // Lowers the limit to 1048576 bytes, the number quoted in the message for bomb.zip. It must be
    // set before the installs below.
    manager_->set_install_limit(1 << 20);
    const std::pair<std::string, std::string> cases[] = {
        {"evil.zip", "unsafe path ../evil.txt"}, {"drive.zip", "unsafe path C:/x"},
        {"many.zip", "more than 10000 entries"}, {"bomb.zip", "it unpacks to more than 1048576 bytes"},
        {"link.zip", "symbolic link p/alias"},
    };
    for (const auto& [name, detail] : cases) {
        auto refused = install_plugin_from_path(*manager_, sources / name);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().kind, PluginErrorKind::plugin_invalid) << name;
        EXPECT_EQ(refused.error().message,
                  (sources / name).string() + " is not a valid plugin archive: " + detail);
    }
    // This one unpacks without trouble and fails in the later search for a plugin, hence the
    // different message.
    auto two = install_plugin_from_path(*manager_, sources / "two.zip");
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().message,
              (sources / "two.zip").string() +
                  " is not an Valdrune plugin: no plugin.toml at its root or in its only folder");
    // Just the start of the message is compared, so the reason given for a damaged archive is free
    // to change.
    auto damaged = install_plugin_from_path(*manager_, sources / "damaged.zip");
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().message.starts_with((sources / "damaged.zip").string() +
                                                    " is not a valid plugin archive: "))
        << damaged.error().message;
    // Covers all the refusals above, including those that came after some entries had been
    // unpacked.
    EXPECT_TRUE(temp_folders().empty());
    EXPECT_FALSE(fs::exists(root() / "evil.txt"));
    EXPECT_TRUE(manager_->runtime().plugins().empty());

    // Files totalling exactly the limit unpack.
    python_zip(sources / "exact.zip",
               "z.writestr('plugin.toml', '''" + manifest_text("exact", "Exact") + "''')\n");
    // The manifest is 67 bytes, so the padding below is 1048576 - 67 = 1048509 bytes.
    const auto manifest_bytes = manifest_text("exact", "Exact").size();
    // Replaces the first exact.zip. Manifest and padding add up to exactly the limit, and one byte
    // more would be too much.
    python_zip(sources / "exact.zip", "z.writestr('plugin.toml', '''" + manifest_text("exact", "Exact") +
                                          "''')\nz.writestr('pad', b'\\0' * " +
                                          std::to_string((1 << 20) - manifest_bytes) + ")\n");
    auto exact = install_plugin_from_path(*manager_, sources / "exact.zip");
    EXPECT_TRUE(exact) << exact.error().message;
}

TEST_F(PluginManagerSuite, ApprovalIsBoundToTheFiles) {
    // Copied in by hand, with a permission and with code: listed as waiting, nothing approved.
    write_file(plugins() / "reader/plugin.toml",
               manifest_text("reader", "Reader", "permissions = [\"project-read\"]\n"));
    // The hash of the file matters here, not its content, so any bytes will do for the component.
    write_file(plugins() / "coded/plugin.toml",
               manifest_text("coded", "Coded", "wasm = \"bin/plugin.wasm\"\n"));
    write_file(plugins() / "coded/bin/plugin.wasm", "component bytes");
    write_file(plugins() / "plain/plugin.toml", manifest_text("plain", "Plain"));
    // A rescan picks up folders that were copied in by hand, but finding a plugin is not consent
    // to what it asks for.
    rescan_plugins(*manager_);
    EXPECT_EQ(status("reader"), "needsApproval");
    EXPECT_EQ(status("coded"), "needsApproval");
    EXPECT_EQ(status("plain"), "static");
    EXPECT_TRUE(manager_->state().approved.empty());
    // Checked in the file as well as in memory, because a restart reads its approvals from there.
    EXPECT_EQ(read_file(plugins() / "state.json").find("approved"), std::string::npos);
    {
        // The braces end the lock and the handle on the plugin before make_manager() replaces the
        // manager they came from. A waiting plugin must have no instance, so none of its code has
        // been started.
        auto coded = get_plugin(*manager_, "coded").value();
        std::lock_guard lock(coded->instance_mutex);
        EXPECT_FALSE(coded->instance);
    }
    // A start-up load does not approve either.
    make_manager();
    // The manager is new and the files are unchanged: loading at start-up must leave the plugin
    // waiting just as the rescan did.
    load_plugins_at_start(*manager_);
    EXPECT_EQ(status("reader"), "needsApproval");

    // Approving is installing the folder in place with the user's approval.
    auto approved = install_plugin_from_path(*manager_, plugins() / "reader");
    ASSERT_TRUE(approved) << approved.error().message;
    EXPECT_EQ((*approved)["status"], "static");
    const auto approval = manager_->approval_for("reader");
    ASSERT_TRUE(approval);
    // The approval records exactly the permissions in the manifest at that moment; code stays
    // false because no wasm file is named.
    EXPECT_EQ(approval->permissions, std::vector<Permission>{Permission::project_read});
    EXPECT_FALSE(approval->code);

    // A manifest that gained a permission asks again; so does a swapped component.
    write_file(plugins() / "reader/plugin.toml",
               manifest_text("reader", "Reader", "permissions = [\"project-read\", \"editor-write\"]\n"));
    // The approval covers project-read and the manifest now asks for editor-write too, so the old
    // approval no longer suffices.
    auto reloaded = reload_plugin(*manager_, "reader");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ((*reloaded)["status"], "needsApproval");
    ASSERT_TRUE(install_plugin_from_path(*manager_, plugins() / "coded"));
    // The approval holds the SHA-256 of the component's bytes, which is what ties it to this one
    // file.
    EXPECT_EQ(manager_->approval_for("coded")->component_sha256, app::sha256_hex("component bytes"));
    // Path and manifest stay the same and just the bytes change. Their hash no longer matches the
    // approval, so the plugin waits again.
    write_file(plugins() / "coded/bin/plugin.wasm", "other bytes");
    rescan_plugins(*manager_);
    EXPECT_EQ(status("coded"), "needsApproval");
    // The record kept in the file is the approval that was given, not widened.
    EXPECT_EQ(manager_->approval_for("reader")->permissions,
              std::vector<Permission>{Permission::project_read});
}

TEST_F(PluginManagerSuite, ReinstallKeepsTheData) {
    // Both paths lie below data/, the folder in which a plugin also keeps its own files. Naming
    // them in the manifest makes them part of what is shipped, so a reinstall has to merge two
    // sets of files.
    const std::string themes =
        "[[contributes.themes]]\npath = \"data/notes.txt\"\n[[contributes.themes]]\npath = "
        "\"data/extra.json\"\n";
    write_file(source("keeper/plugin.toml"), manifest_text("keeper", "Keeper", themes));
    write_file(source("keeper/data/notes.txt"), "shipped");
    write_file(source("keeper/data/extra.json"), "{}");
    ASSERT_TRUE(install_plugin_from_path(*manager_, source("keeper")));
    // Sets up the three cases of the merge: a shipped file the user changed, a file that was never
    // shipped, and a shipped file that has been removed.
    write_file(plugins() / "keeper/data/notes.txt", "the user's notes");
    write_file(plugins() / "keeper/data/store/kv", "stored");
    fs::remove(plugins() / "keeper/data/extra.json");
    auto again = install_plugin_from_path(*manager_, source("keeper"));
    ASSERT_TRUE(again) << again.error().message;
    // The existing file wins over the shipped one, unknown files stay, and a shipped file is put
    // in place just where none exists. So the notes keep the user's text and extra.json returns as
    // {}.
    EXPECT_EQ(read_file(plugins() / "keeper/data/notes.txt"), "the user's notes");
    EXPECT_EQ(read_file(plugins() / "keeper/data/store/kv"), "stored");
    EXPECT_EQ(read_file(plugins() / "keeper/data/extra.json"), "{}");
    // Working names used during the replacement; none may remain after a success.
    EXPECT_FALSE(fs::exists(plugins() / "keeper/data/.shipped-data"));
    EXPECT_FALSE(fs::exists(plugins() / ".previous-keeper"));
    EXPECT_FALSE(fs::exists(plugins() / ".install-keeper"));

    // The last move fails: the old copy is back whole, its data with it, and nothing is left over.
    const auto manifest = check_plugin_folder(source("keeper")).value();
    // Taken after the successful reinstall, so it includes the user's data as well as the shipped
    // files.
    const auto before = files_below(plugins() / "keeper");
    auto failed = replace_installed_folder(
        source("keeper"), manifest, plugins() / "keeper", [&](const fs::path& from, const fs::path& to) {
            // Refuses any move onto the installed folder and lets the others through. It would
            // refuse the move back as well if that came through this callback, so the restore must
            // not depend on it.
            if (to == plugins() / "keeper")
                return Expected<void, std::error_code>(
                    std::unexpected(std::make_error_code(std::errc::io_error)));
            return plain_rename(from, to);
        });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, PluginErrorKind::editor_io);
    // The error names the installed folder, the target of the move that failed, and not the
    // source.
    EXPECT_EQ(failed.error().path, (plugins() / "keeper").string());
    // The list includes data/store/kv, so this also shows that data already set aside for the new
    // copy was returned.
    EXPECT_EQ(files_below(plugins() / "keeper"), before);
    EXPECT_EQ(read_file(plugins() / "keeper/data/notes.txt"), "the user's notes");
    EXPECT_FALSE(fs::exists(plugins() / ".previous-keeper"));
    EXPECT_FALSE(fs::exists(plugins() / ".install-keeper"));
}

TEST_F(PluginManagerSuite, UninstallForgetsAndClearsTheTheme) {
    ASSERT_TRUE(install_plugin_from_path(*manager_, plugin_source("painter")));
    ASSERT_TRUE(install_plugin_from_path(*manager_, plugin_source("other")));
    // Sets the theme straight in the state, without going through a command, so that the uninstall
    // has something to clear.
    manager_->change_state([](PersistedState& state) {
        state.theme = ThemeRef{"painter", "dark", "#112233"};
    });
    ASSERT_TRUE(set_plugin_enabled(*manager_, "other", false));
    EXPECT_EQ(status("other"), "disabled");
    EXPECT_EQ(theme_frame_colour(*manager_), "#112233");
    // Throws away the events of the two installs and the disabling, so that the next call shows
    // those of the uninstall alone.
    events();
    ASSERT_TRUE(uninstall_plugin(*manager_, "painter"));
    // The order is part of the check: commands first, then the theme. The null theme tells the
    // windows to drop the one that came from the removed plugin.
    EXPECT_EQ(events(), (std::vector<std::string>{"* {\"type\":\"commandsChanged\"}",
                                                  "* {\"type\":\"themeChanged\",\"theme\":null}"}));
    EXPECT_FALSE(fs::exists(plugins() / "painter"));
    // Read from disk, since a change made in memory alone would bring the theme and approval back
    // at the next start.
    const auto state = read_persisted_state(read_file(plugins() / "state.json")).value();
    EXPECT_FALSE(state.theme);
    EXPECT_FALSE(state.approved.contains("painter"));
    // Forgetting one plugin must not touch what is recorded for another.
    EXPECT_EQ(state.disabled, (std::set<std::string, std::less<>>{"other"}));
    // Uninstalling twice is an error, not a silent success.
    auto gone = uninstall_plugin(*manager_, "painter");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "no plugin painter");
    // A disabled plugin stays so across a rescan, and comes back when enabled.
    rescan_plugins(*manager_);
    // The choice is held in the state, so finding the folder again does not switch the plugin back
    // on.
    EXPECT_EQ(status("other"), "disabled");
    ASSERT_TRUE(set_plugin_enabled(*manager_, "other", true));
    EXPECT_EQ(status("other"), "static");
}

TEST_F(PluginManagerSuite, ListingAndRecords) {
    for (const auto& [id, name] : std::initializer_list<std::pair<std::string, std::string>>{
             {"b-1", "beta"}, {"a-2", "alpha"}, {"a-1", "Alpha"}, {"u-1", "Über"}}) {
        write_file(plugins() / id / "plugin.toml", manifest_text(id, name));
    }
    // Each status the page reads, byte for byte.
    write_file(plugins() / "off/plugin.toml", manifest_text("off", "zz off"));
    // A key without a value is not valid TOML. The plugin is still listed, as failed, instead of
    // vanishing from the page.
    write_file(plugins() / "broken/plugin.toml", "id = ");
    write_file(plugins() / "asks/plugin.toml",
               manifest_text("asks", "zz asks", "permissions = [\"project-read\"]\n"));
    // Written before the load, so the plugin is disabled from its first appearance.
    manager_->change_state([](PersistedState& state) { state.disabled.insert("off"); });
    load_plugins_at_start(*manager_);
    const auto listing = list_plugins(*manager_);
    std::vector<std::string> names;
    for (const auto& info : listing["plugins"]) names.push_back(info["name"]);
    // The broken plugin has no readable name and is listed under its folder's. Über comes after zz
    // off, since its first UTF-8 byte is greater than any ASCII letter, so it is not sorted next
    // to U.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Alpha", "alpha", "beta", "broken", "zz asks", "zz off", "Über"}));
    EXPECT_TRUE(listing["activeTheme"].is_null());

    auto record = [&](const std::string& id) {
        // Compared as dumped text, so the order of the keys and the spelling of empty values
        // count, not just the values.
        return plugin_info(*manager_, *get_plugin(*manager_, id).value()).dump();
    };
    // enabled, error and permissions are pasted in as raw JSON, so callers pass null or [] as
    // text; the other arguments are put between quotes here.
    auto expected = [&](const std::string& id, const std::string& name, const std::string& enabled,
                        const std::string& status, const std::string& error, const std::string& permissions) {
        return R"({"id":")" + id + R"(","name":")" + name +
               R"(","version":"1.0.0","description":"","authors":[],"homepage":null,"changeNotes":null,"source":"installed","path":")" +
               (plugins() / id).string() + R"(","enabled":)" + enabled + R"(,"status":")" + status +
               R"(","error":)" + error + R"(,"hasCode":false,"permissions":)" + permissions +
               R"(,"commands":[],"languages":[],"themes":[]})";
    };
    EXPECT_EQ(record("a-1"), expected("a-1", "Alpha", "true", "static", "null", "[]"));
    // enabled reflects the user's switch and status the result: off is false and disabled, while
    // asks stays true although it waits for approval.
    EXPECT_EQ(record("off"), expected("off", "zz off", "false", "disabled", "null", "[]"));
    EXPECT_EQ(record("asks"),
              expected("asks", "zz asks", "true", "needsApproval", "null", R"(["project-read"])"));
    // Without a readable id the entry gets one made from its folder: invalid- and broken.
    const auto broken = get_plugin(*manager_, "invalid-broken").value();
    const auto failure = plugin_info(*manager_, *broken)["error"].get<std::string>();
    EXPECT_TRUE(failure.starts_with((plugins() / "broken/plugin.toml").string() + ": ")) << failure;
    EXPECT_EQ(plugin_info(*manager_, *broken)["status"], "failed");

    // An observer plugin carries its sections, the built-in setting last.
    write_file(
        plugins() / "watcher/plugin.toml",
        manifest_text(
            "watcher", "Watcher",
            "tarnwick-api = \"0.1\"\npermissions = [\"project-read\", \"observe-usage\"]\n"
            "[[contributes.settings]]\nkey = \"n\"\ntype = \"number\"\ntitle = \"N\"\nmin = 1\nmax = 10\n"));
    // Installing in place approves the two permissions the manifest asks for.
    ASSERT_TRUE(install_plugin_from_path(*manager_, plugins() / "watcher"));
    const auto watcher = plugin_info(*manager_, *get_plugin(*manager_, "watcher").value());
    // Just the observing permission is repeated in this section; project-read is not part of it.
    EXPECT_EQ(watcher["observe"].dump(), R"({"api":"0.1","permissions":["observe-usage"]})");
    // The limits are kept as floating-point numbers, so min = 1 in the manifest appears as 1.0.
    // The excluded-projects setting is not in the manifest but added after the declared ones.
    EXPECT_EQ(
        watcher["settings"].dump(),
        R"([{"key":"n","type":"number","title":"N","default":null,"min":1.0,"max":10.0,"options":null},)"
        R"({"key":"excluded-projects","type":"choice","title":"Excluded projects","default":null,"min":null,"max":null,"options":null}])");
    EXPECT_FALSE(watcher.contains("drovikViewer"));
}

TEST_F(PluginManagerSuite, Settings) {
    write_file(
        source("tuned/plugin.toml"),
        manifest_text(
            "tuned", "Tuned",
            "tarnwick-api = \"0.1\"\npermissions = [\"observe-usage\"]\n"
            "[[contributes.settings]]\nkey = \"n\"\ntype = \"number\"\ntitle = \"N\"\nmin = 1\nmax = 10\n"
            "[[contributes.settings]]\nkey = \"go\"\ntype = \"action\"\ntitle = \"Go\"\n"));
    ASSERT_TRUE(install_plugin_from_path(*manager_, source("tuned")));
    // Folds a result into one string, either ok or the kind and the message, so that both are
    // checked by one comparison.
    auto set = [&](const std::string& key, const json& value) -> std::string {
        auto done = set_plugin_setting(*manager_, "tuned", key, value);
        return done ? "ok"
                    : std::string(plugin_error_kind_name(done.error().kind)) + ": " + done.error().message;
    };
    EXPECT_EQ(set("n", 11), "pluginSettingInvalid: setting n of plugin tuned: 11 is outside the range 1..10");
    // A refused value leaves no trace, not even an empty entry for the plugin.
    EXPECT_FALSE(manager_->state().settings.contains("tuned"));
    // The upper limit itself is allowed: 10 passes where 11 was refused.
    EXPECT_EQ(set("n", 10), "ok");
    EXPECT_EQ(manager_->state().settings.at("tuned").at("n"), 10);
    // Stored as the integer that was given, not as 10.0, although the limits are floating-point.
    EXPECT_NE(read_file(plugins() / "state.json").find("\"n\": 10"), std::string::npos);
    EXPECT_EQ(set("x", 1),
              "pluginSettingInvalid: setting x of plugin tuned: the plugin does not declare this setting");
    // One empty root spoils the whole list, while the empty list below is valid.
    EXPECT_EQ(set("excluded-projects", json::array({"/a", ""})),
              "pluginSettingInvalid: setting excluded-projects of plugin tuned: excluded-projects takes a "
              "list of project roots");
    EXPECT_EQ(set("excluded-projects", json::array()), "ok");
    // A press of an action is meant for the running plugin. This one has no code, so the answer is
    // that it is not running.
    EXPECT_EQ(set("go", nullptr), "pluginUnavailable: plugin tuned is not running");
    // An action has no value to remember, so it leaves no entry beside n.
    EXPECT_FALSE(manager_->state().settings.at("tuned").contains("go"));

    // No min is given, so the lower end is open and appears as -inf in the message, while -3 is
    // accepted.
    const SettingDecl number{.key = "n", .type = SettingType::number, .title = "N", .max = 2};
    // Declared without options, so even a string is refused.
    const SettingDecl choice{.key = "c", .type = SettingType::choice, .title = "C"};
    const SettingDecl toggle{.key = "t", .type = SettingType::toggle, .title = "T"};
    const SettingDecl folder{.key = "f", .type = SettingType::folder, .title = "F"};
    const SettingDecl action{.key = "a", .type = SettingType::action, .title = "A"};
    const SettingDecl status{.key = "s", .type = SettingType::status, .title = "S"};
    // Values are not converted: "1" is no number and "true" is no toggle. The folder value with a
    // NUL is built with its length, because a plain C string would end after the a. Status lines
    // cannot be set from outside.
    const std::tuple<const SettingDecl*, json, std::string> cases[] = {
        {&number, 2.5, "2.5 is outside the range -inf..2"},
        {&number, -3, "ok"},
        {&number, "1", "a number takes a number"},
        {&choice, "x", "x is not one of the options"},
        {&choice, 1, "a choice takes one of its options"},
        {&toggle, "true", "a toggle takes true or false"},
        {&folder, "", "ok"},
        {&folder, std::string("a\0b", 3), "a folder takes a path (empty clears it)"},
        {&action, false, "an action takes no value"},
        {&status, "x", "a status line is written by the plugin, not set"},
    };
    for (const auto& [decl, value, outcome] : cases) {
        auto checked = check_setting_value(*decl, value);
        EXPECT_EQ(checked ? "ok" : checked.error().message(), outcome) << value;
    }
}

TEST_F(PluginManagerSuite, HostlessCommandsAndUnknownIds) {
    auto reload = reload_plugin(*manager_, "nobody");
    ASSERT_FALSE(reload);
    EXPECT_EQ(reload.error().kind, PluginErrorKind::plugin_not_found);
    EXPECT_EQ(reload.error().message, "no plugin nobody");
    write_file(plugins() / "named/plugin.toml", manifest_text("named", "Named"));
    rescan_plugins(*manager_);
    // Plugins are looked up by their exact id. Named is this plugin's display name and differs
    // from the id in case.
    EXPECT_EQ(get_plugin(*manager_, "Named").error().kind, PluginErrorKind::plugin_not_found);
    // The manifest's id edited: the reload answers the new id and the old is gone.
    write_file(plugins() / "named/plugin.toml", manifest_text("renamed", "Named"));
    // Called with the old id, which is how the plugin is known until the manifest has been read
    // again; the reply carries the new one.
    auto renamed = reload_plugin(*manager_, "named");
    ASSERT_TRUE(renamed);
    EXPECT_EQ((*renamed)["id"], "renamed");
    EXPECT_FALSE(get_plugin(*manager_, "named"));
    // Two folders of one id: the first stays, the other is logged.
    write_file(plugins() / "zcopy/plugin.toml", manifest_text("renamed", "Copy"));
    rescan_plugins(*manager_);
    // The folder is still called named although the id is now renamed, so the path of a plugin
    // copied in by hand cannot be worked out from its id.
    EXPECT_EQ(get_plugin(*manager_, "renamed").value()->folder, plugins() / "named");
    // Searches the whole log, since other lines may follow the one about the second folder.
    bool logged = false;
    for (const auto& line : log())
        logged = logged || line.find("ignored: already loaded from") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(PluginManagerSuite, Commands) {
    // Declared with plugins before ctx, which is built from both, so they are destroyed after it.
    app::Runtime runtime({.workers = 2, .blocking = 2});
    Plugins plugins;
    Context ctx{plugins, runtime};
    // Runs a command as the page would: the arguments go in as JSON from the window main, and
    // wait() blocks until the reply has come. The reply is shared, so it stays alive if the
    // command answers from another thread.
    auto call = [&](void (*entry)(app::CommandCall, Context&), const std::string& name, json args) {
        auto reply = std::make_shared<testing::KeptReply>();
        entry(app::CommandCall(app::Invocation{name, "main", std::move(args), reply}), ctx);
        return reply->wait();
    };
    // The catalog needs no host: the packages shipped in the resources, with what each would bring.
    EXPECT_EQ(call(&plugin_catalog, "plugin_catalog", json::object()).json_text, "[]");
    const fs::path shipped = root() / "resources" / "plugins";
    write_file(
        shipped / "one/plugin.toml",
        manifest_text("shipped-one", "Shipped", "permissions = [\"editor-read\"]\nwasm = \"p.wasm\"\n"));
    plugins.set_catalog_roots(catalog_roots(root() / "resources"));
    const auto catalog = call(&plugin_catalog, "plugin_catalog", json::object());
    ASSERT_TRUE(catalog.ok) << catalog.json_text;
    const auto entries = json::parse(catalog.json_text);
    ASSERT_EQ(entries.size(), 1u) << catalog.json_text;
    // The id comes from the manifest; the package's folder is called one.
    EXPECT_EQ(entries[0]["id"], "shipped-one");
    EXPECT_EQ(entries[0]["path"], (shipped / "one").string());
    EXPECT_EQ(entries[0]["permissions"], json::array({"editor-read"}));
    EXPECT_EQ(entries[0]["hasCode"], true);
    // A package that has not been built is still listed, with the reason as its problem, whereas
    // an install from such a folder is refused.
    EXPECT_EQ(entries[0]["problem"], "p.wasm is missing; build the plugin first");
    for (const char* key : {"name", "version", "authors", "description", "commands", "themeCount",
                            "languageCount", "changeNotes"})
        EXPECT_TRUE(entries[0].contains(key)) << key;

    // Must run before set_manager(): it checks the answer given while there is no manager.
    auto before = call(&plugin_list, "plugin_list", json::object());
    EXPECT_FALSE(before.ok);
    EXPECT_NE(before.json_text.find("the plugin host did not start"), std::string::npos) << before.json_text;

    // From here on manager_ is null, so helpers that use it, such as status(), must not be called.
    // The callbacks still point into the fixture, which outlives these locals.
    std::shared_ptr<PluginManager> manager = std::move(manager_);
    ASSERT_TRUE(plugins.set_manager(manager));
    // The manager can be set once; a second call is refused even with the same one.
    EXPECT_FALSE(plugins.set_manager(manager));
    const auto installed =
        call(&plugin_install_dir, "plugin_install_dir", {{"path", plugin_source("viaCommand").string()}});
    EXPECT_FALSE(installed.ok);  // the id of that manifest is not one
    const auto good =
        call(&plugin_install_dir, "plugin_install_dir", {{"path", plugin_source("via-command").string()}});
    ASSERT_TRUE(good.ok) << good.json_text;
    EXPECT_TRUE(json::parse(good.json_text)["status"] == "static");
    const auto relative = call(&plugin_install_dir, "plugin_install_dir", {{"path", "sources/x"}});
    EXPECT_FALSE(relative.ok);
    // This test does not call load_plugins_at_start(), so the runtime is marked as loaded by hand
    // before the listing.
    manager->runtime().mark_loaded();
    const auto listed = call(&plugin_list, "plugin_list", json::object());
    ASSERT_TRUE(listed.ok);
    // Just the one good install counts; the refused ones left no entry.
    EXPECT_EQ(json::parse(listed.json_text)["plugins"].size(), 1u);
    // A command with nothing to return answers null, which is how its success is recognised here.
    EXPECT_EQ(call(&plugin_set_enabled, "plugin_set_enabled", {{"id", "via-command"}, {"enabled", false}})
                  .json_text,
              "null");
    EXPECT_TRUE(manager->is_disabled("via-command"));
    const auto setting = call(&plugin_settings_set, "plugin_settings_set",
                              {{"id", "via-command"}, {"key", "k"}, {"value", 1}});
    EXPECT_FALSE(setting.ok);
    EXPECT_NE(setting.json_text.find("the plugin declares no settings"), std::string::npos)
        << setting.json_text;
    // The plugin is still disabled at this point, and neither a rescan nor a reload treats that as
    // an error.
    EXPECT_TRUE(call(&plugin_rescan, "plugin_rescan", json::object()).ok);
    EXPECT_TRUE(call(&plugin_reload, "plugin_reload", {{"id", "via-command"}}).ok);
    EXPECT_EQ(call(&plugin_uninstall, "plugin_uninstall", {{"id", "via-command"}}).json_text, "null");
    // Uninstalling removes the folder of a disabled plugin too.
    EXPECT_FALSE(fs::exists(plugins_folder_of(*manager) / "via-command"));
}

}  // namespace
}  // namespace tarnwick::plugins
