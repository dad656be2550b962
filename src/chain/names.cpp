/*
 * Turns outside texts into names and keys that fit in a path, and gives the chain's documents
 * their folder and their writer. Texts are walked by UTF-8 sequence rather than by byte, so
 * characters are counted, replaced and cut whole.
 */
#include "chain/names.h"

#include "core/error_log.h"
#include "core/folders.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "threads/names.h"

namespace tarnwick::chain {

std::string plain_file_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const char c = text.front();
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.';
        out += plain ? c : '_';
        // Steps over the whole sequence, so "a/é" becomes "a__" although é takes two bytes.
        text.remove_prefix(plain ? 1 : app::decode_utf8(text).length);
    }
    return out;
}

std::optional<std::string> file_name_part(std::string_view text) {
    std::string out = plain_file_characters(text);
    // Dots pass the filter above, so these two names must be refused here; "../x" has already
    // become ".._x" and is an ordinary name.
    if (out.empty() || out == "." || out == ".." || !app::is_single_component(out)) return std::nullopt;
    return out;
}

std::vector<std::string> nul_separated(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        auto end = text.find('\0');
        // Without a further NUL, `end` is npos and substr takes the rest, so a last name lacking
        // its terminator is kept.
        auto piece = text.substr(0, end);
        if (!piece.empty()) out.emplace_back(piece);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

bool write_run_document(const fs::path& path, std::string_view text, std::string_view what) {
    if (auto written = app::save_text_atomic(path, text); !written) {
        app::log_error("[chain] " + std::string(what) + " could not be written to " + path.string() + ": " +
                       written.error().message());
        return false;
    }
    return true;
}

Result<fs::path> run_folder(std::string_view run_folder_name) {
    auto data = TRY(app::ui_state_dir());
    // A name that does not fit is refused, not rewritten as file_name_part would do.
    if (!app::is_single_component(run_folder_name))
        return std::unexpected(errors::io_error("'" + std::string(run_folder_name) +
                                                "' cannot name a run's folder: the path would leave " +
                                                (data / "runs").string()));
    return data / "runs" / std::string(run_folder_name);
}

}  // namespace tarnwick::chain

namespace tarnwick::chain {

namespace {
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        text.remove_prefix(app::decode_utf8(text).length);
        ++count;
    }
    return count;
}
}  // namespace

std::string chain_key(const std::optional<std::string>& identifier, std::string_view thread_id) {
    if (identifier) return *identifier;
    std::string_view rest = thread_id;
    for (int i = 0; i < 8 && !rest.empty(); ++i) rest.remove_prefix(app::decode_utf8(rest).length);
    // `rest` is what follows the first eight characters, so the size difference is their length in
    // bytes and the cut never splits a character.
    return std::string(thread_id.substr(0, thread_id.size() - rest.size()));
}

std::string chain_slug(std::string_view title, std::string_view key) {
    const std::size_t chars = scalar_count(key);
    // The test keeps the unsigned subtraction from wrapping. A key of 4 characters leaves 95 for
    // the slug, so "<slug>-<key>" stays within 100.
    return threads::slugify(title, chars > 99 ? 0 : 99 - chars);
}

}  // namespace tarnwick::chain
