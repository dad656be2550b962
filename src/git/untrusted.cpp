#include "git/untrusted.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/process.h"

namespace tarnwick::git {
namespace {

// The scopes whose files come with the repository.
bool repository_scope(std::string_view scope) { return scope == "local" || scope == "worktree"; }

struct KeyParts {
    std::string_view section;
    std::optional<std::string_view> subsection;
    std::string_view variable;
};

KeyParts split_key(std::string_view key) {
    const auto first = key.find('.');
    const auto last = key.rfind('.');
    if (first == std::string_view::npos) return {key, std::nullopt, {}};
    if (first == last) return {key.substr(0, first), std::nullopt, key.substr(last + 1)};
    return {key.substr(0, first), key.substr(first + 1, last - first - 1), key.substr(last + 1)};
}

// The value that runs nothing of the repository's for a key that names a program; none for a key
// that names none.
std::optional<std::string> neutral_value(const KeyParts& key, const StandIns& stand_ins) {
    const auto& [section, subsection, variable] = key;
    if (!subsection) {
        if (section == "core") {
            if (variable == "askpass") return "";  // empty: no askpass program; ours comes by GIT_ASKPASS
            if (variable == "sshcommand") return stand_ins.ssh;
            // Alternates' refs only spare a fetch objects it has; without them it fetches them.
            if (variable == "alternaterefscommand") return "true";
        }
        if (section == "gpg" && variable == "program") return "gpg";
        if ((section == "commit" || section == "tag" || section == "push") && variable == "gpgsign")
            return "false";
        if (section == "tag" && variable == "forcesignannotated") return "false";
        if (section == "log" && variable == "showsignature") return "false";
        if (section == "merge" && variable == "verifysignatures") return "false";
        if (section == "pager") return "false";
        return std::nullopt;
    }
    if (section == "filter") {
        // An empty command is no filter; a required filter without one would fail every checkout.
        if (variable == "clean" || variable == "smudge" || variable == "process") return "";
        if (variable == "required") return "false";
    }
    if (section == "diff") {
        // An empty text conversion fails the diff; cat converts nothing. Its output is not cached.
        if (variable == "textconv") return "cat";
        if (variable == "cachetextconv") return "false";
    }
    if (section == "merge" && variable == "driver")
        return stand_ins.git + " merge-file --marker-size=%L %A %O %B";
    if (section == "gpg") {
        if (*subsection == "openpgp" && variable == "program") return "gpg";
        if (*subsection == "x509" && variable == "program") return "gpgsm";
        if (*subsection == "ssh" && variable == "program") return "ssh-keygen";
        if (*subsection == "ssh" && variable == "defaultkeycommand") return "false";
    }
    return std::nullopt;
}

bool is_credential_helper(const KeyParts& key) {
    return key.section == "credential" && key.variable == "helper";
}

// Off while untrusted whatever the configuration says: hooks live in the repository's own folder
// by default; the file monitor and the pager are programs; ext:: runs the command its URL names;
// fetches and checkouts do not go into submodules (their keys are neutralised as the repository's
// own, but a recursing fetch or checkout would clone or check out what they name).
constexpr std::pair<const char*, const char*> kAlwaysOff[] = {
    {"core.fsmonitor", "false"},     {"core.hookspath", "/dev/null"},      {"core.pager", "cat"},
    {"protocol.ext.allow", "never"}, {"fetch.recursesubmodules", "false"}, {"submodule.recurse", "false"},
};

struct Stamp {
    bool exists = false;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    return {true, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size, info.st_ino};
}

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool env_true(const char* name) {
    auto value = env_value(name);
    return value && !value->empty() && *value != "0" && *value != "false" && *value != "no";
}

// The files git reads besides those the listing names (a file that is missing now and appears
// later changes the configuration as much as an edit does); `repository` gets those of the
// repository's own scopes.
std::vector<fs::path> candidate_files(const fs::path& folder, std::vector<fs::path>& repository) {
    std::vector<fs::path> files;
    if (!env_true("GIT_CONFIG_NOSYSTEM"))
        files.push_back(env_value("GIT_CONFIG_SYSTEM").value_or("/etc/gitconfig"));
    if (auto global = env_value("GIT_CONFIG_GLOBAL")) {
        files.emplace_back(*global);
    } else {
        auto home = env_value("HOME");
        auto xdg = env_value("XDG_CONFIG_HOME");
        if (xdg && !xdg->empty())
            files.push_back(fs::path(*xdg) / "git" / "config");
        else if (home)
            files.push_back(fs::path(*home) / ".config" / "git" / "config");
        if (home) files.push_back(fs::path(*home) / ".gitconfig");
    }
    // The repository's own: its git folder's config, config.worktree and HEAD (onbranch includes).
    std::error_code ec;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        const fs::path dot = at / ".git";
        auto status = fs::symlink_status(dot, ec);
        if (fs::is_directory(status)) {
            for (auto name : {"config", "config.worktree", "HEAD"}) files.push_back(dot / name);
            repository = {dot / "config", dot / "config.worktree"};
            return files;
        }
        if (fs::is_regular_file(status)) {
            files.push_back(dot);
            std::ifstream in(dot);
            std::string line;
            if (in && std::getline(in, line) && line.size() <= 4096 && line.starts_with("gitdir: ")) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                fs::path dir = line.substr(8);
                if (!dir.is_absolute()) dir = at / dir;
                for (auto name : {"config", "config.worktree", "HEAD", "commondir"})
                    files.push_back(dir / name);
                repository = {dir / "config", dir / "config.worktree"};
                std::ifstream common_in(dir / "commondir");
                std::string common;
                if (common_in && std::getline(common_in, common) && !common.empty() &&
                    common.size() <= 4096) {
                    fs::path main = fs::path(common).is_absolute() ? fs::path(common) : dir / common;
                    files.push_back(main / "config");
                    repository.push_back(main / "config");
                }
            }
            return files;
        }
        if (at == at.root_path()) break;
    }
    files.push_back(folder / ".git");
    return files;
}

// Where an include names its file: "~/" from HOME, a relative path beside the including file.
std::optional<fs::path> include_target(const ConfigEntry& entry, const fs::path& folder) {
    if (!entry.value || entry.value->empty()) return std::nullopt;
    const std::string& value = *entry.value;
    if (value.starts_with("~/")) {
        auto home = env_value("HOME");
        if (!home) return std::nullopt;
        return fs::path(*home) / value.substr(2);
    }
    fs::path path(value);
    if (path.is_absolute()) return path;
    if (entry.origin.empty()) return std::nullopt;
    fs::path origin(entry.origin);
    if (!origin.is_absolute()) origin = folder / origin;
    return origin.parent_path() / path;
}

bool is_include(std::string_view key) {
    return key == "include.path" || (key.starts_with("includeif.") && key.ends_with(".path"));
}

struct Cached {
    std::string parameters;
    bool proxy = false;
    NamedTransports transports;
    std::vector<std::pair<fs::path, Stamp>> stamps;

    bool fresh() const {
        for (const auto& [file, stamp] : stamps)
            if (stamp_of(file) != stamp) return false;
        return true;
    }
};

std::mutex cache_lock;
std::map<std::string, Cached> cache;
constexpr std::size_t kCacheLimit = 256;

std::string shell_quote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Keys and values in GIT_CONFIG_PARAMETERS's form.
std::string parameters_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string parameters;
    for (const auto& [key, value] : pairs) {
        if (!parameters.empty()) parameters += ' ';
        parameters += config_parameter_quote(key) + "=" + config_parameter_quote(value);
    }
    return parameters;
}

// Whether a file of the repository's own scopes may set a key this file neutralises or include
// another: a key's variable name stands in its file as written, in any case, so a file without
// any of these words sets none of them (a word in a value or a comment only costs a listing).
bool may_name_programs(const fs::path& file) {
    static constexpr std::string_view kWords[] = {"askpass",
                                                  "sshcommand",
                                                  "alternaterefscommand",
                                                  "program",
                                                  "gpgsign",
                                                  "forcesignannotated",
                                                  "showsignature",
                                                  "verifysignatures",
                                                  "pager",
                                                  "clean",
                                                  "smudge",
                                                  "process",
                                                  "required",
                                                  "textconv",
                                                  "driver",
                                                  "defaultkeycommand",
                                                  "helper",
                                                  "gitproxy",
                                                  "include",
                                                  "uploadpack",
                                                  "receivepack"};
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return false;  // a file that is not there sets nothing
    // A larger file is listed by git rather than scanned here.
    if (size > (1u << 20)) return true;
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return std::ranges::any_of(kWords,
                               [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

// How deep and how many submodules' git folders are looked for; what lies beyond is not read.
constexpr int kSubmoduleDepth = 8;
constexpr std::size_t kSubmoduleLimit = 512;

// The configuration files of the repository's submodules, whose gits read them when a git here
// looks into a submodule (a status, a diff): those of the git folders under `modules` of the common
// git folder (at any depth), and those of the `.git` folders of the checkouts .gitmodules names. The
// folders whose new entries would add one are put in `watched`.
std::vector<fs::path> submodule_files(const fs::path& folder, const std::vector<fs::path>& repository,
                                      std::vector<fs::path>& watched) {
    std::vector<fs::path> files;
    if (repository.empty()) return files;
    const fs::path common = repository.back().parent_path();
    std::error_code ec;
    std::vector<std::pair<fs::path, int>> queue{{common / "modules", 0}};
    watched.push_back(common / "modules");
    while (!queue.empty() && files.size() < kSubmoduleLimit) {
        auto [dir, depth] = queue.back();
        queue.pop_back();
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
            const fs::path sub = it->path();
            if (fs::is_regular_file(sub / "config", ec) && fs::exists(sub / "HEAD", ec)) {
                files.push_back(sub / "config");
                files.push_back(sub / "config.worktree");
            }
            if (depth < kSubmoduleDepth) {
                queue.emplace_back(sub, depth + 1);
                watched.push_back(sub);
            }
        }
    }
    // Submodules whose git folder lies in their checkout.
    const fs::path gitmodules = folder / ".gitmodules";
    watched.push_back(gitmodules);
    std::ifstream in(gitmodules);
    std::string line;
    for (std::size_t lines = 0;
         in && std::getline(in, line) && lines < 100000 && files.size() < kSubmoduleLimit; ++lines) {
        const auto text = std::string_view(line);
        const auto start = text.find_first_not_of(" \t");
        if (start == std::string_view::npos || !text.substr(start).starts_with("path")) continue;
        const auto equals = text.find('=', start);
        if (equals == std::string_view::npos) continue;
        std::string path(text.substr(equals + 1));
        path.erase(0, path.find_first_not_of(" \t"));
        while (!path.empty() && (path.back() == ' ' || path.back() == '\t' || path.back() == '\r'))
            path.pop_back();
        if (path.empty() || path.find("..") != std::string::npos || fs::path(path).is_absolute()) continue;
        const fs::path dot = folder / path / ".git";
        if (fs::is_directory(fs::symlink_status(dot, ec))) {
            files.push_back(dot / "config");
            files.push_back(dot / "config.worktree");
        }
    }
    return files;
}

// The entries of one configuration file (and what it includes), read as a repository's own.
std::vector<ConfigEntry> entries_of_file(const fs::path& folder, const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return {};
    platform::SpawnOptions options;
    options.argv = {git_program(), "-C",     folder.string(), "config",        "--file", file.string(),
                    "--includes",  "--list", "--show-scope",  "--show-origin", "-z"};
    for (auto name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY"})
        options.env.remove.emplace_back(name);
    options.in = platform::Stdio::null;
    options.out = platform::Stdio::pipe;
    options.err = platform::Stdio::pipe;
    auto output = platform::run_and_capture(options);
    if (!output || output->status.as_code() != 0) return {};
    auto entries = parse_config_listing(output->out);
    for (auto& entry : entries) entry.scope = "local";
    return entries;
}

Cached read_overrides(const fs::path& folder) {
    Cached read;
    std::vector<fs::path> repository;
    std::vector<fs::path> files = candidate_files(folder, repository);
    std::vector<fs::path> watched;
    const std::vector<fs::path> submodules = submodule_files(folder, repository, watched);
    for (const auto& file : watched) read.stamps.emplace_back(file, stamp_of(file));
    // A repository whose own files set nothing this neutralises needs only what is always off, and
    // no git to read them.
    if (std::ranges::none_of(repository, may_name_programs) &&
        std::ranges::none_of(submodules, may_name_programs)) {
        for (const auto& file : repository) read.stamps.emplace_back(file, stamp_of(file));
        for (const auto& file : submodules) read.stamps.emplace_back(file, stamp_of(file));
        if (repository.empty()) read.stamps.emplace_back(folder / ".git", stamp_of(folder / ".git"));
        read.parameters = parameters_of(neutral_config({}, {}));
        return read;
    }
    // Stamped before git reads them: a change while it reads makes the next run read again.
    for (const auto& file : files) read.stamps.emplace_back(file, stamp_of(file));
    for (const auto& file : submodules) read.stamps.emplace_back(file, stamp_of(file));

    platform::SpawnOptions options;
    options.argv = {git_program(), "-C",           folder.string(), "config",
                    "--list",      "--show-scope", "--show-origin", "-z"};
    for (auto name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY"})
        options.env.remove.emplace_back(name);
    options.in = platform::Stdio::null;
    options.out = platform::Stdio::pipe;
    options.err = platform::Stdio::pipe;
    std::vector<ConfigEntry> entries;
    if (auto output = platform::run_and_capture(options); output && output->status.as_code() == 0)
        entries = parse_config_listing(output->out);
    // A submodule's keys are the repository's too: its gits get the same command-line scope.
    for (const auto& file : submodules)
        if (may_name_programs(file))
            for (auto& entry : entries_of_file(folder, file)) entries.push_back(std::move(entry));

    for (const auto& entry : entries) {
        std::vector<fs::path> more;
        if (!entry.origin.empty()) {
            fs::path origin(entry.origin);
            more.push_back(origin.is_absolute() ? origin : folder / origin);
        }
        if (is_include(entry.key))
            if (auto target = include_target(entry, folder)) more.push_back(*target);
        for (auto& file : more) {
            bool known = false;
            for (const auto& [stamped, stamp] : read.stamps) known = known || stamped == file;
            if (!known) read.stamps.emplace_back(file, stamp_of(file));
        }
        if (!repository_scope(entry.scope)) continue;
        const KeyParts parts = split_key(entry.key);
        if (entry.key == "core.gitproxy") read.proxy = true;
        if (parts.section == "remote" && parts.subsection) {
            read.transports.upload_pack = read.transports.upload_pack || parts.variable == "uploadpack";
            read.transports.receive_pack = read.transports.receive_pack || parts.variable == "receivepack";
        }
    }

    StandIns stand_ins;
    stand_ins.git = shell_quote(git_program());
    if (auto ssh = env_value("GIT_SSH"); ssh && !ssh->empty()) stand_ins.ssh = shell_quote(*ssh);
    read.parameters = parameters_of(neutral_config(entries, stand_ins));
    return read;
}

}  // namespace

std::string config_parameter_quote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'' || c == '!') {
            quoted += "'\\";
            quoted += c;
            quoted += '\'';
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::vector<ConfigEntry> parse_config_listing(std::string_view listing) {
    std::vector<ConfigEntry> entries;
    auto next = [&](std::string_view& field) {
        const auto end = listing.find('\0');
        if (end == std::string_view::npos) return false;
        field = listing.substr(0, end);
        listing.remove_prefix(end + 1);
        return true;
    };
    for (;;) {
        std::string_view scope, origin, item;
        if (!next(scope) || !next(origin) || !next(item)) break;
        ConfigEntry entry;
        entry.scope = std::string(scope);
        if (origin.starts_with("file:")) entry.origin = std::string(origin.substr(5));
        const auto line = item.find('\n');
        entry.key = std::string(item.substr(0, line));
        if (line != std::string_view::npos) entry.value = std::string(item.substr(line + 1));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::pair<std::string, std::string>> neutral_config(const std::vector<ConfigEntry>& entries,
                                                                const StandIns& stand_ins) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, value] : kAlwaysOff) out.emplace_back(key, value);
    // The user's own value of each key, the last one read; the repository's keys in their order.
    std::map<std::string, std::string, std::less<>> own;
    std::vector<std::string> repository_keys;
    bool repository_helper = false;
    for (const auto& entry : entries) {
        const KeyParts parts = split_key(entry.key);
        if (is_credential_helper(parts)) {
            repository_helper = repository_helper || repository_scope(entry.scope);
            continue;
        }
        if (!repository_scope(entry.scope)) {
            if (entry.value) own[entry.key] = *entry.value;
            continue;
        }
        if (!neutral_value(parts, stand_ins)) continue;
        if (std::find(repository_keys.begin(), repository_keys.end(), entry.key) == repository_keys.end())
            repository_keys.push_back(entry.key);
    }
    for (const auto& key : repository_keys) {
        auto mine = own.find(key);
        out.emplace_back(key, mine != own.end() ? mine->second : *neutral_value(split_key(key), stand_ins));
    }
    // Credential helpers are a list an empty value clears: cleared, then the user's own again in
    // their order, each for the URLs it was given for.
    if (repository_helper) {
        out.emplace_back("credential.helper", "");
        for (const auto& entry : entries)
            if (!repository_scope(entry.scope) && is_credential_helper(split_key(entry.key)))
                out.emplace_back(entry.key, entry.value.value_or(""));
    }
    return out;
}

namespace {

Cached overrides_of(const fs::path& folder) {
    const std::string key = folder.string();
    {
        std::lock_guard guard(cache_lock);
        if (auto it = cache.find(key); it != cache.end()) {
            Cached found = it->second;
            if (found.fresh()) return found;
        }
    }
    Cached read = read_overrides(folder);
    std::lock_guard guard(cache_lock);
    if (cache.size() >= kCacheLimit) cache.clear();
    cache[key] = read;
    return read;
}

}  // namespace

std::vector<EnvChange> untrusted_environment(const fs::path& folder) {
    const Cached overrides = overrides_of(folder);
    std::vector<EnvChange> env;
    std::string parameters = env_value("GIT_CONFIG_PARAMETERS").value_or("");
    if (!parameters.empty() && !overrides.parameters.empty()) parameters += ' ';
    parameters += overrides.parameters;
    env.push_back({"GIT_CONFIG_PARAMETERS", parameters});
    env.push_back({"GIT_PAGER", "cat"});
    env.push_back({"GIT_EDITOR", "true"});
    env.push_back({"GIT_SEQUENCE_EDITOR", "true"});
    env.push_back({"GIT_EXTERNAL_DIFF", std::nullopt});
    // The environment's proxy command is read before the configuration's; an empty one is none.
    if (overrides.proxy && !env_value("GIT_PROXY_COMMAND")) env.push_back({"GIT_PROXY_COMMAND", ""});
    return env;
}

std::vector<std::string> untrusted_arguments(const std::vector<std::string>& args, NamedTransports named) {
    // The options before the command, those that take the next argument as their value included.
    std::size_t at = 0;
    while (at < args.size() && args[at].starts_with('-')) {
        const std::string& option = args[at];
        const bool takes_value = option == "-C" || option == "-c" || option == "--git-dir" ||
                                 option == "--work-tree" || option == "--namespace" ||
                                 option == "--config-env";
        at += takes_value ? 2 : 1;
    }
    if (at >= args.size()) return args;
    const std::string& command = args[at];
    std::optional<std::string> guard;
    if (command == "diff")
        guard = "--no-ext-diff";
    else if ((command == "fetch" || command == "pull" || command == "ls-remote") && named.upload_pack)
        guard = "--upload-pack=git-upload-pack";
    else if (command == "push" && named.receive_pack)
        guard = "--receive-pack=git-receive-pack";
    if (!guard) return args;
    std::vector<std::string> guarded = args;
    guarded.insert(guarded.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(*guard));
    return guarded;
}

NamedTransports named_transports(const fs::path& folder) { return overrides_of(folder).transports; }

bool is_local_url(std::string_view url) {
    if (url.empty()) return false;
    if (url.starts_with("file://")) return true;
    if (url.find("://") != std::string_view::npos || url.find("::") != std::string_view::npos) return false;
    // git's rule: a colon before the first slash makes "host:path", an ssh address.
    const auto colon = url.find(':');
    return colon == std::string_view::npos || url.find('/') < colon;
}

namespace {

// A read of the folder's configuration that runs nothing: stdout's lines on exit 0.
std::vector<std::string> read_lines(const fs::path& folder, const std::vector<std::string>& args) {
    platform::SpawnOptions options;
    options.argv = {git_program(), "-C", folder.string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    apply_env_changes(options.env, git_environment(folder, false));
    options.in = platform::Stdio::null;
    options.out = platform::Stdio::pipe;
    options.err = platform::Stdio::pipe;
    std::vector<std::string> lines;
    auto output = platform::run_and_capture(options);
    if (!output || output->status.as_code() != 0) return lines;
    std::string_view text = output->out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end != 0) lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The URLs a push with these arguments goes to, as git would pick them (the remote named, else the
// branch's push remote, the default push remote, the branch's remote or "origin"); insteadOf and
// pushurl applied.
std::vector<std::string> push_urls(const fs::path& folder, const std::vector<std::string>& args,
                                   std::size_t command_at) {
    std::optional<std::string> target;
    for (std::size_t i = command_at + 1; i < args.size(); ++i) {
        if (args[i] == "--") {
            if (i + 1 < args.size()) target = args[i + 1];
            break;
        }
        if (args[i].starts_with('-')) continue;
        target = args[i];
        break;
    }
    if (!target) {
        const auto branch = read_lines(folder, {"symbolic-ref", "-q", "--short", "HEAD"});
        std::vector<std::string> keys;
        if (!branch.empty()) keys.push_back("branch." + branch.front() + ".pushremote");
        keys.push_back("remote.pushdefault");
        if (!branch.empty()) keys.push_back("branch." + branch.front() + ".remote");
        for (const auto& key : keys)
            if (auto value = read_lines(folder, {"config", "--get", key}); !value.empty()) {
                target = value.front();
                break;
            }
        if (!target) target = "origin";
    }
    if (target->starts_with('-')) return {};
    auto urls = read_lines(folder, {"remote", "get-url", "--push", "--all", *target});
    if (urls.empty()) urls = read_lines(folder, {"ls-remote", "--get-url", *target});
    return urls;
}

}  // namespace

std::vector<std::string> untrusted_arguments(const fs::path& folder, const std::vector<std::string>& args) {
    auto guarded = untrusted_arguments(args, named_transports(folder));
    std::size_t at = 0;
    while (at < guarded.size() && guarded[at].starts_with('-')) {
        const std::string& option = guarded[at];
        const bool takes_value = option == "-C" || option == "-c" || option == "--git-dir" ||
                                 option == "--work-tree" || option == "--namespace" ||
                                 option == "--config-env";
        at += takes_value ? 2 : 1;
    }
    if (at >= guarded.size() || guarded[at] != "push") return guarded;
    // A push to a repository on this machine runs that repository's receive-pack, which reads its
    // own configuration and hooks (and none of this command line's): it is told to run none.
    const auto urls = push_urls(folder, guarded, at);
    if (std::ranges::none_of(urls, [](const std::string& url) { return is_local_url(url); })) return guarded;
    std::erase_if(guarded, [](const std::string& arg) { return arg.starts_with("--receive-pack="); });
    guarded.insert(
        guarded.begin() + static_cast<std::ptrdiff_t>(at) + 1,
        "--receive-pack=" + shell_quote(git_program()) + " -c core.hooksPath=/dev/null receive-pack");
    return guarded;
}

}  // namespace tarnwick::git
