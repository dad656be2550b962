// The colour scheme the Color Scheme page exports: the .icls text the page made, written over the
// file the user chose in the save dialog.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/error.h"

namespace tarnwick::editor::settings {

// Real schemes are a few hundred kilobytes; the page refuses to read more than this too.
inline constexpr std::uint64_t kSchemeFileLimit = 2u << 20;

// Whether `path` names an .icls file (the extension in any case).
bool is_scheme_file_name(const std::filesystem::path& path);

// Replaces `path` with `text` (valid UTF-8, at most kSchemeFileLimit bytes), creating its folder.
Result<void> write_scheme_file(const std::filesystem::path& path, std::string_view text);

// editor_scheme_export {path, text}: a path that is not an .icls file is refused, naming the argument.
void editor_scheme_export(app::CommandCall call);

template <class Context>
void editor_scheme_export_entry(app::CommandCall call, Context&) {
    editor_scheme_export(std::move(call));
}

// The command needs nothing of an area: the assembly joins it under any context.
template <class Context>
inline constexpr auto kSchemeCommands = std::to_array<app::CommandRow<Context>>({
    {"editor_scheme_export", app::CommandMode::asynchronous, &editor_scheme_export_entry<Context>},
});

}  // namespace tarnwick::editor::settings
