#include "platform/open_external.h"

#include <thread>

#include "core/utf8.h"
#include "platform/process.h"

namespace tarnwick::platform {

namespace {

std::string path_text(const std::filesystem::path& path) { return app::to_valid_utf8(path.native()); }

}  // namespace

RevealCommand reveal_command_for(std::string_view platform, const std::filesystem::path& path) {
    if (platform == "windows") return {"explorer", {"/select," + path_text(path)}};
    if (platform == "macos") return {"open", {"-R", path_text(path)}};
    // "/a/b/" names the folder b: drop the empty last component before taking the parent.
    std::filesystem::path folder = path;
    if (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();
    std::filesystem::path parent = folder.parent_path();
    if (parent.empty() || parent == folder) parent = folder;
    return {"xdg-open", {path_text(parent)}};
}

Result<void> start_detached(const RevealCommand& command) {
    SpawnOptions options{
        .argv = {command.program}, .in = Stdio::null, .out = Stdio::null, .err = Stdio::null};
    options.argv.insert(options.argv.end(), command.args.begin(), command.args.end());
    auto started = spawn_process(options);
    if (!started) return std::unexpected(errors::platform_refused(started.error().message()));
    // Reaped on a thread of its own; nobody waits for the program to end.
    std::thread([child = started->child()] {
        ignore_failure(child->wait(), "nobody waits for the program's end");
    }).detach();
    return {};
}

Result<void> reveal_in_file_manager(const std::filesystem::path& folder) {
    return start_detached(reveal_command_for(kRevealPlatform, folder));
}

Result<void> open_external(std::string_view target) {
    // xdg-open takes no "--": a target that begins with "-" would be read as one of its options.
    if (target.empty() || target.starts_with('-'))
        return std::unexpected(
            errors::platform_refused("'" + std::string(target) + "' is not a file or an address"));
    return start_detached({"xdg-open", {std::string(target)}});
}

}  // namespace tarnwick::platform
