/*
 * Turns one named language server into a linter for single files. A caller asks applies_to first,
 * which settles the file's language and whether the server serves it, then inspect, which opens
 * the document, polls the server's status and reports until they have gone quiet, and closes the
 * document again. The linters built by server_linters share one environment, while each keeps its
 * own one-entry memo behind its own mutex.
 */
#include "editor/inspect/linters.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "core/regular_file.h"
#include "core/utf8.h"

namespace tarnwick::editor::inspect {

using Clock = std::chrono::steady_clock;

// The default takes in starting, ready and busy too, so a caller must sort those out first, as
// inspect does before it builds its message.
std::string_view status_word(lsp::ServerStatus status) {
    switch (status) {
        case lsp::ServerStatus::crashed:
            return "caido";
        case lsp::ServerStatus::stopped:
            return "detenido";
        case lsp::ServerStatus::missing:
            return "ausente";
        default:
            return "mal-configurado";
    }
}

// label_ is built from the member, not from the parameter, which has been moved from by then;
// server_ must therefore stay declared before label_.
LspLinter::LspLinter(std::string server, std::shared_ptr<const LinterEnvironment> environment)
    : server_(std::move(server)), label_("lsp:" + server_), environment_(std::move(environment)) {}

namespace {

// The first line of the file's first 8 KiB, what is no UTF-8 replaced; empty when it cannot be read.
std::string first_line_of_head(const fs::path& file) {
    auto opened = app::open_regular_file(file);
    if (!opened) return {};
    std::string buffer(8192, '\0');
    auto got = app::beneath::read_full(opened->fd.get(), buffer.data(), buffer.size());
    // A failed read leaves an empty text, and a short one loses the zero bytes the buffer was
    // filled with.
    buffer.resize(got ? *got : 0);
    std::string head = app::to_valid_utf8(buffer);
    // Without a line feed in the head, all of it counts as the first line. "abc\r\nx" gives "abc".
    if (auto lf = head.find('\n'); lf != std::string::npos) head.resize(lf);
    if (!head.empty() && head.back() == '\r') head.pop_back();
    return head;
}

bool same_path(const fs::path& a, const fs::path& b) {
    return lsp::path_components(a) == lsp::path_components(b);
}

// What the server of this name has said of the document now.
struct ServerView {
    lsp::ServerStatus status = lsp::ServerStatus::starting;
    std::vector<lsp::StoredDiagnostic> items;
    std::optional<Clock::time_point> published;
};

// Empty when no document of this thread at this path has a server of that name; inspect reports
// that as an error.
std::optional<ServerView> read_server(lsp::LspManager& manager, const std::string& thread_id,
                                      const fs::path& file, const std::string& server_name) {
    std::shared_ptr<lsp::LanguageServer> server;
    fs::path path;
    for (const auto& document : manager.documents()) {
        if (document.thread_id != thread_id || !same_path(document.path, file)) continue;
        for (const auto& candidate : document.servers)
            if (candidate->key.name == server_name) server = candidate;
        // The diagnostics are looked up under the document's own spelling of the path, not the
        // caller's.
        path = document.path;
        if (server) break;
    }
    if (!server) return std::nullopt;
    ServerView view;
    view.status = lsp::server_status_snapshot(*server).status;
    const auto& store = manager.events()->diagnostics;
    // Other servers may have lists for the same document, so the server's id picks out this one's.
    for (auto& list : store.of_document(thread_id, path))
        if (list.server == server->id) view.items = std::move(list.items);
    view.published = store.latest_report(thread_id, path, server->id);
    return view;
}

}  // namespace

// Works in two steps: the language under the lock, then the server's answer without it, so a slow
// lookup does not hold up other callers.
bool LspLinter::applies_to(const std::string& thread_id, const fs::path& file) {
    std::string language;
    {
        // Held while the language is detected, so checks of one file at once read it once.
        std::lock_guard lock(memo_mutex_);
        // A new entry starts without an answer. For the same file and another thread the language
        // is kept and only the answer is worked out again.
        if (!memo_ || !same_path(memo_->file, file))
            memo_ =
                Memo{.file = file,
                     .language = environment_->languages.language_for_file(file, first_line_of_head(file))};
        else if (memo_->thread_id == thread_id && memo_->applies)
            return *memo_->applies;
        language = memo_->language;
    }
    const auto config = environment_->languages.language_by_id(language);
    bool applies = config && std::ranges::any_of(
                                 config->language_servers,
                                 [&](const languages::LanguageServerConfig& s) { return s.name == server_; });
    // Walking the servers may look programs up and try a connection: once per file, not per check.
    if (applies) applies = environment_->manager.language_server_applies(thread_id, file, language, server_);
    std::lock_guard lock(memo_mutex_);
    // Another call may have put a different file into the memo while the lock was free. The answer
    // is then still returned, but not stored beside the wrong file.
    if (memo_ && same_path(memo_->file, file) && memo_->language == language) {
        memo_->thread_id = thread_id;
        memo_->applies = applies;
    }
    return applies;
}

Result<std::vector<lsp::StoredDiagnostic>> LspLinter::inspect(const std::string& thread_id,
                                                              const fs::path& file,
                                                              const app::CancelToken& token) {
    const auto& env = *environment_;
    auto store = env.stores.store_for_thread(thread_id);
    // Must be asked before open_document, after which the file would count as open in any case.
    const bool already_open = store->document_id_by_path(file).has_value();
    auto opened = store->open_document(file, lsp::thread_root_for_path(env.thread_roots, thread_id, file));
    if (!opened) return std::unexpected(errors::linter_failed(opened.error().message));
    // Closes the document on every way out below, errors and cancellation included. Being declared
    // after store, it is destroyed first, while the store is still held.
    struct Release {
        documents::DocumentStore& store;
        documents::DocId id;
        ~Release() { store.close_document(id); }
    } release{*store, opened->id};
    // The loop treats a file without this server as a failure, so the manager has to catch up with
    // the opening first.
    env.manager.wait_for_documents();

    const auto& t = env.timings;
    const auto start = Clock::now();
    std::optional<Clock::time_point> first_seen;
    // Sleeps towards a deadline but for at most one poll interval, so cancellation and status
    // changes are noticed soon. With a poll of 50 ms, a deadline 400 ms away gives 50 ms, one 20
    // ms away gives 20 ms, and a past one gives none.
    const auto nap = [&](Clock::time_point until) {
        const auto now = Clock::now();
        std::this_thread::sleep_for(
            std::clamp<Clock::duration>(until - now, Clock::duration::zero(), t.poll));
    };
    for (;;) {
        if (token.cancelled())
            return std::unexpected(errors::linter_failed(std::string("the inspection was cancelled")));
        auto view = read_server(env.manager, thread_id, file, server_);
        if (!view) return std::unexpected(errors::linter_failed(server_ + " did not take the file"));
        switch (view->status) {
            case lsp::ServerStatus::starting:
                if (Clock::now() - start >= t.start_up)
                    return std::unexpected(errors::linter_failed(server_ + " did not start"));
                nap(start + t.start_up);
                continue;
            case lsp::ServerStatus::ready:
            case lsp::ServerStatus::busy:
                break;
            default:
                return std::unexpected(
                    errors::linter_failed(server_ + " is " + std::string(status_word(view->status))));
        }
        // For a file that was open before, what is stored now is the answer, even if it is empty.
        if (already_open) return std::move(view->items);
        const auto now = Clock::now();
        // The wait for a first report begins when the server is first seen running, so a slow
        // start does not use it up. With the default timings, a server ready after 20 s that stays
        // silent gives an empty list at about 28 s.
        if (!first_seen) first_seen = now;
        // Only what was said since this file was opened counts: an earlier inspection's report does not.
        if (view->published && *view->published >= start) {
            // Each newer report moves the deadline. With 400 ms of quiet, reports at 1000 ms and
            // 1300 ms end the wait at about 1700 ms.
            if (now - *view->published >= t.quiet) return std::move(view->items);
            nap(*view->published + t.quiet);
        } else {
            // Silence counts as success with no problems, not as a failed linter.
            if (now - *first_seen >= t.first_diagnostics) return std::vector<lsp::StoredDiagnostic>{};
            nap(*first_seen + t.first_diagnostics);
        }
    }
}

std::vector<std::shared_ptr<Linter>> server_linters(
    const std::shared_ptr<const LinterEnvironment>& environment) {
    std::vector<std::string> names;
    // Languages listing servers a, b and then b, c give a, b, c: the first mention sets the place.
    for (const auto& language : environment->languages.definitions())
        for (const auto& server : language.language_servers)
            if (std::ranges::find(names, server.name) == names.end()) names.push_back(server.name);
    std::vector<std::shared_ptr<Linter>> linters;
    for (auto& name : names) linters.push_back(std::make_shared<LspLinter>(std::move(name), environment));
    return linters;
}

}  // namespace tarnwick::editor::inspect
