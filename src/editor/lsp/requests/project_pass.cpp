/*
 * Widens a references search to files that the server has not been told about. The request is sent
 * once, and again after a wait if it found no file while the server was busy. Then the server's
 * folder is walked, under ignore rules, for files of its languages that contain the identifier as
 * a whole word. Those files are lent to the server as open documents, the request is repeated, and
 * they are taken back. The outcome holds both answers and, where the search may have gaps, a
 * reason.
 */
#include "editor/lsp/requests/project_pass.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

#include "core/ignore_match.h"
#include "core/regular_file.h"
#include "core/shared_ops.h"
#include "core/utf8.h"
#include "editor/lsp/requests/rename.h"
#include "editor/lsp/sync.h"
#include "editor/lsp/uri.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

// Entries that are not objects, have no string `uri` or do not turn into a file path are passed
// over, so the result can be shorter than the input. Repeats are kept.
std::vector<fs::path> answer_file_paths(const std::vector<json>& locations) {
    std::vector<fs::path> out;
    for (const auto& location : locations) {
        if (!location.is_object()) continue;
        auto uri = location.find("uri");
        if (uri == location.end() || !uri->is_string()) continue;
        if (auto path = file_uri_to_path(uri->get<std::string>())) out.push_back(std::move(*path));
    }
    return out;
}

std::optional<std::string> identifier_at(std::string_view text, Position position) {
    auto range = word_range_at(text, position.line, position.character);
    if (!range) return std::nullopt;
    std::size_t start = 0;
    // Each step moves past one line break. The line has to exist, since npos + 1 is 0 and would
    // start again at the first line; the range found above stands for that.
    for (std::uint32_t i = 0; i < position.line; ++i) start = text.find('\n', start) + 1;
    const auto end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    // The range counts UTF-16 units: walk the line's characters to its bytes.
    std::size_t units = 0, from = std::string_view::npos, to = line.size();
    // The bound includes line.size(), so a word that ends with the line still gets its end. In "😀
    // ab" the emoji takes 4 bytes but 2 units and the space 1 of each, so the range start 3 maps
    // to byte 5.
    for (std::size_t i = 0; i <= line.size();) {
        if (units == range->start.character && from == std::string_view::npos) from = i;
        if (units == range->end.character) {
            to = i;
            break;
        }
        if (i == line.size()) break;
        const auto lead = static_cast<unsigned char>(line[i]);
        // The lead byte tells the length. Only four-byte characters lie above U+FFFF and need two
        // UTF-16 units.
        const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
        units += length == 4 ? 2 : 1;
        i += length;
    }
    if (from == std::string_view::npos || from >= to) return std::nullopt;
    std::string word(line.substr(from, to - from));
    // "$$foo" becomes "foo". For a word of dollar signs alone the search gives npos, which erases
    // it all.
    word.erase(0, word.find_first_not_of('$'));
    // A bare number is no identifier: "$1" is cut to "1" and refused, which also ends the pass
    // before any folder is walked.
    if (word.empty() || std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return word;
}

namespace {

// The character that ends before `at` or starts at `at`, decoded.
char32_t decode_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return lead;
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    // Keeps the payload bits of the lead byte, to which each further byte adds six: C3 A9 gives 3,
    // then (3 << 6) | 0x29 = 0xE9. The loop stops at the text's end, so a cut-off character is not
    // read past it.
    char32_t c = lead & (length == 4 ? 0x07 : length == 3 ? 0x0f : 0x1f);
    for (std::size_t k = 1; k < length && at + k < text.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3f);
    return c;
}

// Steps back over UTF-8 continuation bytes to a lead byte. `at` must be above 0, because at - 1
// would wrap; the caller tests that first.
std::size_t start_of_previous(std::string_view text, std::size_t at) {
    std::size_t i = at - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) --i;
    return i;
}

// A git config name: ASCII letters in either case.
std::string name_of(std::string_view text) {
    std::string out = app::trimmed(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// `core.excludesFile` of one git config file, when it sets one: a bare or quoted value, a comment
// Ignore and config files are read only when regular (a FIFO would hold the pass) and bounded.
constexpr std::size_t kProjectPassFileLimit = 16u << 20;

// after a bare one dropped. Includes are not followed.
std::optional<std::string> config_excludes_file(const fs::path& file) {
    auto text = app::read_regular_file(file, kProjectPassFileLimit);
    // A file that cannot be read counts as empty, hence as one without the setting.
    std::istringstream in(text ? *text : std::string());
    std::optional<std::string> found;
    bool in_core = false;
    std::string line;
    for (std::size_t lines = 0; in && std::getline(in, line) && ++lines <= 100'000;) {
        std::string text = app::trimmed(line);
        if (text.starts_with('[')) {
            const auto end = text.find(']');
            // The whole bracket text has to be "core" in either case, so a subsection such as
            // [core "x"] does not count.
            in_core = end != std::string::npos && name_of(text.substr(1, end - 1)) == "core";
            // Goes on with the rest of the line, because a setting may follow its header: [core]
            // excludesFile = x.
            text = end == std::string::npos ? std::string() : app::trimmed(text.substr(end + 1));
            if (text.empty()) continue;
        }
        if (!in_core) continue;
        const auto equals = text.find('=');
        if (equals == std::string::npos || name_of(text.substr(0, equals)) != "excludesfile") continue;
        std::string value = app::trimmed(text.substr(equals + 1));
        if (value.starts_with('"')) {
            const auto close = value.find('"', 1);
            // Inside quotes # and ; belong to the value: "a#b" ; note gives a#b. Without a closing
            // quote the rest of the line is taken.
            value = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        } else if (const auto comment = value.find_first_of("#;"); comment != std::string::npos) {
            value = app::trimmed(value.substr(0, comment));
        }
        // Overwrites an earlier find, so the last setting in the file wins.
        found = std::move(value);
    }
    return found;
}

// The ignore rules of one walk: each folder's .ignore, and inside a git repository its .gitignore,
// and at the root the repository's exclude file and the user's global one (as rg reads them); the
// deepest folder with a verdict decides.
class WalkRules {
public:
    explicit WalkRules(fs::path root) : root_(std::move(root)) {
        std::error_code ec;
        // Climbs from the root to the nearest folder that holds a .git, or to the top, whose
        // parent is itself. A walk that starts inside a repository thus still follows its
        // .gitignore files.
        for (fs::path at = root_; !in_git_; at = at.parent_path()) {
            in_git_ = fs::exists(at / ".git", ec);
            if (in_git_) excludes_ = git_excludes_file(at);
            if (at == at.parent_path()) break;
        }
    }
    // Asks the folders from the innermost outwards, each with the path relative to itself: for
    // src/gen/a.ts first src/gen with "a.ts", then src with "gen/a.ts", then the root with the
    // whole path. The first ignored or allowed verdict ends the search. `relative` uses '/' and
    // has none in front.
    bool ignored(const std::string& relative, bool is_dir) {
        std::string_view folder = relative;
        const auto cut = folder.rfind('/');
        folder = cut == std::string_view::npos ? std::string_view() : folder.substr(0, cut);
        for (;;) {
            if (const auto& rules = rules_of(std::string(folder))) {
                const auto inside = folder.empty() ? std::string_view(relative)
                                                   : std::string_view(relative).substr(folder.size() + 1);
                const auto verdict = rules->match(inside, is_dir);
                if (verdict == app::IgnoreMatcher::Verdict::ignored) return true;
                if (verdict == app::IgnoreMatcher::Verdict::allowed) return false;
            }
            if (folder.empty()) return false;
            const auto up = folder.rfind('/');
            folder = up == std::string_view::npos ? std::string_view() : folder.substr(0, up);
        }
    }

private:
    // Reads a folder's rules on first use and keeps them for the walk, including the finding that
    // there are none. The reference stays valid as the cache grows, since std::map does not move
    // its entries.
    const std::optional<app::IgnoreMatcher>& rules_of(const std::string& folder) {
        auto found = cache_.find(folder);
        if (found != cache_.end()) return found->second;
        const fs::path at = folder.empty() ? root_ : root_ / folder;
        std::vector<fs::path> files;
        if (in_git_) {
            // Later lines win: the global file, then the repository's, then the folder's own.
            if (folder.empty() && excludes_) files.push_back(*excludes_);
            if (folder.empty()) files.push_back(root_ / ".git" / "info" / "exclude");
            files.push_back(at / ".gitignore");
        }
        // Read outside a repository too, and last, so that it can overrule the .gitignore beside
        // it.
        files.push_back(at / ".ignore");
        std::optional<app::IgnoreMatcher> rules;
        for (const auto& file : files) {
            auto text = app::read_regular_file(file, kProjectPassFileLimit);
            std::istringstream in(text ? *text : std::string());
            std::string line;
            for (std::size_t lines = 0; in && std::getline(in, line) && ++lines <= 100'000;) {
                // The matcher is made with the first line, so a folder without any rule line stays
                // empty and `ignored` moves on to its parent.
                if (!rules) rules.emplace();
                rules->add_line(line);
            }
        }
        return cache_.emplace(folder, std::move(rules)).first->second;
    }
    fs::path root_;
    bool in_git_ = false;
    std::optional<fs::path> excludes_;
    std::map<std::string, std::optional<app::IgnoreMatcher>> cache_;
};

std::optional<std::string> read_text_file(const fs::path& path) {
    // The limit is practically none: both callers compare the file's size with kProjectFileLimit
    // before they read.
    auto text = app::read_regular_file(path, std::numeric_limits<std::size_t>::max() / 2);
    if (!text || !app::is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

// Used to detect a language by a file's opening line, so a Windows line end is cut. Empty text has
// no line, whereas a leading line break gives an empty one.
std::optional<std::string> first_line(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::string line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

// True only when the server was busy and stopped within 10 s (on the manager's request clock).
bool wait_while_busy(const LspManager& manager, std::uint32_t id) {
    // A server that was idle from the start gives false, because asking it again would bring
    // nothing new.
    if (!server_is_busy(manager, id)) return false;
    const auto deadline = manager.request_now() + std::chrono::seconds(10);
    for (;;) {
        // Checked before each sleep of 50 ms, so a cancelled request is noticed about that
        // quickly.
        if (manager.request_now() >= deadline || request_cancelled()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!server_is_busy(manager, id)) return true;
    }
}

}  // namespace

// Finds the user's global ignore file as git would for this repository. The path is not tested for
// existence, and a variable that is set but empty counts as unset.
std::optional<fs::path> git_excludes_file(const fs::path& repository) {
    const char* home_value = std::getenv("HOME");
    const char* xdg_value = std::getenv("XDG_CONFIG_HOME");
    const std::optional<fs::path> home =
        home_value && *home_value ? std::optional<fs::path>(home_value) : std::nullopt;
    std::optional<fs::path> config_home;
    if (xdg_value && *xdg_value) {
        config_home = fs::path(xdg_value);
    } else if (home) {
        config_home = *home / ".config";
    }
    // git's order: the XDG file, ~/.gitconfig, the repository's own; the last setting wins.
    std::vector<fs::path> configs;
    if (config_home) configs.push_back(*config_home / "git" / "config");
    if (home) configs.push_back(*home / ".gitconfig");
    configs.push_back(repository / ".git" / "config");
    std::optional<std::string> set;
    for (const auto& config : configs)
        if (auto value = config_excludes_file(config)) set = std::move(value);
    // With no setting in any of the files, git's default applies, which is git/ignore in the
    // config home.
    if (!set) {
        if (!config_home) return std::nullopt;
        return *config_home / "git" / "ignore";
    }
    // A setting with an empty value means no global file and does not fall back to the default.
    if (set->empty()) return std::nullopt;
    if (set->starts_with("~/")) {
        if (!home) return std::nullopt;
        // Dropping both characters matters: joining a path that begins with '/' would replace the
        // home folder instead of extending it.
        return *home / set->substr(2);
    }
    const fs::path path(*set);
    return path.is_absolute() ? path : repository / path;
}

bool server_is_busy(const LspManager& manager, std::uint32_t id) {
    auto server = manager.server_by_id(id);
    if (!server) return false;
    // The status is read under the server's own mutex, as other threads may change it. The answer
    // can be out of date as soon as the lock is gone.
    std::lock_guard lock(server->mutex);
    return server->status == ServerStatus::busy;
}

// Looks for a hit with no word character on either side. For "foo" in "foobar foo" the hit at 0
// fails on the 'b' after it and the one at 7 succeeds. The neighbours are decoded as whole
// characters, so an accented letter is judged as a letter and not as a byte.
bool contains_whole_word(std::string_view text, std::string_view identifier) {
    // An empty identifier would be found at every place in the text.
    if (identifier.empty()) return false;
    for (std::size_t at = text.find(identifier); at != std::string_view::npos;
         at = text.find(identifier, at + 1)) {
        const std::size_t end = at + identifier.size();
        const bool before = at > 0 && is_word_character(decode_at(text, start_of_previous(text, at)));
        const bool after = end < text.size() && is_word_character(decode_at(text, end));
        if (!before && !after) return true;
    }
    return false;
}

// Walks the root and puts the cheap tests first: name and ignore rules, file type, size,
// extension; only what passes them is read. The paths come in the order of the walk, which the
// file system decides.
CandidateFiles candidate_files(const languages::LanguageRegistry& registry, const fs::path& root,
                               const std::set<std::string>& languages, const std::string& identifier) {
    CandidateFiles out;
    WalkRules rules(root);
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    // An error while stepping ends the walk, and the paths found so far are returned.
    for (; !ec && it != end; it.increment(ec)) {
        // A cancelled walk returns a partial list that is not marked as too long; the caller asks
        // about cancelling again before it uses the list.
        if (request_cancelled()) return {std::move(out.paths), false};
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        std::error_code status_error;
        // Looks at the entry itself, so a link to a folder is not a folder here and fails the
        // regular file test below.
        const auto status = it->symlink_status(status_error);
        if (status_error) continue;
        const bool is_dir = fs::is_directory(status);
        const std::string relative = path.lexically_relative(root).generic_string();
        if (name.starts_with('.') || rules.ignored(relative, is_dir)) {
            // Keeps the walk out of a hidden or ignored folder. Without it the files inside would
            // be tested one by one, and a rule of their own could let them in again.
            if (is_dir) it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status)) continue;  // links are not followed
        std::error_code size_error;
        const auto size = fs::file_size(path, size_error);
        if (size_error || size > kProjectFileLimit) continue;
        const auto dot = name.rfind('.');
        // A name with an extension is judged by it alone before the file is read, which spares
        // most foreign files. A name like "run" has none and has to wait for its first line.
        if (dot != std::string::npos && dot > 0 &&
            !languages.contains(registry.language_for_file(path, std::nullopt)))
            continue;
        auto text = read_text_file(path);
        if (!text) continue;
        const auto line = first_line(*text);
        if (!languages.contains(registry.language_for_file(
                path, line ? std::optional<std::string_view>(*line) : std::nullopt)))
            continue;
        if (!contains_whole_word(*text, identifier)) continue;
        // Tested before adding, so exactly kMaxCandidates files are not too many; the next match
        // is what sets the mark.
        if (out.paths.size() == kMaxCandidates) {
            out.too_many = true;
            break;
        }
        out.paths.push_back(path);
    }
    return out;
}

Result<PassOutcome> project_wide_pass(LspManager& manager, DocId doc, const DocumentServers& servers,
                                      const ServerHandle& handle, Position position,
                                      const ReferencesRequest& request, const ReferenceLocation& locate) {
    // `locate` takes the location out of an answer's item, which lets the same pass serve answers
    // of different shapes.
    auto paths_of = [&](const std::vector<json>& answer) {
        std::vector<json> locations;
        locations.reserve(answer.size());
        for (const auto& item : answer) locations.push_back(locate(item));
        return answer_file_paths(locations);
    };
    auto first = request();
    if (!first) return std::unexpected(first.error());
    // The order matters: waiting starts only when the first answer names no file. The request is
    // then repeated once.
    if (paths_of(*first).empty() && wait_while_busy(manager, handle.id)) {
        first = request();
        if (!first) return std::unexpected(first.error());
    }
    if (request_cancelled()) return std::unexpected(cancelled_failure());
    PassOutcome outcome{std::move(*first), std::nullopt, std::nullopt};
    const bool has_paths = !paths_of(outcome.first).empty();
    const bool is_busy = server_is_busy(manager, handle.id);
    // The reason given if the walk finds too many files. While the server is busy and has found
    // nothing, indexing explains the gap better, so it takes that place.
    IncompleteReason fallback = IncompleteReason::too_many_files;
    if (is_busy) {
        if (!has_paths) outcome.reason = IncompleteReason::indexing;
        fallback = has_paths ? IncompleteReason::too_many_files : IncompleteReason::indexing;
    }
    // LSP allows an object with `openClose` or a plain number, where 0 means no sync. A server
    // that does not take opened documents gets no second request, and the first answer stands
    // alone.
    const auto sync = handle.capabilities.is_object() ? handle.capabilities.find("textDocumentSync")
                                                      : handle.capabilities.end();
    const bool opens = sync != handle.capabilities.end() &&
                       ((sync->is_object() && sync->contains("openClose") && (*sync)["openClose"] == true) ||
                        (sync->is_number_integer() && sync->get<std::int64_t>() > 0));
    if (!opens) return outcome;
    auto document = manager.document_state(doc);
    if (!document) return outcome;
    const auto identifier = identifier_at(document->text, position);
    if (!identifier) return outcome;
    auto server = manager.server_by_id(handle.id);
    const auto registry = manager.language_registry();
    if (!server || !registry) return outcome;
    auto candidates =
        candidate_files(*registry, server->key.root,
                        std::set<std::string>(handle.languages.begin(), handle.languages.end()), *identifier);
    // The files collected up to the limit are still used; the reason only tells that there were
    // more.
    if (candidates.too_many) outcome.reason = fallback;
    const auto known = paths_of(outcome.first);
    std::set<fs::path> open_in_editor;
    for (const auto& registered : manager.documents()) open_in_editor.insert(registered.path);
    // Drops the document the search began in and the files the first answer already names, as
    // opening them would add nothing.
    std::erase_if(candidates.paths, [&](const fs::path& path) {
        return path == servers.path || std::ranges::find(known, path) != known.end();
    });
    if (candidates.paths.empty() || request_cancelled()) return outcome;
    std::vector<std::string> opened;
    bool skipped = false;
    for (const auto& path : candidates.paths) {
        // Leaves the loop instead of returning, because files lent so far still have to be taken
        // back below.
        if (request_cancelled()) break;
        std::error_code ec;
        const auto status = fs::symlink_status(path, ec);
        // Looks at the file afresh, since it may have changed after the walk. A file open in the
        // editor is left alone, so the copy on disk does not take its place.
        if (ec || open_in_editor.contains(path) || !fs::is_regular_file(status)) continue;
        const auto size = fs::file_size(path, ec);
        auto text = ec || size > kProjectFileLimit ? std::nullopt : read_text_file(path);
        if (!text) {
            // Too large by now, unreadable or not UTF-8: the search goes on without the file, and
            // the outcome can tell.
            skipped = true;
            continue;
        }
        const auto line = first_line(*text);
        const auto language =
            registry->language_for_file(path, line ? std::optional<std::string_view>(*line) : std::nullopt);
        // Another search may hold it open already, or the editor have opened it meanwhile.
        if (lend_document(*server, *handle.connection, path, language, std::move(*text)))
            opened.push_back(path_to_file_uri(path));
    }
    // An earlier reason is kept, so skipped files are named only when nothing else was wrong.
    if (skipped && !outcome.reason) outcome.reason = IncompleteReason::files_skipped;
    if (opened.empty()) return outcome;
    // Has to run while the files are lent. Its result is looked at only after they are taken back,
    // so a failure does not leave them open.
    auto second = request();
    // Left open, a file would stay in the server as this stale copy when the editor opens it later.
    return_documents(*server, *handle.connection, opened);
    if (second) {
        // Files in the second answer show that the server can resolve the symbol by now, so the
        // indexing reason goes; other reasons stay.
        if (!paths_of(*second).empty() && outcome.reason == IncompleteReason::indexing)
            outcome.reason.reset();
        outcome.second = std::move(*second);
    } else if (request_cancelled()) {
        // Only a cancelled request fails the pass here. On any other failure of the second request
        // the first answer is still returned, with `second` empty.
        return std::unexpected(second.error());
    }
    return outcome;
}

}  // namespace tarnwick::editor::lsp
