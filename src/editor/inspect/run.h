// One "Inspect Code" run: the files of a scope (a file, a folder, or every root of a thread), the
// linters that apply to each, the files inspected on a few worker threads, and the events that
// stream to the page: "started", one "file" per file with `done` rising, and "done" with a summary.
// A cancelled run sends nothing more and no "done".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/io_error.h"
#include "core/record_reader.h"
#include "core/request_registry.h"
#include "core/wire.h"
#include "editor/lsp/diagnostics.h"
#include "editor/lsp/scope.h"

namespace tarnwick::editor::inspect {

namespace fs = std::filesystem;

struct InspectScope {
    enum class Kind : std::uint8_t { file, folder, root };
    Kind kind = Kind::root;
    std::string root;
    std::string path;
};

// Something that says whether it applies to a file and then lists its problems.
class Linter {
public:
    virtual ~Linter() = default;
    virtual const std::string& name() const = 0;
    virtual bool applies_to(const std::string& thread_id, const fs::path& file) = 0;
    virtual Result<std::vector<lsp::StoredDiagnostic>> inspect(const std::string& thread_id,
                                                               const fs::path& file,
                                                               const app::CancelToken& token) = 0;
};

// Takes one event; the failure's text when it could not be sent.
using InspectSink = std::function<app::Status(const nlohmann::ordered_json& event)>;

// What one linter found in one file: its label and the diagnostics in the page's form.
struct InspectionGroup {
    std::string source;
    std::vector<nlohmann::ordered_json> items;
};
nlohmann::ordered_json to_json(const InspectionGroup& group);

struct InspectSummary {
    std::uint32_t files = 0, problems = 0, skipped = 0, failed = 0, elapsed_ms = 0;
};
nlohmann::ordered_json to_json(const InspectSummary& summary);

// Whether a root-relative path, or a leading part of it, is ".git", "node_modules" or "target".
bool excluded_by_default(const fs::path& relative);

// Appends the root-relative paths of the files below `folder` (by name in byte order, depth first,
// links passed over, the default exclusions never entered).
Expected<void, EditorIoError> collect_inspect_files(const fs::path& folder, const fs::path& relative,
                                                    std::vector<fs::path>& out);

// The run's files in collection order, or the editor's error.
Result<std::vector<fs::path>> scope_files(const lsp::ThreadRootsProvider& roots, const std::string& thread_id,
                                          const InspectScope& scope);

// A worker limit of 0 means one worker.
Result<void> run_inspection(const lsp::ThreadRootsProvider& roots,
                            const std::vector<std::shared_ptr<Linter>>& linters, std::uint32_t parallelism,
                            const std::string& thread_id, const InspectScope& scope,
                            const app::CancelToken& token, const InspectSink& sink);

}  // namespace tarnwick::editor::inspect

namespace tarnwick::app {

// {"kind": "file" | "folder", "root", "path"} or {"kind": "root"}.
template <>
struct ArgDecoder<editor::inspect::InspectScope> {
    static Result<editor::inspect::InspectScope> decode(const nlohmann::json& value, std::string_view label);
};

}  // namespace tarnwick::app
