/*
 * Works out from the environment and the file system what the declared preferences lead to on this
 * machine. The executable is either checked where it was declared or searched for in PATH and two
 * folders under home; the instructions file is read whole and judged. Problems end up as flags or
 * states in the record, not as errors. Nothing is cached, so each call looks at the disk again.
 */
#include "machine/derived.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/shared_ops.h"
#include "core/utf8.h"

namespace tarnwick::machine {

namespace {

// An empty HOME counts as unset; otherwise paths built on it would be relative to the working
// folder.
std::optional<fs::path> home_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return fs::path(home);
}

// With the error code overload, a path that can't be examined is simply a no instead of an
// exception. Symbolic links are followed.
bool regular_file_at(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A path the user declared names a file only when it is absolute: a relative one would be looked up
// from the program's working folder, which nobody chose.
bool declared_file_at(std::string_view declared) {
    auto path = app::absolute_path_of(declared);
    return path && regular_file_at(*path);
}

// "~/rest" against the home folder: "." parts are skipped, anything but a plain name refuses.
std::optional<fs::path> under_home(std::string_view rest, const std::optional<fs::path>& home) {
    if (!home) return std::nullopt;
    fs::path out = *home;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        // Empty parts come from doubled or trailing slashes: with home /home/u, "a//./b/" gives
        // /home/u/a/b. Adding part by part also keeps a leading slash in the rest from replacing
        // the home folder.
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        out /= std::string(part);
    }
    return out;
}

// Component by component: "/a/" and "/a/./" name the folder "/a" names.
std::vector<std::string> components_of(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path)
        if (!part.empty() && part != ".") parts.push_back(part.string());
    return parts;
}

// Compares names only: ".." parts are kept and symbolic links are not resolved, so two spellings
// that reach one folder through a link count as different.
bool same_folder(const fs::path& a, const fs::path& b) { return components_of(a) == components_of(b); }

}  // namespace

bool is_blank(std::string_view text) { return app::trim_unicode_space(text).empty(); }

DrovikSearch find_drovik_executable(std::string_view path_list, const std::optional<fs::path>& home,
                                    std::string_view name) {
    DrovikSearch search;
    auto look_in = [&](const fs::path& folder, DrovikOrigin origin) {
        // A repeated folder can be passed over because a hit there would already have ended the
        // search.
        for (const auto& seen : search.searched)
            if (same_folder(seen, folder)) return false;
        search.searched.push_back(folder);
        if (regular_file_at(folder / std::string(name))) {
            search.found = folder / std::string(name);
            search.origin = origin;
            return true;
        }
        return false;
    };
    // "/a::/b" yields "/a", an empty entry and "/b". The last entry has no colon after it, so the
    // loop ends only once that entry has been looked at.
    while (true) {
        const auto colon = path_list.find(':');
        const std::string_view entry = path_list.substr(0, colon);
        // An empty entry would mean the working folder, which is no place to take a program from.
        if (!entry.empty() && look_in(fs::path(std::string(entry)), DrovikOrigin::path)) return search;
        if (colon == std::string_view::npos) break;
        path_list.remove_prefix(colon + 1);
    }
    // Tried after PATH, so an executable in one of these folders has the origin path when PATH
    // lists that folder too.
    if (home) {
        for (const char* tools : {".local", ".cargo"})
            if (look_in(*home / tools / "bin", DrovikOrigin::user_folder)) return search;
    }
    return search;
}

// Clears the search results first, so nothing from an earlier call survives. Afterwards either
// found and origin are set, or the searched list is, or none of them when an executable is
// declared.
void resolve_drovik_executable(Preferences& p) {
    p.drovikar_exe_found.reset();
    p.drovikar_exe_origin.reset();
    p.drovikar_exe_searched.reset();
    if (p.drovikar_exe) {
        // A declared executable that is missing is only flagged; no search replaces the user's
        // choice.
        p.drovikar_exe_missing = !declared_file_at(*p.drovikar_exe);
    } else {
        p.drovikar_exe_missing = false;
        const char* path_list = std::getenv("PATH");
        DrovikSearch search = find_drovik_executable(path_list != nullptr ? path_list : "", home_folder());
        if (search.found) {
            p.drovikar_exe_found = search.found->string();
            p.drovikar_exe_origin = search.origin;
        } else {
            std::vector<std::string> searched;
            for (const auto& folder : search.searched) searched.push_back(folder.string());
            p.drovikar_exe_searched = std::move(searched);
        }
    }
    const auto& token = p.stellwort_client_token_path;
    // Only a token path that was really filled in can be missing; an absent or blank one gives
    // false.
    p.stellwort_client_token_path_missing = token && !is_blank(*token) && !declared_file_at(*token);
}

// Checks go from cheap to costly: path, file type, reported size, then content. The first one that
// fails fixes the state, and path and text stay empty unless all pass.
DelegateFile read_delegate_instructions(const Preferences& preferences) {
    const auto& declared = preferences.delegate_instructions_file;
    if (!declared || is_blank(*declared)) return {};
    auto state = [](DelegateState s) { return DelegateFile{s, {}, {}}; };

    fs::path path;
    // Only "~/" is expanded. A bare "~" or "~name/file" stays as written, is not absolute and so
    // ends as missing below.
    if (declared->starts_with("~/")) {
        auto resolved = under_home(std::string_view(*declared).substr(2), home_folder());
        if (!resolved) return state(DelegateState::missing);
        path = std::move(*resolved);
    } else {
        path = fs::path(*declared);
    }
    if (!path.is_absolute()) return state(DelegateState::missing);

    struct stat info {};
    // A name that leads nowhere is missing; other failures, such as a folder that may not be
    // searched, are unreadable.
    if (::stat(path.c_str(), &info) != 0)
        return state(errno == ENOENT || errno == ENOTDIR ? DelegateState::missing
                                                         : DelegateState::unreadable);
    // Tested before the open, since opening a named pipe for reading could block until a writer
    // appears.
    if (!S_ISREG(info.st_mode)) return state(DelegateState::missing);
    if (static_cast<std::uintmax_t>(info.st_size) > kDelegateFileLimit)
        return state(DelegateState::too_large);

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return state(DelegateState::unreadable);
    // One byte past the limit tells a file that grew since the size was read.
    std::string text(kDelegateFileLimit + 1, '\0');
    std::size_t got = 0;
    // A read may return less than asked for, so the loop runs until the end of the file or a full
    // buffer.
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return state(DelegateState::unreadable);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // 65536 bytes still pass; 65537 fill the buffer and are too large, however much more the file
    // holds.
    if (got > kDelegateFileLimit) return state(DelegateState::too_large);
    text.resize(got);
    if (!app::is_valid_utf8(text)) return state(DelegateState::unreadable);
    return DelegateFile{DelegateState::deliverable, std::move(path), std::move(text)};
}

// Runs the full read and keeps only its state, so the state shown follows the same rules as the
// read that delivers the text.
void fill_delegate_state(Preferences& preferences) {
    preferences.delegate_instructions_file_state = read_delegate_instructions(preferences).state;
}

// Works on its own copy, so the derived values don't leak into the caller's record.
Preferences with_derived_members(Preferences preferences) {
    resolve_drovik_executable(preferences);
    fill_delegate_state(preferences);
    return preferences;
}

}  // namespace tarnwick::machine
