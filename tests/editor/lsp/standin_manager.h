// A manager over stand-in servers (standin_lsp.py, each with its script) for one thread "t1" with
// one root, recording the events it emits and the messages each server received.
#pragma once

#include <fstream>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "code_languages/embedded.h"
#include "editor/lsp/lsp_wait.h"
#include "editor/lsp/manager.h"
#include "editor/lsp/uri.h"
#include "settings/language_tools.h"
#include "support/build_paths.h"
#include "support/json_lines.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp {

class StandinManager : public ::testing::Test {
protected:
    // The manager's callbacks use the fixture's members, so it is destroyed while they still
    // exist.
    ~StandinManager() override { manager_.reset(); }

    // A language "sl" (files *.sl) whose servers are stand-ins with these scripts, by name.
    void use_standins(std::vector<std::pair<std::string, json>> servers,
                      std::vector<std::string> markers = {}) {
        languages::LanguageConfig language;
        language.id = "sl";
        language.name = "Standin";
        language.extensions = {"sl"};
        for (auto& [name, script] : servers) {
            languages::LanguageServerConfig entry;
            entry.name = name;
            entry.command = "python3";
            entry.args = standin_args(name, script);
            entry.root_markers = markers;
            language.language_servers.push_back(std::move(entry));
        }
        make_manager(std::make_shared<languages::LanguageRegistry>(std::vector{language}));
    }
    // The stand-in's arguments for this script.
    std::vector<std::string> standin_args(const std::string& name, json script) {
        // The log is named after the server alone, but the script file also gets a running number.
        // Giving "one" a second script writes a new file, say one2.json after one1.json, and
        // leaves the first intact, while both log to one.log.
        script["log"] = (dir_.path() / (name + ".log")).string();
        const fs::path file = dir_.path() / (name + std::to_string(++scripts_) + ".json");
        std::ofstream(file) << script.dump();
        return {std::string(testing::source_dir()) + "/tests/editor/lsp/standin_lsp.py", "--script",
                file.string()};
    }
    void make_manager(std::shared_ptr<const languages::LanguageRegistry> registry) {
        LspManagerOptions options;
        options.paths.path_value = std::getenv("PATH") ? std::getenv("PATH") : "";
        options.paths.tools_folder = tools_folder_;
        options.languages = std::move(registry);
        // Of diagnostics, just the latest item count per source and path is kept unless the test
        // wants the events too. Parsing is done before the lock is taken.
        options.emit = [this](std::string_view name,
                              std::string_view payload) -> std::expected<void, std::string> {
            auto value = json::parse(payload);
            std::lock_guard lock(mutex_);
            if (name == "diagnostics") {
                shown_diagnostics_[{value["source"], value["path"]}] = value["items"].size();
                if (!keep_diagnostics_events_) return {};
            }
            events_.emplace_back(std::string(name), std::move(value));
            return {};
        };
        // Threads other than "t1" have no roots.
        options.editor.thread_roots = [this](const std::string& thread) {
            std::lock_guard lock(mutex_);
            return thread == "t1" ? roots_ : std::vector<fs::path>{};
        };
        // Returns a copy made under the lock, so the manager's view of a document can't change
        // while the test edits it.
        options.editor.document = [this](DocId id) -> std::optional<DocumentInfo> {
            std::lock_guard lock(mutex_);
            auto it = docs_.find(id);
            return it == docs_.end() ? std::nullopt : std::optional(it->second);
        };
        // The clock is copied into the options here, as is tools_folder_ above, so a test has to
        // set both before it makes the manager.
        options.request_clock = request_clock_;
        manager_ = std::make_unique<LspManager>(std::move(options));
        // The settings are read anew at each call, so a later set_settings() is seen without
        // building another manager.
        manager_->set_settings_source([this](const fs::path&) {
            std::lock_guard lock(mutex_);
            LanguageServersRead read;
            read.servers = settings::read_user_language_servers(settings_);
            read.trusted = true;
            return read;
        });
    }
    // The languages and servers the program ships.
    void use_builtin() {
        auto registry = languages::builtin_language_configs();
        ASSERT_TRUE(registry);
        make_manager(std::shared_ptr<const languages::LanguageRegistry>(std::move(*registry)));
    }
    // A request of our own on a server's connection, waited for.
    RpcOutcome request(std::shared_ptr<RpcConnection> connection, std::string method, json params) {
        // A lambda coroutine reads its captures through the closure object and not from its own
        // frame, so the closure has to outlive the coroutine.
        std::function<asio::awaitable<RpcOutcome>()> work = [connection, method,
                                                             params]() -> asio::awaitable<RpcOutcome> {
            co_return co_await send_request(connection, method, params, std::chrono::seconds(60));
        };
        return block_on_lsp_runtime<RpcOutcome>(manager_->executor(), work, std::unexpected(closed_error()));
    }
    std::vector<std::string> more_args(const std::string& name) {
        auto args = standin_args(name, json::object());
        args.push_back("--more");
        return args;
    }
    void set_settings(json settings) {
        {
            std::lock_guard lock(mutex_);
            settings_ = std::move(settings);
        }
        // Called after the lock is released: the settings source takes mutex_ itself, and a
        // std::mutex can't be locked twice by one thread.
        manager_->settings_changed("languageServers", std::nullopt);
    }

    DocId open(const fs::path& path, std::string text, std::string language = "sl") {
        // The counter is static, so ids aren't reused between tests in one process.
        static std::atomic<DocId> next{1000};
        DocumentInfo info{next++, path, std::move(text), 1, std::move(language), false, std::nullopt};
        {
            std::lock_guard lock(mutex_);
            // Stored before the manager is told, so that its document callback finds the new id.
            docs_[info.id] = info;
        }
        manager_->document_opened("t1", info);
        return info.id;
    }
    // Replaces the text from `from` to its end on line 0 with `insert`.
    void edit(DocId id, std::uint32_t from, std::uint32_t to, const std::string& insert) {
        DocumentInfo info;
        {
            std::lock_guard lock(mutex_);
            auto& doc = docs_.at(id);
            doc.text.replace(from, to - from, insert);
            doc.version += 1;
            info = doc;
        }
        const auto need = manager_->change_need(id);
        if (need == ChangeNeed::nothing) return;
        // The full text goes along only when the manager asked for it; otherwise the range and the
        // inserted text are enough.
        manager_->document_changed(id, info.version, {{0, from, 0, to, insert}},
                                   need == ChangeNeed::text ? std::optional(info.text) : std::nullopt);
    }
    void close(DocId id) {
        {
            std::lock_guard lock(mutex_);
            // Removed first, so a lookup during or after the closing no longer finds the document.
            docs_.erase(id);
        }
        manager_->document_closed(id);
    }

    std::vector<json> messages(const std::string& name) {
        std::vector<json> out;
        for (auto& entry : testing::whole_json_lines(dir_.path() / (name + ".log"))) {
            // Answers have no method, so what remains are the requests and notifications, in the
            // order of the log.
            if (entry.contains("message") && entry["message"].contains("method"))
                out.push_back(entry["message"]);
        }
        return out;
    }
    std::vector<json> received(const std::string& name, const std::string& method) {
        std::vector<json> out;
        for (auto& m : messages(name))
            if (m["method"] == method) out.push_back(m);
        return out;
    }
    // The methods it got, but the handshake's request and the shutdown.
    std::vector<std::string> methods(const std::string& name) {
        std::vector<std::string> out;
        for (auto& m : messages(name))
            if (m["method"] != "initialize" && m["method"] != "shutdown" && m["method"] != "exit")
                out.push_back(m["method"]);
        return out;
    }
    // Counts log lines that contain the quoted word, across all scripts given under this name. A
    // log that doesn't exist yet can't be opened and counts as 0.
    std::size_t starts(const std::string& name) {
        std::ifstream in(dir_.path() / (name + ".log"));
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find("\"started\"") != std::string::npos) ++n;
        return n;
    }
    std::vector<json> events(const std::string& name) {
        std::lock_guard lock(mutex_);
        std::vector<json> out;
        for (auto& [n, payload] : events_)
            if (n == name) out.push_back(payload);
        return out;
    }
    // Dereferences the result without a check, so the thread has to be one the manager can answer
    // for.
    json servers() { return json(*manager_->servers_of_thread("t1")); }
    bool all_ready(std::size_t count) {
        auto list = servers();
        // The size is compared as well because all_of is true for an empty list, and a server that
        // isn't listed yet would otherwise pass as ready.
        return list.size() == count &&
               std::ranges::all_of(list, [](const json& s) { return s["status"] == "ready"; });
    }
    // An empty string means that no server of that name is listed.
    std::string status_of(const std::string& name) {
        for (auto& s : servers())
            if (s["name"] == name) return s["status"];
        return "";
    }

    testing::TempDir dir_;
    // Members are initialized in the order they are declared, so dir_ has to stand above this one,
    // and roots_, which copies it, below.
    fs::path root_ = [this] {
        fs::create_directories(dir_.path() / "proj");
        return dir_.path() / "proj";
    }();
    std::mutex mutex_;
    std::vector<fs::path> roots_{root_};
    std::map<DocId, DocumentInfo> docs_;
    json settings_ = json::object();
    std::vector<std::pair<std::string, json>> events_;
    // What the page shows of each source and path: the item count of its latest diagnostics event.
    std::map<std::pair<std::string, std::string>, std::size_t> shown_diagnostics_;
    // False: diagnostics events are not kept among `events_` (a flood of them would fill the test's
    // own memory), only in `shown_diagnostics_`.
    bool keep_diagnostics_events_ = true;
    int scripts_ = 0;
    // The clock the requests' time-outs run on; none: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> request_clock_;
    std::optional<fs::path> tools_folder_;  // where servers not on PATH are found
    std::unique_ptr<LspManager> manager_;
};

}  // namespace tarnwick::editor::lsp
