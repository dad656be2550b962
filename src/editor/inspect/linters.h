// The linters of "Inspect Code": one per language server the languages name, labelled "lsp:" and the
// server's name. It opens the file in the thread's editor, lets the thread's servers see it, waits
// until that server's diagnostics have settled and takes them; a file the user had open costs one
// read of what the server already said.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "code_languages/registry.h"
#include "editor/documents/stores.h"
#include "editor/inspect/run.h"
#include "editor/lsp/manager.h"

namespace tarnwick::editor::inspect {

struct LinterTimings {
    std::chrono::milliseconds start_up{60000};
    std::chrono::milliseconds first_diagnostics{8000};
    std::chrono::milliseconds quiet{400};
    std::chrono::milliseconds poll{50};
};

// What every server linter shares.
struct LinterEnvironment {
    lsp::LspManager& manager;
    documents::DocumentStores& stores;
    const languages::LanguageRegistry& languages;
    lsp::ThreadRootsProvider thread_roots;
    LinterTimings timings;
};

// The word a status that is neither starting nor running is reported with.
std::string_view status_word(lsp::ServerStatus status);

class LspLinter final : public Linter {
public:
    LspLinter(std::string server, std::shared_ptr<const LinterEnvironment> environment);
    const std::string& name() const override { return label_; }
    bool applies_to(const std::string& thread_id, const fs::path& file) override;
    Result<std::vector<lsp::StoredDiagnostic>> inspect(const std::string& thread_id, const fs::path& file,
                                                       const app::CancelToken& token) override;

private:
    // The last file asked about: its language, and the answer for the thread last asked with.
    struct Memo {
        fs::path file;
        std::string language;
        std::string thread_id;
        std::optional<bool> applies;
    };

    std::string server_;
    std::string label_;
    std::shared_ptr<const LinterEnvironment> environment_;
    std::mutex memo_mutex_;
    std::optional<Memo> memo_;
};

// One linter per server name of the language definitions, in their order, each name once.
std::vector<std::shared_ptr<Linter>> server_linters(
    const std::shared_ptr<const LinterEnvironment>& environment);

}  // namespace tarnwick::editor::inspect
