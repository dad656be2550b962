/*
 * Records which thread this server process serves by writing a small JSON file named after the
 * thread. The thread comes from the environment, is checked for use as a file name, and the file
 * is then replaced as a whole. Failures travel up as results and end as one line on standard
 * error, so the caller is not told.
 */
#include "mcp/footprint.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/mcp_footprint.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/utf8.h"

namespace tarnwick::mcp {

namespace fs = std::filesystem;

namespace {

// The thread becomes part of a file name, so anything that could lead out of the folder is
// refused: "a/b" and ".." fail, "a.b" passes.
bool is_plain_component(std::string_view thread) {
    if (thread.empty() || thread == "." || thread == ".." ||
        thread.find_first_of("/\\") != std::string_view::npos)
        return false;
    if (thread.find('\0') != std::string_view::npos) return false;
    const fs::path name = fs::path(std::string(thread) + ".json");
    return !name.has_root_path() && name.has_filename() && std::distance(name.begin(), name.end()) == 1;
}

AppError not_written(std::string reason) { return errors::footprint_not_written(std::move(reason)); }

}  // namespace

Result<void> write_footprint_file(const fs::path& folder, std::string_view thread, std::string_view at) {
    if (!is_plain_component(thread))
        return std::unexpected(not_written("'" + std::string(thread) +
                                           "' is not a plain path component, so no footprint was written"));
    // dump() throws on text that is not valid UTF-8, so both arguments must be valid;
    // write_footprint checks the thread beforehand.
    const std::string content = nlohmann::json{{"at", at}, {"thread", thread}}.dump();
    std::error_code ec;
    // A folder that already exists is not an error here.
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(not_written(ec.message()));
    if (auto saved = app::save_text_atomic(folder / (std::string(thread) + ".json"), content); !saved)
        return std::unexpected(not_written(saved.error().message()));
    return {};
}

void write_footprint() {
    const char* value = std::getenv("TARNWICK_THREAD");
    // Unset, empty or not valid UTF-8 all mean that nothing is written and nothing is reported.
    if (!value || !*value || !app::is_valid_utf8(value)) return;
    const std::string thread = value;
    const auto folder = app::footprints_dir();
    Result<void> written = folder ? write_footprint_file(*folder, thread, app::current_utc_stamp())
                                  : std::unexpected(not_written("the folder of tarnwick is unknown"));
    if (!written)
        std::fprintf(stderr, "tarnwick-mcp: footprint not written: %s\n", written.error().message().c_str());
}

}  // namespace tarnwick::mcp
