/*
 * Lists the scripts under a folder and wraps them in the command that opens them in tsserver as
 * one project. external_project_command first rules out a root with its own project file, then has
 * ScriptWalk collect the files. The walk's constructor loads the ignore rules from outside and
 * above the root; the recursion adds the rules of a folder on entry and drops them on leaving, so
 * the layer stack runs from outermost to innermost. Reaching a limit ends the whole walk but keeps
 * the files found so far.
 */
#include "editor/lsp/runtimes/external_project.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>

#include "core/ignore_match.h"
#include "editor/lsp/runtimes/files.h"

namespace tarnwick::editor::lsp::runtimes {

using nlohmann::json;

namespace {

// The text after the last dot decides, in exact case: "a.d.ts" passes as "ts", "a.TS" and
// "Makefile" do not.
bool is_script_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot + 1);
    static constexpr std::string_view kExtensions[] = {"ts", "js", "tsx", "mts", "cts", "jsx", "mjs", "cjs"};
    return std::ranges::find(kExtensions, extension) != std::end(kExtensions);
}

// A file that is missing, larger than 1 MiB or not valid UTF-8 adds no rules, and the walk goes on
// without it.
void add_ignore_file(app::IgnoreMatcher& rules, const fs::path& file) {
    auto text = read_utf8_file(file, 1 << 20);
    if (!text) return;
    for (auto line : text_lines(*text)) rules.add_line(line);
}

// Climbs from the root until a folder holds ".git", be it a folder or a file. The climb ends where
// parent_path gives the same path back, as at "/", or when a relative path has run empty.
std::optional<fs::path> repository_top(const fs::path& root) {
    for (fs::path folder = root;; folder = folder.parent_path()) {
        std::error_code ec;
        if (fs::exists(folder / ".git", ec)) return folder;
        if (folder == folder.parent_path() || folder.empty()) return std::nullopt;
    }
}

// Folders read with readdir: names and types without a stat each, the ignore files read only where
// the listing shows them, and paths relative to the walk kept as text.
class ScriptWalk {
public:
    explicit ScriptWalk(const fs::path& root) : root_(root) {
        // Inside a repository: the global excludes, its exclude file and the ignore files above the root.
        auto top = repository_top(root);
        if (!top) return;
        // For a root of /r/a/b, the folder /r gives "a/b/" and /r/a gives "b/". The root itself
        // gives none, since its paths need no prefix.
        auto above = [&](const fs::path& folder) -> std::optional<std::string> {
            const std::string below = root.lexically_relative(folder).generic_string();
            if (below == "." || below.empty()) return std::nullopt;
            return below + "/";
        };
        IgnoreLayer outer{"", {}, above(*top)};
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        if (xdg && *xdg) {
            add_ignore_file(outer.rules, fs::path(xdg) / "git" / "ignore");
        } else if (home && *home) {
            add_ignore_file(outer.rules, fs::path(home) / ".config" / "git" / "ignore");
        }
        add_ignore_file(outer.rules, *top / ".git" / "info" / "exclude");
        if (outer.rules.size() != 0) layers_.push_back(std::move(outer));
        std::vector<fs::path> folders;
        // For a root of /r/a/b in the repository /r this collects /r/a, then /r. When the root is
        // the repository's top, its parent's path is already shorter, so nothing is collected; the
        // root's own ignore files are read by walk.
        for (fs::path folder = root.parent_path(); folder.native().size() >= top->native().size();
             folder = folder.parent_path()) {
            folders.push_back(folder);
            if (folder == *top || folder == folder.parent_path()) break;
        }
        // Pushed in reverse, from the top down, because ignored() reads the stack from its back
        // and the nearest folder has to speak first.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            IgnoreLayer layer{"", {}, above(*it)};
            add_ignore_file(layer.rules, *it / ".gitignore");
            add_ignore_file(layer.rules, *it / ".ignore");
            if (layer.rules.size() != 0) layers_.push_back(std::move(layer));
        }
    }

    std::vector<fs::path> run() {
        // Moves the list out, so one ScriptWalk serves one run.
        walk(root_, "");
        return std::move(files_);
    }

private:
    // A layer's rules read paths relative to its folder: for a folder at or below the root, `base` is
    // that folder relative to the root ("" for the root); for one above it, `above` is the root's
    // path below that folder, with a trailing "/".
    struct IgnoreLayer {
        std::string base;
        app::IgnoreMatcher rules;
        std::optional<std::string> above;
    };

    // Asks the layers from the innermost outwards, and the first one with a verdict decides; a
    // deeper ignore file can thus overrule one above it. Without a verdict the path is kept.
    bool ignored(const std::string& relative, bool is_dir) const {
        for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
            // For "src/gen/a.ts", a layer with base "src" sees "gen/a.ts", the +1 skipping the
            // slash, and a layer above the root with "a/b/" sees "a/b/src/gen/a.ts". The cut
            // relies on a layer being on the stack only while paths below its base are tested.
            const std::string text = it->above          ? *it->above + relative
                                     : it->base.empty() ? relative
                                                        : relative.substr(it->base.size() + 1);
            const auto verdict = it->rules.match(text, is_dir);
            if (verdict != app::IgnoreMatcher::Verdict::none)
                return verdict == app::IgnoreMatcher::Verdict::ignored;
        }
        return false;
    }

    // False once a limit is reached.
    bool walk(const fs::path& folder, const std::string& relative) {
        DIR* dir = ::opendir(folder.c_str());
        // A folder that cannot be opened is passed over; true lets the walk go on with its
        // siblings.
        if (!dir) return true;
        struct Entry {
            std::string name;
            unsigned char type;
        };
        std::vector<Entry> entries;
        bool has_gitignore = false, has_ignore = false;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == ".gitignore") has_gitignore = true;
            if (name == ".ignore") has_ignore = true;
            // Must come after the two checks above, since the ignore files are dot files
            // themselves.
            if (name.starts_with('.') || name == "node_modules") continue;
            unsigned char type = entry->d_type;
            // Some file systems report no type in the listing, so the entry is looked up without
            // following links. What is neither a folder nor a regular file becomes DT_LNK and
            // drops out below; as links are not followed, a link to a parent cannot make the walk
            // loop.
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR || (type == DT_REG && is_script_name(name)))
                entries.push_back({std::string(name), type});
        }
        IgnoreLayer layer{relative, {}, std::nullopt};
        if (has_gitignore) add_ignore_file(layer.rules, folder / ".gitignore");
        if (has_ignore) add_ignore_file(layer.rules, folder / ".ignore");
        const bool layered = layer.rules.size() != 0;
        // Pushed before the first child is tested, so a folder's rules cover its own entries.
        // `layered` is read before the move and tells the end of the method whether there is a
        // layer to pop.
        if (layered) layers_.push_back(std::move(layer));
        // readdir gives no fixed order; sorting keeps the list, and the place where a limit cuts
        // it, the same from run to run.
        std::ranges::sort(entries, {}, &Entry::name);
        bool more = true;
        for (const auto& entry : entries) {
            const std::string child = relative.empty() ? entry.name : relative + "/" + entry.name;
            if (entry.type == DT_DIR) {
                // An ignored folder is not entered, so a rule inside it cannot bring one of its
                // files back.
                if (!ignored(child, true) && !walk(folder / entry.name, child)) {
                    more = false;
                    // Leaves the loop rather than the method, so that the layer is popped and the
                    // folder closed on this path too.
                    break;
                }
                continue;
            }
            if (ignored(child, false)) continue;
            struct stat info {};
            // A file whose size cannot be read counts as 0 bytes and is still listed. The lookup
            // uses the open folder, so the walk holds one open handle per level of depth.
            const std::uintmax_t add = ::fstatat(::dirfd(dir), entry.name.c_str(), &info, 0) == 0
                                           ? static_cast<std::uintmax_t>(info.st_size)
                                           : 0;
            // Adds without wrapping: a sum past the type's maximum stays at the maximum, which is
            // over the limit, instead of starting again near zero.
            bytes_ = add > std::numeric_limits<std::uintmax_t>::max() - bytes_
                         ? std::numeric_limits<std::uintmax_t>::max()
                         : bytes_ + add;
            // Tested before the file is added, so the one that crosses a limit is left out. With
            // 15 MiB gathered, a 2 MiB file makes 17 MiB and stops the walk; exactly 16 MiB still
            // passes. The false travels up through the callers and ends their loops as well.
            if (files_.size() >= kExternalProjectMaxFiles || bytes_ > kExternalProjectMaxBytes) {
                more = false;
                break;
            }
            files_.push_back(folder / entry.name);
        }
        if (layered) layers_.pop_back();
        ::closedir(dir);
        return more;
    }

    fs::path root_;
    std::vector<IgnoreLayer> layers_;
    std::vector<fs::path> files_;
    std::uintmax_t bytes_ = 0;
};

}  // namespace

std::vector<fs::path> external_project_files(const fs::path& root) { return ScriptWalk(root).run(); }

json external_project_root_files(const std::vector<fs::path>& files) {
    json list = json::array();
    for (const auto& file : files) list.push_back({{"fileName", path_text(file)}});
    return list;
}

std::optional<json> external_project_command(const fs::path& root) {
    std::error_code ec;
    if (fs::exists(root / "tsconfig.json", ec) || fs::exists(root / "jsconfig.json", ec)) return std::nullopt;
    auto files = external_project_files(root);
    if (files.empty()) return std::nullopt;
    // The name only labels the project under the root; no such file is written here. allowJs is
    // needed because the listed files may be JavaScript.
    json project = {{"projectFileName", path_text(root / ".tarnwick-external-project")},
                    {"rootFiles", external_project_root_files(files)},
                    {"options", {{"allowJs", true}, {"allowNonTsExtensions", true}}}};
    return json{{"command", "typescript.tsserverRequest"},
                {"arguments",
                 json::array({"openExternalProject", project, {{"isAsync", true}, {"lowPriority", true}}})}};
}

}  // namespace tarnwick::editor::lsp::runtimes
