#include "platform/process_lookup.h"
#include "core/expected.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnwick::platform {

namespace {

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::vector<std::string> split_path_list(std::string_view path) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) folders.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::optional<fs::path> find_program_in_path(std::string_view name, std::string_view path) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        std::string candidate(name);
        if (is_executable_file(candidate)) return fs::path(candidate);
        return std::nullopt;
    }
    for (const auto& folder : split_path_list(path)) {
        std::string candidate = folder;
        if (candidate.back() != '/') candidate += '/';
        candidate += name;
        if (is_executable_file(candidate)) return fs::path(candidate);
    }
    return std::nullopt;
}

std::optional<fs::path> find_program_on_path(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return find_program_in_path(name, "");
    auto path = env_value("PATH");
    if (!path) return std::nullopt;
    return find_program_in_path(name, *path);
}

std::optional<fs::path> find_program_in_env(std::string_view name, const EnvEntries& env) {
    const std::string* path = nullptr;
    for (const auto& [key, value] : env) {
        if (key == "PATH") path = &value;
    }
    if (path != nullptr) return find_program_in_path(name, *path);
    return find_program_on_path(name);
}

namespace windows {

std::vector<std::string> split_path_list(std::string_view path) {
    std::vector<std::string> folders;
    std::string current;
    bool quoted = false;
    for (char c : path) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            if (!current.empty()) folders.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) folders.push_back(std::move(current));
    return folders;
}

std::string join(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
    joined += name;
    return joined;
}

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_absolute(std::string_view name) {
    if (!name.empty() && is_separator(name[0])) return true;  // rooted or \\server\share
    return name.size() >= 3 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
           name[1] == ':' && is_separator(name[2]);
}

bool has_several_components(std::string_view name) {
    std::size_t components = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        if (end > start) ++components;
        start = end + 1;
    }
    return components > 1;
}

std::vector<std::string> split_extensions(std::string_view pathext) {
    std::vector<std::string> extensions;
    std::size_t start = 0;
    while (start <= pathext.size()) {
        std::size_t end = pathext.find(';', start);
        if (end == std::string_view::npos) end = pathext.size();
        if (end > start) extensions.emplace_back(pathext.substr(start, end - start));
        start = end + 1;
    }
    return extensions;
}

std::string_view extension_of(std::string_view program) {
    std::size_t slash = program.find_last_of("\\/");
    std::string_view file = slash == std::string_view::npos ? program : program.substr(slash + 1);
    std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return file.substr(dot + 1);
}

}  // namespace

std::optional<std::string> search_program_in_paths(std::string_view name, std::string_view path,
                                                   std::string_view pathext, const IsFile& is_file) {
    if (is_absolute(name) || has_several_components(name)) {
        std::string candidate(name);
        if (is_file(candidate)) return candidate;
        return std::nullopt;
    }
    auto extensions = split_extensions(pathext);
    for (const auto& folder : split_path_list(path)) {
        for (const auto& extension : extensions) {
            std::string candidate = join(folder, std::string(name) + extension);
            if (is_file(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

ResolvedProgram wrap_batch_file(std::string program) {
    std::string_view extension = extension_of(program);
    if (extension.size() == 3 && (iequals_ascii(extension, "bat") || iequals_ascii(extension, "cmd"))) {
        return {"cmd.exe", {"/C", std::move(program)}};
    }
    return {std::move(program), {}};
}

ResolvedProgram resolve_program(std::string_view name, std::optional<std::string_view> path,
                                std::optional<std::string_view> pathext, const IsFile& is_file) {
    std::optional<std::string> found;
    if (path) found = search_program_in_paths(name, *path, pathext.value_or(default_pathext), is_file);
    return wrap_batch_file(found ? std::move(*found) : std::string(name));
}

Expected<ResolvedProgram, NotFound> resolve_program_in_env(std::string_view name, const EnvEntries& env,
                                                           std::optional<std::string> process_path,
                                                           std::optional<std::string> process_pathext,
                                                           const IsFile& is_file) {
    std::optional<std::string> path = std::move(process_path);
    std::optional<std::string> pathext = std::move(process_pathext);
    for (const auto& [key, value] : env) {
        if (iequals_ascii(key, "PATH")) path = value;
        if (iequals_ascii(key, "PATHEXT")) pathext = value;
    }
    std::string path_text = path.value_or("");
    std::string pathext_text = pathext.value_or(std::string(default_pathext));
    auto found = search_program_in_paths(name, path_text, pathext_text, is_file);
    if (!found) return std::unexpected(NotFound{std::move(path_text), std::move(pathext_text)});
    return wrap_batch_file(std::move(*found));
}

}  // namespace windows

}  // namespace tarnwick::platform
