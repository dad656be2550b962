// `inspect_code`: a run over a file, a folder or every root of a thread, as an editor request the
// page can cancel, its events on the call's channel.
#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "code_languages/state.h"
#include "core/command_call.h"
#include "core/command_index.h"
#include "editor/inspect/linters.h"

namespace tarnwick::editor::inspect {

// The linters, made once the language servers have started, and how a run uses them.
class InspectState {
public:
    // The linters to run now; none (logged once) before the language servers have started.
    std::vector<std::shared_ptr<Linter>> linters(lsp::LspState& lsp, documents::DocumentStores& stores,
                                                 const languages::LanguageRegistry& languages,
                                                 const lsp::ThreadRootsProvider& roots);
    // For the tests: other waits, or linters of their own.
    void set_timings(LinterTimings timings);
    void set_linters(std::vector<std::shared_ptr<Linter>> linters);
    std::uint32_t parallelism = 4;

private:
    std::mutex mutex_;
    LinterTimings timings_;
    std::optional<std::vector<std::shared_ptr<Linter>>> linters_;
    bool told_ = false;
};

struct Context {
    InspectState& state;
    lsp::LspState& lsp;
    documents::DocumentStores& stores;
    languages::LanguageState& languages;
    lsp::ThreadRootsProvider thread_roots;
};

// {threadId, request, scope, onEvent}: null once the run is over.
void inspect_code(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"inspect_code", app::CommandMode::asynchronous, &inspect_code},
});

}  // namespace tarnwick::editor::inspect
