/*
 * Turns a source path into an installed plugin folder in separate steps: pick the folder, check
 * its manifest and files, then build a complete copy beside the target and swap it in by renames.
 * Nothing under the target's name is touched until the staged copy is finished. During the swap
 * the old copy waits under a sibling name, and its "data" folder travels into the staged copy
 * before that takes the target's place. Errors come back as values, and the clean-up steps ignore
 * their own failures so that the first cause is the one reported.
 */
#include "plugins/install.h"
#include "core/expected.h"

#include <cctype>

#include "plugins/archive.h"
#include "plugins/package.h"
#include "plugins/plugin_paths.h"

namespace tarnwick::plugins {

namespace {

// The same text serves as both message and reason.
PluginError invalid(std::string message) {
    return PluginError{.kind = PluginErrorKind::plugin_invalid, .message = message, .reason = message};
}

// The relative path the manifest writes, with "/" or "\" between names, as a path under `root`.
std::optional<fs::path> under(const fs::path& root, const fs::path& relative) {
    // Keep this a named string: the parts would dangle if it were a temporary.
    const std::string text = relative.string();  // the parts are views into it
    const auto parts = relative_path_components(text);
    // A path that cannot be split into plain components gives no result, which copy_plugin_files
    // turns into invalid_argument.
    if (!parts) return std::nullopt;
    fs::path out = root;
    for (const auto part : *parts) out /= std::string(part);
    return out;
}

bool ends_with_zip(const fs::path& path) {
    const std::string extension = path.extension().string();
    if (extension.size() != 4) return false;
    std::string lower;
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which bytes above 0x7F can be.
    for (const char c : extension) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == ".zip";
}

// Creates the parent folders first, so nested files can be copied in any order. Overwriting
// matters when one file is reached twice, for example a LICENSE that the manifest also names: the
// second copy would otherwise fail with file_exists.
Expected<void, std::error_code> copy_one_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec) return std::unexpected(ec);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(ec);
    return {};
}

// Each file below `shipped` that `kept` has no entry of, copied into `kept` at its place.
Expected<void, std::error_code> add_missing_files(const fs::path& shipped, const fs::path& kept) {
    std::error_code ec;
    fs::recursive_directory_iterator it(shipped, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        // Keeps the place below the root: shipped/a/b.txt goes to kept/a/b.txt, and copy_one_file
        // makes "a" if needed. A folder that holds no files is therefore not created.
        const fs::path to = kept / fs::relative(it->path(), shipped);
        // The status of the link itself is asked for, so even a dangling link counts as an entry
        // and is left alone.
        if (fs::exists(fs::symlink_status(to, ec))) continue;
        if (auto copied = copy_one_file(it->path(), to); !copied) return copied;
    }
    if (ec) return std::unexpected(ec);
    return {};
}

}  // namespace

Expected<InstallSource, PluginError> choose_plugin_source(const fs::path& path, std::uint64_t byte_limit) {
    std::error_code ec;
    // A folder whose name ends in ".zip" fails the second test and is treated as a plain folder
    // below.
    if (ends_with_zip(path) && fs::is_regular_file(path, ec)) {
        auto folder = plugin_temp_dir();
        if (!folder) return std::unexpected(std::move(folder).error());
        auto root = unpack_plugin_archive(path, *folder, byte_limit);
        if (!root) {
            // The caller never learns of this folder when unpacking fails, so it has to be removed
            // here.
            fs::remove_all(*folder, ec);
            return std::unexpected(std::move(root).error());
        }
        // The folder to install from and the folder to delete later are kept apart, because they
        // come from different calls and need not be the same path.
        return InstallSource{*root, *folder};
    }
    if (path.filename() == "plugin.toml" && fs::is_regular_file(path, ec))
        return InstallSource{path.has_parent_path() ? path.parent_path() : path, std::nullopt};
    return InstallSource{path, std::nullopt};
}

Expected<PluginManifest, PluginError> check_plugin_folder(const fs::path& folder) {
    auto manifest = read_plugin_manifest(folder);
    // Whatever stopped the manifest from being read is reported as plugin_invalid, keeping only
    // its message.
    if (!manifest) return std::unexpected(invalid(manifest.error().message()));
    for (const auto* relative : manifest_file_refs(*manifest)) {
        std::error_code ec;
        const auto file = resolve_inside_plugin(folder, relative->string());
        // A reference that does not resolve inside the plugin gets the same message as an absent
        // file. The first bad reference ends the check.
        if (!file || !fs::is_regular_file(*file, ec))
            return std::unexpected(invalid(
                relative->string() + " is missing (referenced by plugin.toml); build the plugin first"));
    }
    return std::move(*manifest);
}

Expected<void, std::error_code> copy_plugin_files(const fs::path& source, const PluginManifest& manifest,
                                                  const fs::path& destination) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return std::unexpected(ec);
    if (auto copied = copy_one_file(source / "plugin.toml", destination / "plugin.toml"); !copied)
        return copied;
    for (const auto* relative : manifest_file_refs(manifest)) {
        const auto from = resolve_inside_plugin(source, relative->string());
        // The source file is resolved on disk, but the destination is built from names alone, as
        // nothing exists there yet.
        const auto to = under(destination, *relative);
        if (!from || !to) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
        if (auto copied = copy_one_file(*from, *to); !copied) return copied;
    }
    // Licence files are optional: an absent one is passed over silently, and so is a link, since
    // its own status is not that of a regular file.
    for (const char* name : kLicenceFiles)
        if (fs::is_regular_file(fs::symlink_status(source / name, ec)))
            if (auto copied = copy_one_file(source / name, destination / name); !copied) return copied;
    return {};
}

// Canonical paths need both folders to exist, so a missing or unreadable one makes the answer
// false, not an error.
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    const auto ca = fs::canonical(a, ea);
    const auto cb = fs::canonical(b, eb);
    return !ea && !eb && ca == cb;
}

Expected<void, std::error_code> plain_rename(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return std::unexpected(ec);
    return {};
}

Expected<void, PluginError> replace_installed_folder(const fs::path& source, const PluginManifest& manifest,
                                                     const fs::path& target, const FolderRename& rename) {
    const fs::path parent = target.parent_path();
    // Both working folders sit in the target's own parent, so the moves normally stay on one file
    // system, where a folder can be renamed whole.
    const fs::path staging = parent / (".install-" + manifest.id);
    const fs::path aside = parent / (".previous-" + manifest.id);
    std::error_code ignored;
    // Leftovers of an interrupted run would otherwise mix into the new copy or block the rename to
    // the aside name.
    fs::remove_all(staging, ignored);
    fs::remove_all(aside, ignored);
    // Every failure drops the staged copy and names the target, whichever path the step was
    // working on.
    auto fail = [&](const std::error_code& ec) {
        fs::remove_all(staging, ignored);
        return std::unexpected(io_error_with_path(target, ec));
    };
    if (auto copied = copy_plugin_files(source, manifest, staging); !copied) return fail(copied.error());

    std::error_code ec;
    // The link's own status is used, so a dangling link at the target also counts as an old copy
    // and is moved aside.
    const bool had_old = fs::exists(fs::symlink_status(target, ec));
    if (!had_old) {
        if (auto moved = rename(staging, target); !moved) return fail(moved.error());
        return {};
    }
    // The old copy goes aside whole, so any later failure can put it back untouched but for "data".
    if (auto moved = rename(target, aside); !moved) return fail(moved.error());
    bool data_moved = false;
    // Undoes the swap in reverse. The data folder must leave staging first, because fail() deletes
    // staging and the user's data would go with it. The moves call fs::rename directly, so a
    // failing `rename` argument does not also stop the recovery.
    auto put_back = [&](const std::error_code& cause) {
        if (data_moved) {
            fs::remove_all(aside / "data", ignored);
            fs::rename(staging / "data", aside / "data", ignored);
        }
        fs::remove_all(target, ignored);
        fs::rename(aside, target, ignored);
        return fail(cause);
    };
    if (fs::is_directory(fs::symlink_status(aside / "data", ec))) {
        // Shipped data steps out of the way because the old folder is about to take its name. The
        // spare name lies inside staging, so fail() clears it too.
        const fs::path shipped = staging / ".shipped-data";
        const bool ships_data = fs::exists(fs::symlink_status(staging / "data", ec));
        if (ships_data) {
            if (auto moved = rename(staging / "data", shipped); !moved) return put_back(moved.error());
        }
        if (auto moved = rename(aside / "data", staging / "data"); !moved) {
            if (ships_data) fs::rename(shipped, staging / "data", ignored);
            return put_back(moved.error());
        }
        // Set as soon as the move succeeds, since from here on any failure has to carry the data
        // back.
        data_moved = true;
        if (ships_data) {
            // Old files win: with a.txt kept and a.txt and b.txt shipped, the kept a.txt stays and
            // b.txt is added.
            if (auto added = add_missing_files(shipped, staging / "data"); !added)
                return put_back(added.error());
            // Has to happen before staging becomes the target, or the spare folder would end up in
            // the installed plugin.
            fs::remove_all(shipped, ignored);
        }
    }
    if (auto moved = rename(staging, target); !moved) return put_back(moved.error());
    // The old copy is deleted last, once the new one is in place; a failure here does not fail the
    // install.
    fs::remove_all(aside, ignored);
    return {};
}

}  // namespace tarnwick::plugins
