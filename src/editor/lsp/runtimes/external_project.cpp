#include "editor/lsp/runtimes/external_project.h"

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>

#include "core/ignore_match.h"
#include "editor/lsp/runtimes/files.h"

namespace tarnwick::editor::lsp::runtimes {

using nlohmann::json;

namespace {

bool is_script_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot + 1);
    static constexpr std::string_view kExtensions[] = {"ts", "js", "tsx", "mts", "cts", "jsx", "mjs", "cjs"};
    return std::ranges::find(kExtensions, extension) != std::end(kExtensions);
}

// The rules of one folder's ignore files, read relative to that folder.
struct IgnoreLayer {
    fs::path folder;
    app::IgnoreMatcher rules;
};

void add_ignore_file(app::IgnoreMatcher& rules, const fs::path& file) {
    auto text = read_utf8_file(file, 1 << 20);
    if (!text) return;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        rules.add_line(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
}

std::optional<fs::path> repository_top(const fs::path& root) {
    for (fs::path folder = root;; folder = folder.parent_path()) {
        std::error_code ec;
        if (fs::exists(folder / ".git", ec)) return folder;
        if (folder == folder.parent_path() || folder.empty()) return std::nullopt;
    }
}

std::string relative_text(const fs::path& path, const fs::path& base) {
    return path.lexically_relative(base).generic_string();
}

class ScriptWalk {
public:
    explicit ScriptWalk(const fs::path& root) {
        // Inside a repository: the global excludes, its exclude file and the ignore files above the root.
        if (auto top = repository_top(root)) {
            IgnoreLayer outer{*top, {}};
            const char* xdg = std::getenv("XDG_CONFIG_HOME");
            const char* home = std::getenv("HOME");
            if (xdg && *xdg) {
                add_ignore_file(outer.rules, fs::path(xdg) / "git" / "ignore");
            } else if (home && *home) {
                add_ignore_file(outer.rules, fs::path(home) / ".config" / "git" / "ignore");
            }
            add_ignore_file(outer.rules, *top / ".git" / "info" / "exclude");
            layers_.push_back(std::move(outer));
            std::vector<fs::path> above;
            for (fs::path folder = root.parent_path(); folder.native().size() >= top->native().size();
                 folder = folder.parent_path()) {
                above.push_back(folder);
                if (folder == *top || folder == folder.parent_path()) break;
            }
            for (auto it = above.rbegin(); it != above.rend(); ++it) push_layer(*it);
        }
    }

    std::vector<fs::path> run(const fs::path& root) {
        walk(root);
        return std::move(files_);
    }

private:
    void push_layer(const fs::path& folder) {
        IgnoreLayer layer{folder, {}};
        add_ignore_file(layer.rules, folder / ".gitignore");
        add_ignore_file(layer.rules, folder / ".ignore");
        layers_.push_back(std::move(layer));
    }

    bool ignored(const fs::path& path, bool is_dir) const {
        for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
            if (it->rules.size() == 0) continue;
            const auto verdict = it->rules.match(relative_text(path, it->folder), is_dir);
            if (verdict != app::IgnoreMatcher::Verdict::none)
                return verdict == app::IgnoreMatcher::Verdict::ignored;
        }
        return false;
    }

    // False once a limit is reached.
    bool walk(const fs::path& folder) {
        push_layer(folder);
        std::vector<fs::directory_entry> entries;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().native();
            if (name.starts_with('.') || name == "node_modules") continue;
            entries.push_back(*it);
        }
        std::ranges::sort(entries, [](const fs::directory_entry& a, const fs::directory_entry& b) {
            return a.path().filename().native() < b.path().filename().native();
        });
        bool more = true;
        for (const auto& entry : entries) {
            std::error_code type_ec;
            const bool link = entry.is_symlink(type_ec);
            if (type_ec || link) continue;
            if (entry.is_directory(type_ec)) {
                if (!ignored(entry.path(), true) && !walk(entry.path())) {
                    more = false;
                    break;
                }
                continue;
            }
            if (!entry.is_regular_file(type_ec) || !is_script_name(entry.path().filename().native()))
                continue;
            if (ignored(entry.path(), false)) continue;
            std::error_code size_ec;
            const std::uintmax_t size = entry.file_size(size_ec);
            const std::uintmax_t add = size_ec ? 0 : size;
            bytes_ = add > std::numeric_limits<std::uintmax_t>::max() - bytes_
                         ? std::numeric_limits<std::uintmax_t>::max()
                         : bytes_ + add;
            if (files_.size() >= kExternalProjectMaxFiles || bytes_ > kExternalProjectMaxBytes) {
                more = false;
                break;
            }
            files_.push_back(entry.path());
        }
        layers_.pop_back();
        return more;
    }

    std::vector<IgnoreLayer> layers_;
    std::vector<fs::path> files_;
    std::uintmax_t bytes_ = 0;
};

}  // namespace

std::vector<fs::path> external_project_files(const fs::path& root) { return ScriptWalk(root).run(root); }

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
    json project = {{"projectFileName", path_text(root / ".tarnwick-external-project")},
                    {"rootFiles", external_project_root_files(files)},
                    {"options", {{"allowJs", true}, {"allowNonTsExtensions", true}}}};
    return json{{"command", "typescript.tsserverRequest"},
                {"arguments",
                 json::array({"openExternalProject", project, {{"isAsync", true}, {"lowPriority", true}}})}};
}

}  // namespace tarnwick::editor::lsp::runtimes
