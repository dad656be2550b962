/*
 * Passes the call's request number to the registry, then answers with an empty success.
 */
#include "editor/requests.h"

#include "core/request_registry.h"

namespace tarnwick::editor {

void editor_cancel(app::CommandCall call, language::Context&) {
    auto request = TRY_ARG(call, required<std::uint32_t>("request"));
    app::cancel_request(request);
    call.answer(Result<void>());
}

}  // namespace tarnwick::editor
