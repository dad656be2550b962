#include "shell/page_dialogs.h"
#include "core/expected.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "core/folders.h"
#include "core/utf8.h"

namespace tarnwick::shell {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string listed_path_text(const fs::path& path) { return app::to_valid_utf8(path.native()); }

Expected<fs::path, std::string> absolute_path_arg(const json& value, std::string_view what) {
    if (!value.is_string()) return std::unexpected(std::string(what) + " must be a text");
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos)
        return std::unexpected(std::string(what) + " must be an absolute path, not '" +
                               app::to_valid_utf8(text) + "'");
    fs::path path = fs::path(text).lexically_normal();
    if (path.native().size() > 1 && path.native().ends_with('/')) path = path.parent_path();
    return path;
}

std::string_view dialog_kind_name(DialogRequest::Kind kind) {
    switch (kind) {
        case DialogRequest::Kind::folder:
            return "folder";
        case DialogRequest::Kind::open_file:
            return "openFile";
        case DialogRequest::Kind::save_file:
            return "saveFile";
    }
    return "openFile";
}

json dialog_optional_text(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// What the native dialog would not let through for this kind.
std::optional<std::string> dialog_answer_refusal(DialogRequest::Kind kind, const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    const std::string shown = listed_path_text(path);
    switch (kind) {
        case DialogRequest::Kind::folder:
            if (!fs::is_directory(status)) return shown + " is not a folder";
            return std::nullopt;
        case DialogRequest::Kind::open_file:
            if (!fs::is_regular_file(status)) return shown + " is not a file";
            return std::nullopt;
        case DialogRequest::Kind::save_file:
            if (fs::is_directory(status)) return shown + " is a folder";
            if (!fs::is_directory(path.parent_path(), ec)) return "the folder of " + shown + " is not there";
            return std::nullopt;
    }
    return std::nullopt;
}

// The shell's text as its failure.
std::unexpected<AppError> dialog_refusal(std::string text) {
    return std::unexpected(errors::shell_refused(std::move(text)));
}

}  // namespace

Result<json> list_folder(const json& args) {
    if (!args.is_object()) return dialog_refusal("the listing's arguments must be an object");
    const auto home = app::profile_dir();
    fs::path folder;
    if (auto given = args.find("path"); given != args.end() && !given->is_null()) {
        auto path = absolute_path_arg(*given, "the folder");
        if (!path) return dialog_refusal(path.error());
        folder = std::move(*path);
    } else if (home) {
        folder = *home;
    } else {
        return std::unexpected(home.error());
    }
    bool hidden = false;
    if (auto flag = args.find("hidden"); flag != args.end() && !flag->is_null()) {
        if (!flag->is_boolean()) return dialog_refusal("`hidden` must be true or false");
        hidden = flag->get<bool>();
    }

    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return dialog_refusal("cannot read " + listed_path_text(folder) + ": " + std::strerror(errno));
    struct Entry {
        bool is_folder;
        std::string name;
        std::string_view kind;
    };
    std::vector<Entry> entries;
    bool truncated = false;
    std::size_t unnamed = 0;
    while (dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        if (!hidden && name.starts_with('.')) continue;
        if (!app::is_valid_utf8(name)) {
            ++unnamed;
            continue;
        }
        if (entries.size() == kFolderListLimit) {
            truncated = true;
            break;
        }
        // A link counts as what it leads to; a broken one is neither.
        struct stat info {};
        std::string_view kind = "other";
        if (::fstatat(::dirfd(dir), item->d_name, &info, 0) == 0)
            kind = S_ISDIR(info.st_mode) ? "folder" : S_ISREG(info.st_mode) ? "file" : "other";
        entries.push_back({kind == "folder", std::string(name), kind});
    }
    ::closedir(dir);
    std::ranges::sort(entries, [](const Entry& a, const Entry& b) {
        if (a.is_folder != b.is_folder) return a.is_folder;
        return a.name < b.name;
    });
    json list = json::array();
    for (const auto& entry : entries) list.push_back({{"name", entry.name}, {"kind", entry.kind}});
    return json{
        {"path", listed_path_text(folder)},
        {"parent", folder.has_relative_path() ? json(listed_path_text(folder.parent_path())) : json(nullptr)},
        {"home", home ? json(listed_path_text(*home)) : json(nullptr)},
        {"entries", std::move(list)},
        {"truncated", truncated},
        {"unnamed", unnamed}};
}

json PageDialogs::open(const DialogRequest& request, DialogAnswer answer) {
    json filters = json::array();
    for (const auto& filter : request.filters)
        filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_id_++;
    json shown = {
        {"id", id},
        {"kind", dialog_kind_name(request.kind)},
        {"title", request.title},
        {"startingFolder",
         request.starting_folder ? json(listed_path_text(*request.starting_folder)) : json(nullptr)},
        {"fileName", dialog_optional_text(request.file_name)},
        {"filters", std::move(filters)}};
    if (request.window) shown["window"] = *request.window;
    open_.emplace(id, Open{request.kind, shown, std::move(answer)});
    return shown;
}

Result<std::uint64_t> PageDialogs::answer(const json& args) {
    if (!args.is_object()) return dialog_refusal("the answer's arguments must be an object");
    auto id = args.find("id");
    if (id == args.end() || !id->is_number_unsigned())
        return dialog_refusal("the answer needs the dialog's `id`");
    const std::uint64_t key = id->get<std::uint64_t>();
    std::optional<fs::path> chosen;
    if (auto path = args.find("path"); path != args.end() && !path->is_null()) {
        auto absolute = absolute_path_arg(*path, "the chosen path");
        if (!absolute) return dialog_refusal(absolute.error());
        chosen = std::move(*absolute);
    }
    DialogAnswer settle;
    {
        std::lock_guard lock(mutex_);
        auto it = open_.find(key);
        if (it == open_.end()) return dialog_refusal("there is no open dialog " + std::to_string(key));
        if (chosen)
            if (auto refusal = dialog_answer_refusal(it->second.kind, *chosen))
                return dialog_refusal(*refusal);
        settle = std::move(it->second.answer);
        open_.erase(it);
    }
    settle(std::move(chosen));
    return key;
}

json PageDialogs::open_requests() const {
    std::lock_guard lock(mutex_);
    json out = json::array();
    for (const auto& [id, dialog] : open_) out.push_back(dialog.request);
    return out;
}

void PageDialogs::close_all() {
    std::map<std::uint64_t, Open> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(open_);
    }
}

}  // namespace tarnwick::shell
