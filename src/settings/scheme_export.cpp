/*
 * Writes a colour scheme's text to a path the page sends. The command reads both arguments, checks
 * the file name, then leaves the size and encoding checks to write_scheme_file, so a refused text
 * never reaches the disk.
 */
#include "settings/scheme_export.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/store.h"
#include "core/utf8.h"

namespace tarnwick::editor::settings {

bool is_scheme_file_name(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::ranges::transform(ext, ext.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Dark.ICLS passes, since the extension was lowered above; a bare .icls is a name without an
    // extension and is refused.
    return ext == ".icls" && path.filename() != ".icls";
}

Result<void> write_scheme_file(const std::filesystem::path& path, std::string_view text) {
    const auto shown = app::to_valid_utf8(path.native());
    // Exactly 2097152 bytes still pass; the length is checked before the whole text is scanned as
    // UTF-8.
    if (text.size() > kSchemeFileLimit)
        return std::unexpected(errors::file_too_large(shown, text.size(), kSchemeFileLimit));
    if (!app::is_valid_utf8(text)) return std::unexpected(errors::file_not_text(shown));
    return app::save_text_atomic(path, text);
}

void editor_scheme_export(app::CommandCall call) {
    auto path = TRY_ARG(call, required<app::AbsolutePath>("path")).path;
    auto text = TRY_ARG(call, required<std::string>("text"));
    if (!is_scheme_file_name(path)) {
        call.reject_text("invalid args `path` for command `editor_scheme_export`: not an .icls file");
        return;
    }
    call.answer(write_scheme_file(path, text));
}

}  // namespace tarnwick::editor::settings
