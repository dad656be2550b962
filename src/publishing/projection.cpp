/*
 * Turns the Markdown documents under `specs/` at one commit into records that carry an identifier,
 * the parsed criteria and a hash. A path is judged by `spec_id_from_path` before git is asked for
 * its content; the text then comes through `BlobReader::read` and goes to `project_document`. The
 * state kept between reads is a running git and the bytes of its output not yet taken, so the
 * whole answer to one name must be consumed before the next name is written. A listing stops at
 * its first failed read, while a lookup of one document gives none for a failure and an absence
 * alike.
 */
#include "publishing/projection.h"

#include <unistd.h>

#include <charconv>

#include "core/digest.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "core/utf8.h"
#include "git/runner.h"

namespace tarnwick::publishing {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text without its leading Unicode white space.
std::string_view trim_start(std::string_view text) {
    while (!text.empty()) {
        const auto unit = app::decode_utf8(text);
        // Bytes that do not decode end the trimming and stay in the text, so the loop steps only
        // by the length of a character it has recognised.
        if (!unit.valid || !app::is_unicode_whitespace(unit.code_point)) break;
        text.remove_prefix(unit.length);
    }
    return text;
}

// The digits of an opening "**CA-<digits>**", or none.
std::optional<std::string_view> bold_identifier_digits(std::string_view text) {
    constexpr std::string_view open = "**CA-";
    if (!text.starts_with(open)) return std::nullopt;
    std::size_t end = open.size();
    while (end < text.size() && is_digit(text[end])) ++end;
    // At least one digit and the closing stars are required: "**CA-12** x" gives "12", while
    // "**CA-**" and "**CA-12a**" give none.
    if (end == open.size() || text.substr(end, 2) != "**") return std::nullopt;
    return text.substr(open.size(), end - open.size());
}

// The criterion's identifier when the line opens one.
std::optional<std::string> opening_identifier(std::string_view line) {
    line = trim_start(line);
    if (!line.starts_with("- ")) return std::nullopt;
    auto digits = bold_identifier_digits(trim_start(line.substr(2)));
    if (!digits) return std::nullopt;
    // The digits are carried over as text, so "CA-007" and "CA-7" stay two different identifiers.
    return "CA-" + std::string(*digits);
}

// The first part of an opening line's text: prefix, bold identifier and leading dashes taken off.
std::string opening_text(std::string_view line, std::string_view id) {
    line = trim_start(line);
    while (line.starts_with("- ")) line.remove_prefix(2);
    line = trim_start(line);
    // Built from the identifier found on this same line, so the match is exact. "- **CA-7** —
    // Saves the file" loses its "- ", then "**CA-7**", then the dash, and ends as "Saves the
    // file".
    const std::string bold = "**" + std::string(id) + "**";
    while (line.starts_with(bold)) line.remove_prefix(bold.size());
    line = trim_start(line);
    // Only dashes that touch each other are taken off, since no white space is skipped between
    // rounds. The hyphen is one byte, the en and em dash are three bytes each in UTF-8.
    for (;;) {
        if (line.starts_with('-')) {
            line.remove_prefix(1);
        } else if (line.starts_with("\xE2\x80\x93") || line.starts_with("\xE2\x80\x94")) {
            line.remove_prefix(3);
        } else {
            break;
        }
    }
    return std::string(app::trim_unicode_space(line));
}

}  // namespace

std::string candidate_spec_id(std::string_view path) {
    std::string normal(path);
    for (char& c : normal)
        if (c == '\\') c = '/';
    std::string_view name = normal;
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string candidate;
    std::size_t pieces = 0;
    // Copies up to three pieces and puts back the dashes between them. "SPEC-GIT-004-move.md"
    // gives "SPEC-GIT-004" and drops the rest; in "SPEC-GIT-004.md" the third piece is "004.md",
    // which is why the ending is cut after the loop.
    for (std::size_t at = 0; pieces < 3; ++pieces) {
        const auto dash = name.find('-', at);
        if (pieces > 0) candidate.push_back('-');
        candidate.append(name.substr(at, dash == std::string_view::npos ? dash : dash - at));
        if (dash == std::string_view::npos) break;
        at = dash + 1;
    }
    while (candidate.ends_with(".md")) candidate.resize(candidate.size() - 3);
    return candidate;
}

std::optional<std::string> spec_id_from_path(std::string_view path) {
    std::string normal(path);
    for (char& c : normal)
        if (c == '\\') c = '/';
    std::string_view rest = normal;
    if (!rest.starts_with("specs/")) return std::nullopt;
    rest.remove_prefix(6);
    // A document directly under `specs/` has no identifier; it must lie in at least one folder
    // below it.
    if (rest.find('/') == std::string_view::npos) return std::nullopt;
    // A folder named `contracts` excludes its documents at whatever depth it stands: the first
    // test catches it right under `specs/`, the second further down.
    if (rest.starts_with("contracts/") || rest.find("/contracts/") != std::string_view::npos)
        return std::nullopt;
    const std::string_view name = rest.substr(rest.rfind('/') + 1);
    if (name.size() < 3 || !name.ends_with(".md")) return std::nullopt;
    std::string candidate = candidate_spec_id(normal);
    std::string_view tail = candidate;
    if (!tail.starts_with("SPEC-")) return std::nullopt;
    tail.remove_prefix(5);
    const auto dash = tail.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view domain = tail.substr(0, dash), number = tail.substr(dash + 1);
    if (domain.empty() || number.empty()) return std::nullopt;
    // The number is checked character by character and never converted, so leading zeros survive
    // and its length cannot overflow anything. "004" passes, "000" and "4a" do not.
    bool nonzero = false;
    for (char c : number) {
        if (!is_digit(c)) return std::nullopt;
        nonzero |= c != '0';
    }
    if (!nonzero) return std::nullopt;
    return candidate;
}

std::vector<SpecCriterion> parse_spec_criteria(std::string_view text) {
    std::vector<SpecCriterion> out;
    std::optional<SpecCriterion> pending;
    std::vector<std::string> parts;
    // Closes the open criterion, if there is one. Moving the value out leaves the optional
    // engaged, so the reset is what marks that none is open, and clearing `parts` keeps this text
    // out of the next criterion.
    const auto finish = [&] {
        if (!pending) return;
        pending->text = app::joined(parts, " ");
        out.push_back(std::move(*pending));
        pending.reset();
        parts.clear();
    };
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // Tested before the continuation rule, and with leading white space ignored, so an
        // indented "- **CA-2**" starts a criterion of its own instead of becoming text of the one
        // above.
        if (auto id = opening_identifier(line)) {
            finish();
            pending = SpecCriterion{*id, {}};
            // An empty first part is left out; otherwise a criterion whose text begins on the next
            // line would start with the joining space.
            if (auto first = opening_text(line, *id); !first.empty()) parts.push_back(std::move(first));
            continue;
        }
        if (!pending) continue;
        const auto trimmed = app::trim_unicode_space(line);
        // A continuation has to begin with a space; a blank line, a tab or unindented text ends
        // the criterion. "- **CA-1** Saves" followed by "  the file" becomes "Saves the file".
        // Testing `trimmed` first also keeps `front()` off an empty line.
        if (!trimmed.empty() && line.front() == ' ') {
            parts.emplace_back(trimmed);
        } else {
            finish();
        }
    }
    // The last criterion has no later line to close it when the document ends with its text.
    finish();
    return out;
}

ProjectedSpecification project_document(std::string path, std::string id, std::string commit,
                                        std::string_view text) {
    auto criteria = parse_spec_criteria(text);
    // Must come before the return, which moves `criteria` away. Path, identifier and commit do not
    // enter the hash, so a document with unchanged text keeps its hash from commit to commit.
    auto hash = app::sha256_hex(stellwort::specification_projection_text(text, criteria));
    return {std::move(path), std::move(id), std::move(commit), std::move(hash), std::move(criteria)};
}

// ---- git cat-file --batch ----

struct BlobReader::Batch {
    platform::Process process;
    std::string buffer;  // read from stdout, not yet taken

    // More output into the buffer; false at its end or on a failed read.
    bool fill() {
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(process.stdout_pipe().get(), chunk, sizeof chunk);
            if (got > 0) {
                buffer.append(chunk, static_cast<std::size_t>(got));
                return true;
            }
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
    }
    std::optional<std::string> line() {
        // `searched` remembers how far the buffer was already scanned, so after a refill only the
        // new bytes are looked at.
        for (std::size_t searched = 0;;) {
            if (const auto end = buffer.find('\n', searched); end != std::string::npos) {
                std::string out = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return out;
            }
            searched = buffer.size();
            if (!fill()) return std::nullopt;
        }
    }
    std::optional<std::string> bytes(std::size_t count) {
        // One read may bring more than was asked for; the surplus stays in the buffer for the next
        // call, and content split over several reads is gathered here.
        while (buffer.size() < count)
            if (!fill()) return std::nullopt;
        std::string out = buffer.substr(0, count);
        buffer.erase(0, count);
        return out;
    }
};

BlobReader::BlobReader(fs::path folder) : folder_(std::move(folder)) {}

BlobReader::~BlobReader() {
    // No batch exists when nothing was read through one, or when the last such read broke off.
    if (!batch_) return;
    // End of input ends git; its answer is not waited on beyond that.
    batch_->process.stdin_pipe().reset();
    ignore_failure(batch_->process.wait(), "git's answer is no longer wanted; waiting reaps it");
}

Result<std::optional<std::string>> BlobReader::read(std::string_view commit, std::string_view path) {
    const std::string name = std::string(commit) + ":" + std::string(path);
    constexpr std::string_view what = "reading the specification from the commit";
    // The batch reads one name a line; a name with a line end goes through a git of its own.
    if (name.find('\n') != std::string::npos || name.find('\r') != std::string::npos) {
        auto command = git::git_command_args(folder_, {"cat-file", "blob", name});
        auto run = git::run_git_process(command);
        if (!run)
            return std::unexpected(
                errors::git_error("could not run git (" + std::string(what) + "): " + run.error().message()));
        // Git ran but refused the name, which counts as absent; only a git that could not be run
        // is an error here.
        if (!run->status.success()) return std::optional<std::string>();
        return std::optional<std::string>(app::to_valid_utf8(run->out));
    }
    // After a broken exchange the position in git's output is unknown, so the batch is dropped and
    // the next read starts a new one.
    const auto broken = [&](std::string why) {
        batch_.reset();
        return std::unexpected(errors::git_error(std::string(what) + ": " + why));
    };
    if (!batch_) {
        auto options = git::spawn_options(git::git_command_args(folder_, {"cat-file", "--batch"}));
        options.in = platform::Stdio::pipe;
        options.err = platform::Stdio::null;
        auto process = platform::spawn_process(options);
        if (!process)
            return std::unexpected(errors::git_error("could not run git (" + std::string(what) +
                                                     "): " + process.error().message()));
        batch_ = std::make_unique<Batch>(Batch{std::move(*process), {}});
    }
    // One name is written and its answer read before another is sent, so answers need no matching
    // to names.
    if (!platform::write_all_to_pipe(batch_->process.stdin_pipe().get(), name + "\n"))
        return broken("git cat-file stopped taking names");
    auto header = batch_->line();
    if (!header) return broken("git cat-file ended before it answered");
    // This answer repeats the name, which may hold spaces, so it has to be recognised before the
    // header is split. No content follows it, and the batch stays usable.
    if (header->ends_with(" missing") || header->ends_with(" ambiguous")) return std::optional<std::string>();
    // "<object> <type> <size>"
    const auto last = header->rfind(' ');
    const auto first = header->find(' ');
    // Two separate spaces are needed to have three fields. A header ending in "blob 12" gives the
    // type "blob" and the size 12, after which 13 bytes are taken.
    if (first == std::string::npos || last == first) return broken("git cat-file answered " + *header);
    const std::string type = header->substr(first + 1, last - first - 1);
    std::size_t size = 0;
    const char* digits = header->data() + last + 1;
    const auto [end, ec] = std::from_chars(digits, header->data() + header->size(), size);
    if (ec != std::errc{} || end != header->data() + header->size())
        return broken("git cat-file answered " + *header);
    auto content = batch_->bytes(size + 1);  // the object and its line end
    if (!content) return broken("git cat-file ended inside an object");
    // The type is judged only after the content was taken: left in the buffer, the body of a tree
    // would be read as the header of the next answer.
    if (type != "blob") return std::optional<std::string>();
    content->pop_back();
    return std::optional<std::string>(app::to_valid_utf8(*content));
}

std::optional<ProjectedSpecification> read_specification_at_commit(BlobReader& reader,
                                                                   std::string_view commit,
                                                                   std::string_view path) {
    auto id = spec_id_from_path(path);
    if (!id) return std::nullopt;
    auto text = reader.read(commit, path);
    // A failed read and a missing blob end the same way here; a caller that must tell them apart
    // has to use `BlobReader::read` itself.
    if (!text || !*text) return std::nullopt;
    return project_document(std::string(path), std::move(*id), std::string(commit), **text);
}

std::optional<ProjectedSpecification> read_specification_at_commit(const fs::path& folder,
                                                                   std::string_view commit,
                                                                   std::string_view path) {
    if (!spec_id_from_path(path)) return std::nullopt;
    // This reader's git lives for this one call. For several documents, the overload that takes a
    // reader lets them share one.
    BlobReader reader(folder);
    return read_specification_at_commit(reader, commit, path);
}

Result<std::vector<ProjectedSpecification>> list_specifications_at_commit(const fs::path& folder,
                                                                          std::string_view commit) {
    // The commit stands before the "--" in the arguments below, where git would still take a name
    // with a leading dash for an option.
    if (git::looks_like_option(commit))
        return std::unexpected(
            errors::git_error("listing the specifications: '" + std::string(commit) + "' is not a commit"));
    // With `-z` git ends each path with a NUL and does not quote unusual names, so the paths can
    // be handed back to it byte for byte. A commit without `specs` gives an empty list, not an
    // error.
    auto listing = TRY(
        git::run_git_args(folder, {"ls-tree", "-r", "--name-only", "-z", std::string(commit), "--", "specs"},
                          "listing the specifications"));
    std::vector<ProjectedSpecification> out;
    BlobReader reader(folder);
    std::string_view rest = listing;
    while (!rest.empty()) {
        const auto nul = rest.find('\0');
        const std::string path(rest.substr(0, nul));
        rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
        if (path.empty()) continue;
        auto id = spec_id_from_path(path);
        if (!id) continue;
        auto text = TRY(reader.read(commit, path));
        // Git has just listed this path, so its absence fails the whole call instead of returning
        // a list that is silently one document short.
        if (!text)
            return std::unexpected(errors::git_error("reading the specification from the commit: " +
                                                     std::string(commit) + ":" + path + " is not there"));
        out.push_back(project_document(path, std::move(*id), std::string(commit), *text));
    }
    return out;
}

}  // namespace tarnwick::publishing
