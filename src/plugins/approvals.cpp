/*
 * Computes what a plugin folder holds now and decides whether a stored approval still fits it.
 * approval_of_folder fills a PluginApproval from the manifest and hashes the files on disk;
 * approval_covers compares that fresh value with the stored one. Both sides must come from the
 * same digest routine, as the comparison is plain equality.
 */
#include "plugins/approvals.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "core/digest.h"
#include "core/store.h"
#include "plugins/fault.h"
#include "plugins/plugin_paths.h"
#include "wasm/engine.h"

namespace tarnwick::plugins {

namespace {

// The digest of a file the plugin's folder supplies, read below the folder within `limit`.
Result<std::string> file_digest(const fs::path& folder, const fs::path& relative, std::uint64_t limit) {
    const fs::path file = folder / relative;
    auto bytes = app::read_rooted_file(folder, relative, limit);
    if (!bytes) return fault(relative.string() + ": " + app::file_fault_cause(bytes.error(), file));
    // The outer result is a failed read and the inner one an absent file, so absence is turned
    // here into the system's own "no such file" text.
    if (!*bytes)
        return fault(relative.string() + ": " +
                     std::make_error_code(std::errc::no_such_file_or_directory).message());
    return app::sha256_hex(**bytes);
}

}  // namespace

Result<PluginApproval> approval_of_folder(const fs::path& folder, const PluginManifest& manifest) {
    PluginApproval approval{.code = manifest.wasm.has_value(), .permissions = manifest.permissions};
    auto manifest_digest = file_digest(folder, "plugin.toml", app::kStoredFileLimits.max_bytes);
    if (!manifest_digest) return fault(std::move(manifest_digest).error());
    approval.manifest_sha256 = std::move(*manifest_digest);
    if (manifest.wasm) {
        // The resolved path serves as a check only; the digest below still reads by the manifest's
        // relative path.
        const auto file = resolve_inside_plugin(folder, manifest.wasm->string());
        if (!file) return fault(manifest.wasm->string() + ": not inside the plugin");
        auto digest = file_digest(folder, *manifest.wasm, wasm::kComponentMaxBytes);
        if (!digest) return fault(std::move(digest).error());
        approval.component_sha256 = std::move(*digest);
    }
    return approval;
}

bool approval_covers(const std::optional<PluginApproval>& approval, const PluginApproval& current) {
    if (!current.code && current.permissions.empty()) return true;
    if (!approval) return false;
    if (current.code && !approval->code) return false;
    // An approval for [a, b] covers a current list of [b, b], since each entry is merely looked
    // up.
    for (const auto permission : current.permissions)
        if (std::find(approval->permissions.begin(), approval->permissions.end(), permission) ==
            approval->permissions.end())
            return false;
    // Any changed byte of plugin.toml, even in a comment, gives another digest and so needs a new
    // approval.
    return approval->manifest_sha256 == current.manifest_sha256 &&
           approval->component_sha256 == current.component_sha256;
}

}  // namespace tarnwick::plugins
