/*
 * Fills a tool's folder and keeps the version installed before until the new one has proved
 * complete. Both install functions hand their work to staged as a callback: it renames the current
 * folder away, makes an empty one, runs the callback, and looks for the tool's program before it
 * deletes the old version. Where the program does not land in a searched folder, a small shell
 * script is written that starts it. settle_previous_version and restore_interrupted_installs deal
 * with set-aside folders that an unfinished run left behind.
 */
#include "installer/staging.h"

#include <algorithm>
#include <fstream>

#include "core/try.h"
#include "installer/archive.h"

namespace tarnwick::installer {

namespace {

AppError io_error(const std::error_code& ec) { return errors::install_io(ec.message()); }

// Makes one shell word in which nothing is expanded. A single quote cannot stand inside single
// quotes, so it closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string sh_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Replaces the file with a script of the owner's that others may run.
Unpacked<> write_script(const fs::path& path, const std::string& content) {
    std::error_code ec;
    // Removing first means the write creates a new file. Opening an existing symlink would write
    // through to whatever it points at. An error here is ignored, since a path that still cannot
    // be written fails below.
    fs::remove(path, ec);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        // Buffered bytes may fail only when they reach the file, so the stream is flushed before
        // its state is tested.
        out.flush();
        if (!out) return std::unexpected(errors::install_io(path.string() + " could not be written"));
    }
    fs::permissions(path,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    if (ec) return std::unexpected(io_error(ec));
    return {};
}

// Staging: the installed version set aside, a fresh tool folder made. `moved` says whether there
// is a previous version to put back.
Unpacked<> stage(const fs::path& folder, const fs::path& previous, bool& moved) {
    std::error_code ec;
    moved = false;
    // symlink_status does not follow links, so a dangling symlink at this path also counts as
    // present and is moved aside.
    if (fs::exists(fs::symlink_status(folder, ec))) {
        // A rename onto a folder with content fails, so a leftover previous folder must have been
        // settled before this runs.
        fs::rename(folder, previous, ec);
        if (ec) return std::unexpected(io_error(ec));
        // Set before the new folder is made, so the caller knows to put the old version back if
        // that step fails.
        moved = true;
    }
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(io_error(ec));
    return {};
}

// The half-filled folder has to go first, because the rename cannot replace a folder that has
// content. If the rename fails, the old version stays under its ".previous-" name, where
// restore_interrupted_installs can pick it up.
void rollback(const fs::path& folder, const fs::path& previous, bool moved) {
    remove_entry(folder);
    std::error_code ec;
    if (moved) fs::rename(previous, folder, ec);
}

void commit(const fs::path& previous) { remove_entry(previous); }

// A failure past the staging puts the previous version back before it is answered.
Unpacked<> staged(const InstallContext& ctx, const ToolSpec& tool, const std::function<Unpacked<>()>& fill) {
    const auto folder = tool_folder(ctx.tools_folder, tool.name);
    const auto previous = previous_folder(ctx.tools_folder, tool.name);
    bool moved = false;
    if (auto ok = stage(folder, previous, moved); !ok) {
        // When the rename itself failed, `folder` is still the installed version, and a rollback
        // would delete it. Only a failure after the move is undone.
        if (moved) rollback(folder, previous, moved);
        return ok;
    }
    auto filled = fill();
    if (filled) {
        // Commands that succeed, or an archive that unpacks, do not yet prove there is a program
        // to start. A missing one counts as a failed fill and is rolled back.
        if (!find_on_path(tool.binary, tool_search_dirs(folder)))
            filled = std::unexpected(errors::install_program_missing(tool.binary));
    }
    if (!filled) {
        rollback(folder, previous, moved);
        return filled;
    }
    commit(previous);
    return {};
}

// Runs in the tools folder, not the tool's own. `quiet` suppresses the step and output events,
// while `collected` receives the lines either way.
Unpacked<> run_command(const InstallContext& ctx, const ToolCommand& command,
                       std::vector<std::string>* collected = nullptr, bool quiet = false) {
    if (!quiet) ctx.sink(InstallEvent::step(InstallStage::run, command_line_text(command)));
    auto ran =
        ctx.runner.run(command, ctx.tools_folder, ctx.path_value, ctx.cancel, [&](const std::string& line) {
            if (collected) collected->push_back(line);
            if (quiet) return;
            InstallEvent event;
            event.kind = InstallEvent::Kind::output;
            event.line = line;
            ctx.sink(event);
        });
    TRY_VOID(ran);
    return {};
}

// The stub is in "gem-bin", which tool_search_dirs does not cover, so the script at the top is
// what staged finds. It sets both gem variables to this tool's "gems" folder before it starts the
// stub.
Unpacked<> gem_launcher(const fs::path& folder, const ToolSpec& tool) {
    const auto gems = folder / "gems";
    const auto stub = folder / "gem-bin" / tool.binary;
    // gem may end without having made the stub: then there is nothing to start.
    std::error_code ec;
    if (!fs::is_regular_file(stub, ec)) return std::unexpected(errors::install_program_missing(tool.binary));
    return write_script(folder / tool.binary, "#!/bin/sh\nexport GEM_HOME=" + sh_quote(gems.string()) +
                                                  "\nexport GEM_PATH=" + sh_quote(gems.string()) + "\nexec " +
                                                  sh_quote(stub.string()) + " \"$@\"\n");
}

Unpacked<> dotnet_launcher(const InstallContext& ctx, const fs::path& folder, const ToolSpec& tool) {
    std::vector<std::string> lines;
    std::optional<std::string> root;
    // The runtime list is optional: if the command fails or no root can be read from it, the
    // script is written without DOTNET_ROOT.
    if (run_command(ctx, {"dotnet", {"--list-runtimes"}, {}}, &lines, true))
        root = dotnet_root_from_runtimes(lines);
    // "tool" is not a searched folder either, so the launcher goes into "bin", which is.
    const auto program = folder / "tool" / tool.binary;
    std::error_code ec;
    if (!fs::is_regular_file(program, ec))
        return std::unexpected(errors::install_program_missing(tool.binary));
    fs::create_directories(folder / "bin", ec);
    if (ec) return std::unexpected(io_error(ec));
    std::string script = "#!/bin/sh\n";
    if (root) script += "export DOTNET_ROOT=" + sh_quote(*root) + "\n";
    script += "exec " + sh_quote(program.string()) + " \"$@\"\n";
    return write_script(folder / "bin" / tool.binary, script);
}

}  // namespace

std::string tool_search_dirs(const fs::path& folder) {
    std::string value;
    for (const auto& dir : {folder, folder / "bin", folder / "Scripts"}) {
        const std::string text = dir.string();
        // A colon separates PATH entries and cannot be escaped, so a folder containing one would
        // be read as two. Otherwise /t/x gives "/t/x:/t/x/bin:/t/x/Scripts".
        if (text.find(':') != std::string::npos) return {};
        if (!value.empty()) value += ':';
        value += text;
    }
    return value;
}

void remove_entry(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

Unpacked<> settle_previous_version(const fs::path& tools, std::string_view name) {
    std::error_code ec;
    fs::create_directories(tools, ec);
    if (ec) return std::unexpected(io_error(ec));
    const auto folder = tool_folder(tools, name);
    const auto previous = previous_folder(tools, name);
    if (!fs::exists(fs::symlink_status(previous, ec))) return {};
    if (!fs::exists(fs::symlink_status(folder, ec))) {
        // Only the set-aside version exists, which is the state stage passes through between its
        // rename and making the new folder.
        fs::rename(previous, folder, ec);
        if (ec) return std::unexpected(io_error(ec));
        return {};
    }
    remove_entry(previous);
    return {};
}

void restore_interrupted_installs(const fs::path& tools) {
    std::error_code ec;
    for (fs::directory_iterator it(tools, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The prefix is 10 characters long, so ".previous-gopls" gives "gopls". A bare
        // ".previous-" is passed over, because its empty name would stand for the tools folder
        // itself.
        if (name.starts_with(".previous-") && name.size() > 10) {
            // A separate error code keeps a failure on one entry from ending the loop over the
            // others.
            std::error_code status_ec;
            if (!fs::exists(fs::symlink_status(tools / name.substr(10), status_ec)))
                fs::rename(it->path(), tools / name.substr(10), status_ec);
        }
    }
}

Unpacked<> install_with_commands(const InstallContext& ctx, const ToolSpec& tool,
                                 const std::vector<ToolCommand>& commands) {
    return staged(ctx, tool, [&]() -> Unpacked<> {
        for (const auto& command : commands) {
            // Looked at before each command, so a cancel that arrives between two of them does not
            // start the next.
            if (ctx.cancel.load()) return std::unexpected(errors::install_cancelled());
            if (auto ran = run_command(ctx, command); !ran) return ran;
        }
        const auto folder = tool_folder(ctx.tools_folder, tool.name);
        // Gems and dotnet tools need a launcher script. For other sources nothing is added, and
        // the lookup in staged decides whether the commands put the program in place.
        if (std::holds_alternative<Gem>(tool.source)) return gem_launcher(folder, tool);
        if (std::holds_alternative<DotnetTool>(tool.source)) return dotnet_launcher(ctx, folder, tool);
        return {};
    });
}

Unpacked<> install_download(const InstallContext& ctx, const ToolSpec& tool, const ResolvedDownload& download,
                            std::string_view bytes) {
    return staged(ctx, tool, [&]() -> Unpacked<> {
        const auto folder = tool_folder(ctx.tools_folder, tool.name);
        ctx.sink(InstallEvent::step(InstallStage::extract, folder.string()));
        if (auto unpacked = unpack_archive(download.archive, bytes, folder, tool.binary); !unpacked)
            return unpacked;
        if (auto placed = place_executable(folder, tool); !placed) return placed;
        std::ofstream version(folder / ".version", std::ios::binary | std::ios::trunc);
        version << download.version;
        version.flush();
        // A version file that cannot be written fails the whole install, and staged rolls it back.
        if (!version)
            return std::unexpected(
                errors::install_io((folder / ".version").string() + " could not be written"));
        return {};
    });
}

// Searches level by level, so the shallowest match wins: "z/tool" is found before "a/b/tool". A
// folder that cannot be opened ends the whole search without a result.
std::optional<fs::path> find_file_breadth_first(const fs::path& root, std::string_view name) {
    std::vector<fs::path> level{root};
    while (!level.empty()) {
        std::vector<fs::path> next;
        for (const auto& dir : level) {
            std::vector<fs::directory_entry> entries;
            std::error_code ec;
            fs::directory_iterator it(dir, ec);
            if (ec) return std::nullopt;
            for (fs::directory_iterator end; it != end; it.increment(ec)) {
                if (ec) return std::nullopt;
                entries.push_back(*it);
            }
            // Directory order is unspecified. Sorting by name makes the choice between matches at
            // the same depth repeatable.
            std::ranges::sort(entries, {},
                              [](const fs::directory_entry& e) { return e.path().filename().native(); });
            for (const auto& entry : entries) {
                std::error_code type_ec;
                const auto status = entry.symlink_status(type_ec);
                // Symlinks are neither followed nor matched, which keeps the search inside `root`
                // and free of loops.
                if (type_ec || fs::is_symlink(status)) continue;
                if (fs::is_directory(status))
                    next.push_back(entry.path());
                else if (fs::is_regular_file(status) && entry.path().filename() == name)
                    return entry.path();
            }
        }
        level = std::move(next);
    }
    return std::nullopt;
}

Unpacked<> place_executable(const fs::path& folder, const ToolSpec& tool) {
    auto found = find_file_breadth_first(folder, tool.binary);
    bool under_launcher = false;
    if (!found) {
        // The names are tried in their listed order, and an earlier one wins even if a later one
        // lies nearer the top.
        for (const auto& launcher : tool.launchers) {
            if ((found = find_file_breadth_first(folder, launcher))) break;
        }
        under_launcher = true;
    }
    if (!found)
        return std::unexpected(errors::install_archive_invalid(tool.binary + " is not in the archive"));
    const auto parent = found->parent_path();
    // A program in one of these three folders is already found by its own name. A launcher has
    // been found under another name, so it gets a script even there.
    if (!under_launcher && (parent == folder || parent == folder / "bin" || parent == folder / "Scripts"))
        return {};
    // The script finds the program relative to its own location, so the folder can be renamed. For
    // "pkg/tool" the path part is "$(dirname -- "$0")"/'pkg/tool'.
    const auto relative = found->lexically_relative(folder).generic_string();
    return write_script(folder / tool.binary,
                        "#!/bin/sh\nexec \"$(dirname -- \"$0\")\"/" + sh_quote(relative) + " \"$@\"\n");
}

// A line "Microsoft.NETCore.App 8.0.1 [/usr/share/dotnet/shared/Microsoft.NETCore.App]" gives
// "/usr/share/dotnet". The first matching line decides: if it is malformed, later ones are not
// tried.
std::optional<std::string> dotnet_root_from_runtimes(const std::vector<std::string>& lines) {
    constexpr std::string_view prefix = "Microsoft.NETCore.App ";
    auto line = std::ranges::find_if(
        lines, [&](const std::string& l) { return l.size() > 21 && l.starts_with(prefix); });
    if (line == lines.end()) return std::nullopt;
    const auto open = line->find('[');
    if (open == std::string::npos || !line->ends_with(']')) return std::nullopt;
    // The 2 taken off the length stands for the opening and closing brackets.
    const fs::path runtime = line->substr(open + 1, line->size() - open - 2);
    const auto root = runtime.parent_path().parent_path();
    // Paths too short to hold a root are refused: "a/b" leaves an empty one, and "/" is its own
    // parent.
    if (runtime.parent_path() == runtime || root.empty() || !runtime.has_parent_path() ||
        !runtime.parent_path().has_parent_path())
        return std::nullopt;
    return root.string();
}

}  // namespace tarnwick::installer
