/*
 * Starts the language-server manager and joins it to the open documents and the settings. Document
 * events reach it through a listener, and a lookup by id lets it fetch a document's present state.
 * Settings reach it in two ways: notices that a key changed, and a source that reads the servers
 * in force for a root. The manager must be started before either is attached, because the
 * listeners keep a plain reference or pointer to it.
 */
#include "app/lsp_glue.h"

#include <cstdlib>

#include "app/application.h"
#include "code_languages/embedded.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/utf8.h"
#include "machine/preferences.h"
#include "settings/language_tools.h"

namespace tarnwick::app {

namespace fs = std::filesystem;
namespace lsp = editor::lsp;
namespace documents = editor::documents;

namespace {

lsp::DocumentInfo document_info(const documents::DocumentView& view) {
    return {view.id, fs::path(view.path), view.text, view.version, view.language, view.large, view.uri};
}

// Passes document events on to the manager. For changes, saves and moves it first asks whether the
// manager needs them, so that copying edits or building the full text is avoided for a document it
// has no use for. The manager and the stores are held by reference and must outlive the listener.
class LspDocumentListener final : public documents::DocumentListener {
public:
    LspDocumentListener(lsp::LspManager& manager, documents::DocumentStores& stores)
        : manager_(manager), stores_(stores) {}

    void opened(const documents::DocumentView& view) override {
        // The thread id comes from the store that holds the document; if no store has it, the
        // opening is not passed on.
        auto store = stores_.find_store_for_document(view.id);
        if (store) manager_.document_opened(store->thread_id(), document_info(view));
    }
    void changed(documents::DocId id, const fs::path&, std::uint32_t version,
                 const std::vector<editor::text::ContentChange>& changes,
                 const std::function<std::string()>& text) override {
        const auto need = manager_.change_need(id);
        if (need == lsp::ChangeNeed::nothing) return;
        std::vector<lsp::DocumentEdit> edits;
        edits.reserve(changes.size());
        for (const auto& c : changes)
            edits.push_back({c.start_line, c.start_character, c.end_line, c.end_character, c.text});
        // The full text is built only when the need is for text; otherwise the manager gets the
        // edits and the version alone.
        manager_.document_changed(id, version, std::move(edits),
                                  need == lsp::ChangeNeed::text ? std::optional(text()) : std::nullopt);
    }
    void saved(documents::DocId id, const fs::path&, const std::string& text) override {
        if (manager_.change_need(id) != lsp::ChangeNeed::nothing) manager_.document_saved(id, text);
    }
    // Forwarded without asking for a need first, unlike a change, a save or a move.
    void closed(documents::DocId id, const fs::path&) override { manager_.document_closed(id); }
    void moved(documents::DocId id, const fs::path&, const fs::path& to, std::uint32_t version,
               const std::function<std::string()>& text) override {
        if (manager_.change_need(id) != lsp::ChangeNeed::nothing)
            manager_.document_moved(id, to, version, text());
    }
    void paths_moved(const fs::path& from, const fs::path& to) override {
        std::error_code ec;
        // The folder test looks at the new path. With the error code it does not throw: a path
        // that cannot be examined counts as not a folder.
        manager_.paths_moved(from, to, fs::is_directory(to, ec));
    }

private:
    lsp::LspManager& manager_;
    documents::DocumentStores& stores_;
};

// `editor.codeStyle.languages.java` in force: its formatting profile and the profile's file.
lsp::runtimes::JavaFormatter java_formatter(const editor::settings::SettingsView& view) {
    static const nlohmann::json::json_pointer java("/editor/codeStyle/languages/java");
    lsp::runtimes::JavaFormatter out;
    // Checked first because at() throws when the pointer leads nowhere.
    if (!view.settings.contains(java)) return out;
    const auto& style = view.settings.at(java);
    if (!style.is_object()) return out;
    // A key that is missing or not a string leaves just its own field empty: a number under
    // "formatterPath" does not discard a valid "formatter".
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = style.find(key);
        if (it == style.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    out.formatter = text("formatter");
    out.path = text("formatterPath");
    return out;
}

}  // namespace

std::shared_ptr<documents::DocumentListener> lsp_document_listener(lsp::LspManager& manager,
                                                                   documents::DocumentStores& stores) {
    return std::make_shared<LspDocumentListener>(manager, stores);
}

lsp::LanguageServersRead read_language_servers(windows::SettingsFiles& files, const fs::path& root,
                                               bool trusted) {
    auto view = editor::settings::load_settings_view(files.global_path(), root, trusted);
    std::vector<std::string> withheld;
    // Narrows the withheld keys to this area: one that starts with "languageServers." is kept,
    // while "files.exclude" is dropped.
    for (auto& key : view.withheld)
        if (key.starts_with("languageServers.")) withheld.push_back(std::move(key));
    return {editor::settings::user_language_servers(view), std::move(withheld), trusted,
            java_formatter(view)};
}

void start_language_servers(App& app) {
    auto languages = editor::languages::builtin_language_configs();
    if (!languages) {
        log_error("[lsp] the language-server manager could not start: " + languages.error().message);
        return;
    }
    lsp::LspManagerOptions options;
    if (const char* path = std::getenv("PATH")) options.paths.path_value = path;
    if (auto tools = tools_dir()) options.paths.tools_folder = *tools;
    options.emit = events::app_events();
    options.languages = std::shared_ptr<const editor::languages::LanguageRegistry>(std::move(*languages));
    options.editor.thread_roots = app.areas.lsp.thread_roots;
    options.editor.document = [&stores =
                                   app.state.documents](lsp::DocId id) -> std::optional<lsp::DocumentInfo> {
        // Looked up at each call rather than remembered, so the manager gets the text and version
        // of that moment. Both the store and the view are checked, as either may be absent for the
        // id.
        auto store = stores.find_store_for_document(id);
        if (!store) return std::nullopt;
        auto view = store->document_view(id);
        if (!view) return std::nullopt;
        return document_info(*view);
    };
    options.trusted = [](const fs::path& root) { return machine::folder_is_trusted(root); };
    // A missing profile folder is passed on as none, whereas a missing state folder is replaced by
    // the current directory.
    options.launch = lsp::runtimes::build_launch_environment(
        lsp::runtimes::process_env_lookup(), profile_dir() ? std::optional(*profile_dir()) : std::nullopt,
        ui_state_dir().value_or(fs::path(".")));
    // The options are moved away here, so each of them has to be set above this line.
    app.state.lsp.start(std::move(options));
    auto* manager = app.state.lsp.manager();
    if (!manager) return;
    app.state.documents.add_listener(lsp_document_listener(*manager, app.state.documents));
    auto hub = windows::settings_hub(app.state.editor_settings, app.areas.windows);
    // The document listener is already attached at this point, so without a hub the manager still
    // follows the documents but gets no settings source.
    if (!hub) {
        log_error("[lsp] languageServers will not be applied: " + hub.error().message());
        return;
    }
    auto listener = windows::settings_listener(
        [manager](windows::SettingsScope scope, std::string_view key, const std::optional<fs::path>& root) {
            // The root goes along only for a change in project scope; for any other scope the
            // manager is given none, even if the notice carried one.
            manager->settings_changed(key, scope == windows::SettingsScope::project ? root : std::nullopt);
        });
    (*hub)->listeners.subscribe(windows::ListenerRole::language_servers, listener);
    // The manager's settings source holds the listener: it is heard as long as the manager lives.
    manager->set_settings_source([files = (*hub)->files, listener](const fs::path& root) {
        // Trust is asked for at every read, so each load uses the answer of that moment and not
        // the one from start-up.
        return read_language_servers(*files, root, machine::folder_is_trusted(root));
    });
}

}  // namespace tarnwick::app
