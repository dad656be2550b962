// The application behind the document benchmarks: a thread whose one root is a scratch folder, and
// the doc_* commands called through the dispatcher, each waited for.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "app/application.h"
#include "app/dispatch.h"
#include "measure.h"
#include "shell/http/loopback_shell.h"
#include "threads/record.h"

namespace tarnwick::bench {

class WaitedReply final : public app::ReplySink {
public:
    void resolve(std::string json_text) override { keep(true, std::move(json_text)); }
    void reject(std::string json_text) override { keep(false, std::move(json_text)); }
    // The answer's JSON text; a refusal throws.
    std::string wait() {
        std::unique_lock lock(mutex_);
        answered_.wait(lock, [this] { return text_.has_value(); });
        if (!ok_) throw std::runtime_error("the command failed: " + text_->substr(0, 300));
        return std::move(*text_);
    }

private:
    void keep(bool ok, std::string text) {
        std::lock_guard lock(mutex_);
        ok_ = ok;
        text_ = std::move(text);
        answered_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable answered_;
    bool ok_ = false;
    std::optional<std::string> text_;
};

struct DocumentsApp {
    shell::http::LoopbackShell shell;
    app::AppState state;
    app::Runtime runtime{app::Runtime::Options{.workers = 2, .blocking = 2}};
    app::App app{shell, runtime, state};

    explicit DocumentsApp(const std::filesystem::path& root) {
        threads::ThreadRecord thread;
        thread.id = "bench";
        thread.name = "bench";
        thread.roots.push_back({root.string(), root.string(), threads::Role::governed});
        if (!state.threads.append_thread(thread)) throw std::runtime_error("no thread");
        // Events have no window to go to here.
        state.documents.set_event_sink({});
    }
    ~DocumentsApp() { runtime.shutdown(); }

    // The answer's JSON text.
    std::string call(std::string command, nlohmann::json args) {
        auto reply = std::make_shared<WaitedReply>();
        if (!app::dispatch_command(
                app, app::CommandCall(shell::Invocation{std::move(command), "main", std::move(args), reply})))
            throw std::runtime_error("unknown command");
        return reply->wait();
    }
};

// An open document and where its lines start, in UTF-16 units, for typing into it.
struct OpenDocument {
    std::string name;
    std::uint32_t id = 0;
    std::uint32_t version = 0;
    std::vector<std::uint32_t> line_starts;
};

inline OpenDocument open_document(DocumentsApp& app, const std::filesystem::path& root,
                                  const std::string& name, const std::string& text) {
    write(root / name, text);
    auto view = nlohmann::json::parse(
        app.call("doc_open", {{"threadId", "bench"}, {"root", root.string()}, {"path", name}}));
    OpenDocument doc{name, view["id"], view["version"], {0}};
    std::uint32_t units = 0;
    for (unsigned char b : text) {
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
        if (b == '\n') doc.line_starts.push_back(units);
    }
    return doc;
}

// One space typed at the start of a random line through doc_edit. The later lines' starts move
// with it, so every keystroke lands on a line start: a space there indents and breaks no token,
// and the text stays as sound as the one it was opened with. Answers the line typed at.
inline std::size_t type_space(DocumentsApp& app, OpenDocument& doc, std::mt19937& rng) {
    const auto line = rng() % doc.line_starts.size();
    const auto at = doc.line_starts[line];
    app.call("doc_edit", {{"doc", doc.id},
                          {"baseVersion", doc.version},
                          {"changes", {{{"from", at}, {"to", at}, {"insert", " "}}}}});
    ++doc.version;
    for (auto later = line + 1; later < doc.line_starts.size(); ++later) ++doc.line_starts[later];
    return line;
}

}  // namespace tarnwick::bench
