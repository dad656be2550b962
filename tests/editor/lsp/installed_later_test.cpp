// A server whose program is installed after a file of its language asked for it, by hand on PATH or
// by the tools installer into its folder: found on the next open of a file and given the documents
// that were opened meanwhile, without a restart of the manager; one stopped for a limit stays stopped.
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "editor/lsp/standin_manager.h"

namespace tarnwick::editor::lsp {
namespace {

using testing::lsp_wait_until;

class LspInstalledLater : public StandinManager {
protected:
    // A language "sl" whose one server "late" runs the program "late-sl-server", not there yet.
    void use_late_server() {
        languages::LanguageConfig language;
        language.id = "sl";
        language.name = "Standin";
        language.extensions = {"sl"};
        languages::LanguageServerConfig entry;
        entry.name = "late";
        entry.command = "late-sl-server";
        entry.args = standin_args("late", json::object());
        entry.install_hint = "install late-sl-server";
        language.language_servers = {entry};
        make_manager(std::make_shared<languages::LanguageRegistry>(std::vector{language}));
    }
    // The program: a script that runs the stand-in with the arguments it is given.
    static void install_into(const fs::path& folder) {
        fs::create_directories(folder);
        const fs::path program = folder / "late-sl-server";
        std::ofstream(program) << "#!/bin/sh\nexec python3 \"$@\"\n";
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    std::set<std::string> opened_on_late() {
        std::set<std::string> uris;
        for (const auto& message : received("late", "textDocument/didOpen"))
            uris.insert(message["params"]["textDocument"]["uri"].get<std::string>());
        return uris;
    }
    std::shared_ptr<LanguageServer> late() {
        for (auto& server : manager_->thread_servers("t1"))
            if (server->key.name == "late") return server;
        return nullptr;
    }
    // What a limit that is not seen through leaves: the process, the connection's ends.
    std::string late_state() {
        auto server = late();
        if (!server) return "no server";
        std::optional<pid_t> pid;
        std::shared_ptr<RpcConnection> connection;
        {
            std::lock_guard lock(server->mutex);
            pid = server->pid;
            connection = server->connection;
        }
        std::string state = "pid " + (pid ? std::to_string(*pid) : std::string("none"));
        if (pid) {
            std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            state += ", /proc stat: " + (line.empty() ? std::string("gone") : line.substr(0, 80));
        }
        if (connection)
            state += std::string(", breach ") + (connection->breach().limit() ? "recorded" : "none") +
                     ", connection " + (connection->closed().is_set() ? "closed" : "open");
        else
            state += ", no connection";
        return state;
    }
    json late_record() {
        for (auto& s : servers())
            if (s["name"] == "late") return s;
        return json::object();
    }

    // A folder on PATH that holds nothing at first; the manager reads PATH when it is made.
    fs::path on_path_ = dir_.path() / "path-bin";
    testing::ScopedEnv path_{"PATH",
                             on_path_.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")};
};

TEST_F(LspInstalledLater, AProgramInstalledAfterTheFirstOpenServesTheOpenAndTheNewFiles) {
    struct Case {
        std::string how;
        bool by_installer;  // else put on PATH by hand, found by the next open of a file
    };
    const std::vector<Case> cases = {{"put on PATH by hand", false},
                                     {"installed into the tools folder by the tools installer", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        manager_.reset();
        fs::remove(on_path_ / "late-sl-server");
        fs::remove_all(dir_.path() / "tools");
        fs::remove(dir_.path() / "late.log");
        tools_folder_ = dir_.path() / "tools";
        use_late_server();

        const DocId first = open(root_ / "a.sl", "alpha");
        manager_->wait_for_documents();
        ASSERT_EQ(late_record()["status"], "missing") << servers().dump();
        EXPECT_EQ(late_record()["message"], "install late-sl-server");
        EXPECT_EQ(manager_->change_need(first), ChangeNeed::nothing);

        const std::string a = path_to_file_uri(root_ / "a.sl");
        const std::string b = path_to_file_uri(root_ / "b.sl");
        if (c.by_installer) {
            install_into(*tools_folder_ / "node_modules" / ".bin");
            manager_->programs_installed();
        } else {
            install_into(on_path_);
        }
        // The next file of the language finds it, and the one opened before goes to it too.
        open(root_ / "b.sl", "beta");
        ASSERT_TRUE(lsp_wait_until([&] { return opened_on_late() == std::set{a, b}; })) << servers().dump();
        ASSERT_TRUE(lsp_wait_until([&] { return late_record()["status"] == "ready"; })) << servers().dump();

        // The file opened before the install is the server's as much as the new one: its edits reach it.
        ASSERT_NE(manager_->change_need(first), ChangeNeed::nothing);
        edit(first, 0, 5, "gamma");
        ASSERT_TRUE(lsp_wait_until([&] { return received("late", "textDocument/didChange").size() == 1; }));
        EXPECT_EQ(received("late", "textDocument/didChange")[0]["params"]["textDocument"]["uri"], a);
        EXPECT_EQ(starts("late"), 1u);
        EXPECT_EQ(servers().size(), 1u);

        // Stopped for a limit, it stays stopped through another install and another open.
        breach_limit(*late(), std::nullopt, ServerLimit::server_requests);
        ASSERT_TRUE(lsp_wait_until([&] { return late_record().value("reason", "") == "serverRequests"; }))
            << servers().dump() << "\n"
            << late_state();
        manager_->programs_installed();
        open(root_ / "c.sl", "delta");
        manager_->wait_for_documents();
        EXPECT_EQ(late_record()["status"], "crashed");
        EXPECT_EQ(starts("late"), 1u);
    }
}

}  // namespace
}  // namespace tarnwick::editor::lsp
