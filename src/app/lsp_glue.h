// The language servers bound to the rest of the workbench: the editor's documents and the file
// manager's moves reach the manager, and the settings hub's layers give each root its
// `languageServers`, the project's program keys only for a trusted project.
#pragma once

#include <filesystem>
#include <memory>

#include "editor/documents/stores.h"
#include "editor/lsp/manager.h"
#include "windows/editor_settings.h"

namespace tarnwick::app {

struct App;

// Hands the manager what the stores tell, without waiting under a document's lock.
std::shared_ptr<editor::documents::DocumentListener> lsp_document_listener(
    editor::lsp::LspManager& manager, editor::documents::DocumentStores& stores);

// The global layer with the root's project layer over it, as `trusted` allows.
editor::lsp::LanguageServersRead read_language_servers(windows::SettingsFiles& files,
                                                       const std::filesystem::path& root, bool trusted);

// The start-up step: the manager with the embedded language definitions, its document listener and
// its settings source and subscriber.
void start_language_servers(App& app);

}  // namespace tarnwick::app
