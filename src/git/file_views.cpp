/*
 * Reads diffs and file versions through git and shapes them for display. Both diff views go
 * through run_git_capped, which bounds what is kept in memory, and then truncate_diff, which cuts
 * at a line end. file_version works in two steps instead: it finds a blob id in the listing of
 * HEAD or of the conflict stages, then reads that blob. In its answer, an empty optional means
 * there is no text to show, while an error means git or the path failed.
 */
#include "git/file_views.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/utf8.h"

namespace tarnwick::git {
namespace {

constexpr std::size_t kStderrCap = 64 * 1024;

Result<std::string> file_views_version_output(const fs::path& root, const std::vector<std::string>& args) {
    return run_git_args(root, args, "reading a file version");
}

}  // namespace

nlohmann::ordered_json to_json(const DiffView& view) {
    nlohmann::ordered_json out;
    out["diff"] = view.diff;
    return out;
}

nlohmann::ordered_json to_json(const FileView& view) {
    nlohmann::ordered_json out;
    // null says there is no text to show; an empty file gives "" instead, so the two stay apart.
    out["text"] = view.text ? nlohmann::ordered_json(*view.text) : nlohmann::ordered_json(nullptr);
    return out;
}

Result<FileSide> parse_file_side(std::string_view rev) {
    if (rev == "HEAD") return FileSide::head;
    if (rev == "base") return FileSide::base;
    if (rev == "ours") return FileSide::ours;
    if (rev == "theirs") return FileSide::theirs;
    return std::unexpected(errors::git_error("reading a file version: '" + std::string(rev) +
                                             "' is not one of HEAD, base, ours or theirs"));
}

// ls-tree prints the name when HEAD has the file and nothing when it does not, both with exit 0,
// so the output decides and not the exit code.
bool is_untracked_at_head(const fs::path& repo, std::string_view file) {
    auto command = git_command(repo);
    command.args_from({"ls-tree", "--name-only", "HEAD", "--", std::string(file)});
    auto output = run_git_output(command, "asking whether a file of the job is tracked");
    if (!output) return true;
    return std::ranges::all_of(*output, [](unsigned char c) { return std::isspace(c) != 0; });
}

// Reads both pipes in one loop, because git would block once a pipe nobody reads is full. Output
// past the cap is still read, so that git can finish and the total is true.
Result<CappedOutput> run_git_capped(const GitCommand& command, std::string_view what, std::size_t cap) {
    auto process = platform::spawn_process(spawn_options(command));
    if (!process)
        return std::unexpected(
            errors::git_error("could not run git (" + std::string(what) + "): " + process.error().message()));
    CappedOutput out;
    std::string err;
    std::array<pollfd, 2> fds = {pollfd{process->stdout_pipe().get(), POLLIN, 0},
                                 pollfd{process->stderr_pipe().get(), POLLIN, 0}};
    std::array<char, 65536> buffer{};
    int open = 2;
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            // A signal cut the wait short; nothing was lost, so poll again.
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            auto got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
                // Only the copy in this array changes; the process object still holds its pipe.
                fds[i].fd = -1;
                --open;
                continue;
            }
            auto n = static_cast<std::size_t>(got);
            if (i == 0) {
                out.total += n;
                // Takes just what still fits: with a cap of 1048577 and 1048000 bytes kept, a read
                // of 65536 adds 577 to kept and 65536 to total.
                if (out.kept.size() < cap) out.kept.append(buffer.data(), std::min(n, cap - out.kept.size()));
            } else if (err.size() < kStderrCap) {
                err.append(buffer.data(), std::min(n, kStderrCap - err.size()));
            }
        }
    }
    // Waited for only after the reading loop, when git can no longer be stuck on a full pipe.
    auto status = process->wait();
    if (!status || status->as_code() != 0)
        return std::unexpected(errors::git_error(
            std::string(what) + ": " + std::string(app::trim_unicode_space(app::to_valid_utf8(err)))));
    return out;
}

std::string truncate_diff(std::string_view text) {
    return truncate_diff(CappedOutput{std::string(text.substr(0, kDiffLimit)), text.size()});
}

std::string truncate_diff(const CappedOutput& output) {
    // The length before the cut decides, so a text of exactly kDiffLimit bytes passes whole and
    // without a marker.
    if (output.total <= kDiffLimit) return app::to_valid_utf8(output.kept);
    std::string_view kept = std::string_view(output.kept).substr(0, kDiffLimit);
    auto last = kept.rfind('\n');
    // Keeps the line feed, so the marker starts on its own line. If 3000000 bytes came in and the
    // last line feed within the limit is at offset 1048500, 1048501 bytes are kept and the marker
    // says "the first 1048501 of 3000000 bytes". With no line feed at all only the marker is left.
    kept = last == std::string_view::npos ? std::string_view() : kept.substr(0, last + 1);
    auto text = app::to_valid_utf8(kept);
    text += "\\ diff truncated by tarnwick: showing the first " + std::to_string(kept.size()) + " of " +
            std::to_string(output.total) + " bytes\n";
    return text;
}

Result<std::string> diff_file(const fs::path& root, const std::string& path, bool staged) {
    // The repository's own diff programs stay out of the view, as in the version-control diffs.
    std::vector<std::string> args = {"diff", "--no-ext-diff", "--no-textconv"};
    if (staged) args.emplace_back("--cached");
    // After "--" the path cannot be read as an option or a revision.
    args.insert(args.end(), {"--", path});
    auto output = run_git_capped(git_command_args(root, args), "reading the diff", kDiffLimit + 1);
    if (!output) return std::unexpected(output.error());
    return truncate_diff(*output);
}

Result<std::string> commit_diff(const fs::path& root, const std::string& sha) {
    // Lets only 4 to 40 hexadecimal digits through, so an option, a range such as a..b or a name
    // like HEAD never reaches git show.
    bool hex = sha.size() >= 4 && sha.size() <= 40 && std::ranges::all_of(sha, [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
               });
    if (!hex) return std::unexpected(errors::git_error("'" + sha + "' is not a commit id"));
    auto output = run_git_capped(
        git_command_args(root, {"show", "--no-ext-diff", "--no-textconv", "--format=", sha, "--"}),
        "reading the commit", kDiffLimit + 1);
    if (!output) return std::unexpected(output.error());
    return truncate_diff(*output);
}

// Reads `ls-tree -z` entries, "<mode> <type> <id>", a tab, then the path, ended by NUL. For
// "100644 blob <id>" the spaces are at 6 and 11, so the type is the 4 characters from 7 and the id
// starts at 12. With -z names come unquoted and can be compared as they are. A folder or submodule
// of that name is no blob and gives none.
std::optional<std::string> tree_blob_id(std::string_view listing, std::string_view path) {
    while (!listing.empty()) {
        auto end = listing.find('\0');
        auto entry = listing.substr(0, end);
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
        auto tab = entry.find('\t');
        if (tab == std::string_view::npos || entry.substr(tab + 1) != path) continue;
        auto head = entry.substr(0, tab);
        auto s1 = head.find(' ');
        auto s2 = s1 == std::string_view::npos ? s1 : head.find(' ', s1 + 1);
        if (s2 == std::string_view::npos) continue;
        if (head.substr(s1 + 1, s2 - s1 - 1) == "blob") return std::string(head.substr(s2 + 1));
    }
    return std::nullopt;
}

Result<std::optional<std::string>> file_version(const fs::path& root, const std::string& path,
                                                FileSide side) {
    using Answer = std::optional<std::string>;
    // Only plain names and "." parts, joined with "/".
    std::string git_path;
    bool valid = !path.empty();
    {
        // Rebuilds the path in git's form: "./src\a.txt" becomes "src/a.txt". A leading separator,
        // a drive prefix such as "C:", a ".." part or a part that is not UTF-8 refuses it, and so
        // does a path with nothing left, such as ".".
        std::string_view rest = path;
        if (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) valid = false;
        if (rest.size() >= 2 && rest[1] == ':') valid = false;
        while (valid && !rest.empty()) {
            auto sep = rest.find_first_of("/\\");
            auto part = rest.substr(0, sep);
            rest.remove_prefix(sep == std::string_view::npos ? rest.size() : sep + 1);
            if (part.empty() || part == ".") continue;
            if (part == ".." || !app::is_valid_utf8(part))
                valid = false;
            else
                git_path += (git_path.empty() ? "" : "/") + std::string(part);
        }
        if (git_path.empty()) valid = false;
    }
    if (!valid)
        return std::unexpected(
            errors::git_error("reading a file version: '" + path + "' is not a path inside the root"));
    // Asked first so that a folder outside any repository is an error; the HEAD test below would
    // otherwise pass it off as a file without a version.
    auto git_dir = file_views_version_output(root, {"rev-parse", "--git-dir"});
    if (!git_dir) return std::unexpected(git_dir.error());
    std::optional<std::string> id;
    if (side == FileSide::head) {
        // A repository with no commit yet has no HEAD version, which is an empty answer and not an
        // error.
        if (git_exit_test(root, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}) != OptionalBool::yes)
            return Answer();
        auto listing = file_views_version_output(root, {"ls-tree", "-z", "HEAD", "--", git_path});
        if (!listing) return std::unexpected(listing.error());
        id = tree_blob_id(*listing, git_path);
    } else {
        // git numbers the sides of a conflict 1 for the common ancestor, 2 for ours and 3 for
        // theirs.
        char digit = side == FileSide::base ? '1' : side == FileSide::ours ? '2' : '3';
        auto listing =
            file_views_version_output(root, {"--literal-pathspecs", "ls-files", "-u", "-z", "--", git_path});
        if (!listing) return std::unexpected(listing.error());
        std::string_view rest = *listing;
        while (!rest.empty() && !id) {
            auto end = rest.find('\0');
            auto entry = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            auto tab = entry.find('\t');
            if (tab == std::string_view::npos || entry.substr(tab + 1) != git_path) continue;
            auto head = entry.substr(0, tab);
            auto s1 = head.find(' ');
            auto s2 = s1 == std::string_view::npos ? s1 : head.find(' ', s1 + 1);
            if (s2 == std::string_view::npos) continue;
            // These entries read "<mode> <id> <stage>", so the id lies between the two spaces,
            // unlike in ls-tree. A file that is not in conflict has no entry, and a side that
            // lacks the file has no stage; both end in an empty answer.
            if (head.substr(s2 + 1) == std::string_view(&digit, 1))
                id = std::string(head.substr(s1 + 1, s2 - s1 - 1));
        }
    }
    if (!id) return Answer();
    auto text = file_views_version_output(root, {"cat-file", "blob", *id});
    if (!text) return std::unexpected(text.error());
    // A NUL byte marks the content as binary, which has no text view.
    if (text->find('\0') != std::string::npos) return Answer();
    return Answer(std::move(*text));
}

}  // namespace tarnwick::git
