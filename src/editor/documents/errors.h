// A document or file failure as the page gets it: the editor error, with the request's context
// (thread, path, root, and the document with its version when one is known).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/io_error.h"

namespace tarnwick::editor::documents {

struct RequestContext {
    std::string thread;
    // As the page named it, or a text that names the document.
    std::string path;
    std::optional<std::string> root;
    // The document and its version at the time of the request.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> document;
    // The file whose length a too-large refusal reports.
    std::optional<std::filesystem::path> file;
};

AppError editor_error_from_kind(const EditorIoError& error, const RequestContext& context);

}  // namespace tarnwick::editor::documents
