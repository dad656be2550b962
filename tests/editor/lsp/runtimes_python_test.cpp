// Debian's real pylsp started by the manager for a .py file, in a project with a virtual environment
// made by `python3 -m venv`: the server's environment as the kernel shows it (/proc/<pid>/environ).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "editor/lsp/lsp_wait.h"
#include "editor/lsp/manager.h"
#include "editor/lsp/runtimes_setup.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp {
namespace {

using nlohmann::json;
using tarnwick::testing::lsp_wait_until;
using tarnwick::testing::TempDir;

// Splits the NUL-separated block at the first '=' of each entry, so a value may hold more of them:
// "A=b=c" gives A the value "b=c". Entries without '=' are skipped, and a file that can't be read
// gives an empty map.
std::map<std::string, std::string> process_environment(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> env;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto end = bytes.find('\0', at);
        // For a last entry without a closing NUL, end is npos; the huge length is cut by substr to
        // what remains, and the break below ends the loop.
        const std::string entry = bytes.substr(at, end - at);
        const auto equals = entry.find('=');
        if (equals != std::string::npos) env[entry.substr(0, equals)] = entry.substr(equals + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return env;
}

class RuntimePython : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(std::system("command -v pylsp >/dev/null"), 0) << "python3-pylsp is not installed";
    }
    // The emit callback captures this, so the manager has to go while the mutex and the event list
    // still exist.
    ~RuntimePython() override { manager_.reset(); }

    // doc_ is filled first because the options are built from it. Events of an earlier manager
    // stay in events_.
    void start_manager(bool trusted) {
        doc_ = DocumentInfo{4242, root_ / "main.py", "import os\n", 1, "python", false, std::nullopt};
        auto options = one_root_options(
            one_language_registry("python", "py", {server_entry("pylsp", "pylsp")}), root_, doc_, trusted);
        // The test thread polls events_ through warnings(), so both sides take mutex_.
        options.emit = [this](std::string_view name,
                              std::string_view payload) -> std::expected<void, std::string> {
            std::lock_guard lock(mutex_);
            events_.emplace_back(std::string(name), json::parse(payload));
            return {};
        };
        // The tests put nothing under this folder, so a Python elsewhere in dir_ lies outside the
        // install roots.
        options.launch.install_roots = {dir_.path() / "mise"};
        manager_ = std::make_unique<LspManager>(std::move(options));
    }
    // Opens the file and waits for its server to answer; its process id.
    pid_t open_and_wait() {
        // The pid counts only once the server is ready, and both are read under the server's own
        // mutex. A timeout merely records a failure here; with no server or no pid the result is
        // -1, which the callers' ASSERT_GT stops before /proc is read.
        manager_->document_opened("t1", doc_);
        std::shared_ptr<LanguageServer> server;
        EXPECT_TRUE(lsp_wait_until([&] {
            server = manager_->find(ServerKey{"t1", root_, "pylsp"});
            if (!server) return false;
            std::lock_guard lock(server->mutex);
            return server->status == ServerStatus::ready && server->pid.has_value();
        }));
        if (!server) return -1;
        std::lock_guard lock(server->mutex);
        return server->pid.value_or(-1);
    }
    std::vector<std::string> warnings() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [name, payload] : events_)
            if (name == "language_server_warning") out.push_back(payload.value("message", ""));
        return out;
    }

    TempDir dir_;
    // The initializer uses dir_, so dir_ must stay declared above root_.
    fs::path root_ = [this] {
        fs::create_directories(dir_.path() / "proj");
        return dir_.path() / "proj";
    }();
    DocumentInfo doc_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, json>> events_;
    std::unique_ptr<LspManager> manager_;
};

TEST_F(RuntimePython, TrustedProjectRunsInItsVirtualEnvironmentAndAnUntrustedOneDoesNot) {
    const fs::path venv = root_ / ".venv";
    // Only the folder layout and bin/python matter here, so pip is left out.
    ASSERT_EQ(std::system(("python3 -m venv --without-pip '" + venv.string() + "'").c_str()), 0);
    ASSERT_TRUE(fs::is_regular_file(venv / "bin" / "python"));
    testing::write_file(root_ / "main.py", "import os\n");

    start_manager(true);
    pid_t pid = open_and_wait();
    ASSERT_GT(pid, 1);
    auto env = process_environment(pid);
    EXPECT_EQ(env["VIRTUAL_ENV"], venv.string());
    // The closing colon proves that the folder is the whole first entry and that more of PATH
    // follows it.
    EXPECT_TRUE(env["PATH"].starts_with((venv / "bin").string() + ":")) << env["PATH"];
    // Also needed further down: the list is not cleared between the two managers, so warnings()[0]
    // belongs to the untrusted one only if this is empty.
    EXPECT_TRUE(warnings().empty());
    // Ends the trusted run before start_manager() assigns doc_ again and builds the second
    // manager.
    manager_.reset();

    start_manager(false);
    pid = open_and_wait();
    ASSERT_GT(pid, 1);
    env = process_environment(pid);
    // Asked with contains(), since operator[] would insert the missing key.
    EXPECT_FALSE(env.contains("VIRTUAL_ENV"));
    EXPECT_EQ(env["PATH"].find(venv.string()), std::string::npos);
    // The warning is not tied to the server being ready, so it gets its own wait.
    ASSERT_TRUE(lsp_wait_until([&] { return !warnings().empty(); }));
    EXPECT_EQ(warnings()[0], "pylsp: the virtual environment " + venv.string() +
                                 " is not used until the project is trusted: the Python on PATH stands");
}

TEST_F(RuntimePython, AProjectPathPinOutsideTheInstallRootsIsRefused) {
    // A Python install the project names by path, outside the mise and asdf folders.
    const fs::path elsewhere = dir_.path() / "elsewhere" / "python";
    // The program exists and is executable, so the refusal rests on where it lies, not on a
    // missing interpreter.
    testing::write_file(elsewhere / "bin" / "python", "#!/bin/sh\n");
    fs::permissions(elsewhere / "bin" / "python", fs::perms::owner_all);
    // Relative to the project: from proj, ../elsewhere/python is the folder made above, and the
    // warning must show it resolved to that absolute path.
    testing::write_file(root_ / "mise.toml", "[tools]\npython = \"path:../elsewhere/python\"\n");
    // Trusted, so that a lack of trust can't be what keeps the folder off PATH.
    start_manager(true);
    const pid_t pid = open_and_wait();
    ASSERT_GT(pid, 1);
    auto env = process_environment(pid);
    EXPECT_EQ(env["PATH"].find(elsewhere.string()), std::string::npos);
    ASSERT_TRUE(lsp_wait_until([&] { return !warnings().empty(); }));
    EXPECT_EQ(warnings()[0], "pylsp: the python folder " + elsewhere.string() + " that " +
                                 (root_ / "mise.toml").string() +
                                 " pins lies outside the mise and asdf install folders");
}

}  // namespace
}  // namespace tarnwick::editor::lsp
