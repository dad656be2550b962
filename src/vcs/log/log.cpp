/*
 * Reads the commit log a LogQuery asks for. read_commit_log collects the tips and reference
 * labels, puts one of four commit sources behind log_Source (a listed range, PathHistoryWalk, a
 * libgit2 walk for shallow repositories, or RevListStream), and pulls ids until the source ends or
 * the limit is met. An id is looked up, filtered by date, merges, author and text, and made into a
 * LogCommit. Where the date and merge filters or the path walk hide commits, parents are replaced
 * by the nearest shown ancestors, which keeps the graph joined.
 */
#include "vcs/log/log.h"

#include <git2.h>
#include <re2/re2.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/utf8.h"
#include "vcs/history/revisions.h"
#include "vcs/log/commit_graph.h"

namespace tarnwick::vcs {
namespace {

struct log_CommitFree {
    void operator()(git_commit* c) const { git_commit_free(c); }
};
using log_CommitPtr = std::unique_ptr<git_commit, log_CommitFree>;

struct log_OidHash {
    // An object id is itself a hash, so its first bytes are spread well enough to serve as the
    // bucket hash; memcpy avoids an unaligned read.
    std::size_t operator()(const git_oid& id) const {
        std::size_t h;
        std::memcpy(&h, id.id, sizeof h);
        return h;
    }
};
struct log_OidEq {
    bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b); }
};
using log_OidSet = std::unordered_set<git_oid, log_OidHash, log_OidEq>;

AppError log_failure(std::string message, VcsErrorKind kind = VcsErrorKind::Failed) {
    return vcs_error(std::move(message), kind);
}

std::string log_lower_ascii(std::string_view text) {
    std::string out(text);
    // The cast matters: tolower on a negative char is undefined.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The id git gives to a tree without entries. It is parsed once, at first use, and the static is
// initialised safely when threads meet here.
const git_oid& log_empty_tree_id() {
    static const git_oid id = [] {
        git_oid out;
        git_oid_fromstr(&out, "4b825dc642cb6eb9a060e54bf8d69288fbee4904");
        return out;
    }();
    return id;
}

bool log_odb_holds(git_odb* odb, const git_oid& id) {
    // Git knows the empty tree even where no such object is stored, so it counts as held without
    // asking the database.
    return git_oid_equal(&id, &log_empty_tree_id()) || git_odb_exists(odb, &id) != 0;
}

// The commit is owned by the returned pointer; a missing or unreadable object is an error here, so
// callers that tolerate gaps ask log_odb_holds first.
Result<log_CommitPtr> log_lookup_commit(git_repository* repo, const git_oid& id) {
    git_commit* commit = nullptr;
    if (git_commit_lookup(&commit, repo, &id) != 0) return std::unexpected(reader_error());
    return log_CommitPtr(commit);
}

// ---- commit sources ----

// The next commit id of a source, none at its end.
using log_Source = std::function<Result<std::optional<git_oid>>()>;

// `git rev-list` read as it prints, stopped early when the log has enough. Tips go on standard
// input, so thousands of references never meet an argument-length limit.
class RevListStream {
public:
    // The log often stops reading before git has finished, for instance at its limit, so a child
    // still running is ended here.
    ~RevListStream() { stop(); }

    Result<void> start(const fs::path& cwd, std::vector<std::string> args, std::string input) {
        // Kept for finish(), which names the command when git fails.
        args_ = args;
        auto options = git_spawn_options(cwd, args);
        if (!options) return std::unexpected(options.error());
        options->in = platform::Stdio::pipe;
        auto process = platform::spawn_process(*options);
        if (!process) return std::unexpected(from_system_error(process.error()));
        process_ = std::move(*process);
        // Written from its own thread: with many tips git could block on a full output pipe while
        // this side blocks on a full input pipe. The lambda owns the pipe's end, so it is closed
        // when the thread is done, and that is how git learns its input has ended.
        writer_ = std::jthread([fd = std::move(process_->stdin_pipe()), input = std::move(input)]() mutable {
            platform::write_all_to_pipe(fd.get(), input);  // false: git stopped reading
        });
        // Standard error is drained at the same time as the output, since git would stall if that
        // pipe filled up.
        errors_ = std::jthread([this] {
            char block[4096];
            for (;;) {
                ssize_t n = ::read(process_->stderr_pipe().get(), block, sizeof block);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                // Past about 64 KiB the text is read and thrown away: reading has to go on, but
                // the error message needs no more.
                if (err_.size() < 65536) err_.append(block, static_cast<std::size_t>(n));
            }
        });
        return {};
    }

    // The next line, none at the end of the output.
    Result<std::optional<std::string>> next_line() {
        for (;;) {
            // Lines are cut from the buffer by moving pos_, so a block full of ids costs no erase
            // for each line.
            auto end = buffer_.find('\n', pos_);
            if (end != std::string::npos) {
                std::string line = buffer_.substr(pos_, end - pos_);
                pos_ = end + 1;
                return std::optional<std::string>(std::move(line));
            }
            // Only a partial line is left, and it moves to the front before more is read behind
            // it.
            buffer_.erase(0, pos_);
            pos_ = 0;
            if (eof_) {
                // At the end of the output the child's exit status decides between a plain end and
                // an error, so a git that fails halfway is not taken for a short log.
                if (buffer_.empty()) return finish();
                // Output that does not end in a newline still yields its last line; the next call
                // then reaches finish().
                std::string line = std::move(buffer_);
                buffer_.clear();
                return std::optional<std::string>(std::move(line));
            }
            char block[65536];
            ssize_t n = ::read(process_->stdout_pipe().get(), block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A read error ends the output like a real end does; the loop turns once more to
                // hand out what is buffered.
                eof_ = true;
                continue;
            }
            buffer_.append(block, static_cast<std::size_t>(n));
        }
    }

private:
    Result<std::optional<std::string>> finish() {
        // Reaps git, then joins both threads. err_ is written by the errors_ thread, so it can be
        // read only after that join.
        auto status = process_->wait();
        if (writer_.joinable()) writer_.join();
        if (errors_.joinable()) errors_.join();
        // Tells the destructor that nothing is left to kill or join.
        finished_ = true;
        if (!status) return std::unexpected(from_system_error(status.error()));
        if (status->code != 0) return std::unexpected(classify_git_failure(args_, err_, {}, status->code));
        return std::optional<std::string>();
    }

    void stop() {
        if (!process_ || finished_) return;
        // The kill must come before the joins: it closes git's ends of the pipes, which releases a
        // writer or reader thread blocked on them.
        process_->kill_group();
        ignore_failure(process_->wait(), "the child was killed; waiting reaps it");
        if (writer_.joinable()) writer_.join();
        if (errors_.joinable()) errors_.join();
    }

    std::vector<std::string> args_;
    std::optional<platform::Process> process_;
    std::jthread writer_, errors_;
    std::string buffer_, err_;
    // Where the unread part of buffer_ begins.
    std::size_t pos_ = 0;
    bool eof_ = false;
    bool finished_ = false;
};

Result<git_oid> log_parse_id_line(std::string_view line) {
    git_oid id;
    std::string text = app::trimmed_unicode(line);
    // git_oid_fromstrn also takes abbreviated ids and fills them up with zeros, so the length is
    // checked to demand all 40 digits.
    if (git_oid_fromstrn(&id, text.data(), text.size()) != 0 || text.size() != GIT_OID_HEXSZ)
        return std::unexpected(log_failure("git: not an object id: " + app::to_valid_utf8(text)));
    return id;
}

// ---- the path history walk ----

class PathHistoryWalk {
public:
    // Walks the commits that changed the entry at `path`, newest first, in the manner of git's
    // history simplification. Tips go in through enqueue, then next() is called until it gives
    // none. The repository is borrowed and must outlive the walk.
    PathHistoryWalk(git_repository* repo, std::string path, bool first_parent)
        : repo_(repo), path_(std::move(path)), first_parent_(first_parent) {
        git_repository_odb(&odb_, repo_);
    }
    ~PathHistoryWalk() { git_odb_free(odb_); }

    Result<void> enqueue(const git_oid& id) {
        // A commit reached through several children is queued once.
        if (!seen_.insert(id).second) return {};
        // A commit that is not in the object database is passed over without an error.
        if (!log_odb_holds(odb_, id)) return {};
        auto commit = log_lookup_commit(repo_, id);
        if (!commit) return std::unexpected(commit.error());
        // Commits of equal time leave the queue in the order they came: the first gets sequence
        // -2, the next -3, and the greater one is on top.
        queue_.push(
            {static_cast<std::int64_t>(git_commit_time(commit->get())), -counter_ - 2, oid_hex(id), id});
        ++counter_;
        return {};
    }

    // Pops the newest queued commit and decides it. A commit with the same entry as a parent is
    // not shown and only that parent is queued, which drops its other branches; otherwise all its
    // candidates are queued.
    Result<std::optional<git_oid>> next() {
        while (!queue_.empty()) {
            const git_oid id = queue_.top().id;
            queue_.pop();
            auto decided = decide(id);
            if (!decided) return std::unexpected(decided.error());
            if (decided->follow) {
                if (auto queued = enqueue(*decided->follow); !queued) return std::unexpected(queued.error());
                continue;
            }
            for (const auto& candidate : decided->candidates)
                if (auto queued = enqueue(candidate); !queued) return std::unexpected(queued.error());
            if (decided->shown) return std::optional<git_oid>(id);
        }
        return std::optional<git_oid>();
    }

    // A shown commit's parents as the path's history sees them: each parent replaced by the nearest
    // ancestor this walk shows, so the graph joins the shown commits as git's parent rewriting does.
    Result<std::vector<git_oid>> shown_parents(const git_oid& id) {
        auto decided = decide(id);
        if (!decided) return std::unexpected(decided.error());
        std::vector<git_oid> result;
        for (const auto& candidate : decided->candidates) {
            auto resolved = nearest_shown(candidate);
            if (!resolved) return std::unexpected(resolved.error());
            // Two parents that lead to the same shown ancestor give one edge, not two. A parent
            // with no shown ancestor gives none.
            if (*resolved && std::none_of(result.begin(), result.end(),
                                          [&](const git_oid& r) { return git_oid_equal(&r, &**resolved); }))
                result.push_back(**resolved);
        }
        return result;
    }

private:
    struct Item {
        std::int64_t time;
        std::int64_t sequence;
        std::string hex;
        git_oid id;
        // priority_queue keeps the greatest item on top, so the later commit time wins and the
        // sequence settles ties.
        bool operator<(const Item& other) const {
            if (time != other.time) return time < other.time;
            if (sequence != other.sequence) return sequence < other.sequence;
            return hex < other.hex;
        }
    };

    // What the walk does with one commit. `shown` stays false whenever `follow` is set.
    struct Decision {
        std::vector<git_oid> candidates;
        // A parent holding the same entry: the walk goes through it instead of showing the commit.
        std::optional<git_oid> follow;
        // True when the commit differs from its candidates at the path and is therefore listed.
        bool shown = false;
    };

    // Decided once per commit: the walk, the shown parents and the nearest-shown lookups ask again.
    Result<Decision> decide(const git_oid& id) {
        // Only successful decisions are stored, so a failed lookup is tried again on the next
        // request.
        if (auto known = decisions_.find(id); known != decisions_.end()) return known->second;
        auto decided = decide_now(id);
        if (decided) decisions_.emplace(id, *decided);
        return decided;
    }

    // Compares the commit's entry at the path with that of its parents, in parent order; the first
    // parent with an equal entry is followed.
    Result<Decision> decide_now(const git_oid& id) {
        auto commit = log_lookup_commit(repo_, id);
        if (!commit) return std::unexpected(commit.error());
        Decision decision;
        for (unsigned k = 0, n = git_commit_parentcount(commit->get()); k < n; ++k) {
            const git_oid* parent = git_commit_parent_id(commit->get(), k);
            // A parent outside the database is left out, so a commit whose parents are all absent
            // is treated like a root.
            if (!parent || !log_odb_holds(odb_, *parent)) continue;
            decision.candidates.push_back(*parent);
            if (first_parent_) break;
        }
        auto own = entry_at_path(id);
        if (!own) return std::unexpected(own.error());
        for (const auto& candidate : decision.candidates) {
            auto theirs = entry_at_path(candidate);
            if (!theirs) return std::unexpected(theirs.error());
            // Absent on both sides counts as equal: a commit that does not touch the path is
            // passed through even where the path does not exist yet.
            if ((!*own && !*theirs) || (*own && *theirs && git_oid_equal(&**own, &**theirs))) {
                decision.follow = candidate;
                return decision;
            }
        }
        // Without candidates the commit is shown only if it holds the path: a root that adds the
        // file is listed, a root without it is not. A commit that deletes the file has a candidate
        // with a different entry and is listed.
        decision.shown = !(decision.candidates.empty() && !*own);
        return decision;
    }

    // Goes down the chain of followed parents until a shown commit. With C following B and B
    // following A, where A is shown, the answer for all three is A.
    Result<std::optional<git_oid>> nearest_shown(git_oid id) {
        std::vector<git_oid> passed;
        std::optional<git_oid> answer;
        for (;;) {
            if (auto known = nearest_.find(id); known != nearest_.end()) {
                answer = known->second;
                break;
            }
            auto decided = decide(id);
            if (!decided) return std::unexpected(decided.error());
            passed.push_back(id);
            if (decided->shown) {
                answer = id;
                break;
            }
            // Neither shown nor followed means a root without the path, so the answer stays empty.
            if (!decided->follow) break;
            id = *decided->follow;
        }
        // The answer is stored for the whole chain just passed, so long unchanged stretches are
        // not walked again for another child.
        for (const auto& p : passed) nearest_.emplace(p, answer);
        return answer;
    }

    // The id of the blob or tree at the path in this commit, or none where the path is absent. A
    // folder's tree id changes with anything beneath it, so folders work as files do.
    Result<std::optional<git_oid>> entry_at_path(const git_oid& id) {
        if (auto cached = cache_.find(id); cached != cache_.end()) return cached->second;
        auto commit = log_lookup_commit(repo_, id);
        if (!commit) return std::unexpected(commit.error());
        git_tree* tree = nullptr;
        if (git_commit_tree(&tree, commit->get()) != 0) return std::unexpected(reader_error());
        git_tree_entry* entry = nullptr;
        const int rc = git_tree_entry_bypath(&entry, tree, path_.c_str());
        std::optional<git_oid> answer;
        if (rc == 0) {
            // The id is copied out because the entry owns the memory behind the pointer and is
            // freed next.
            answer = *git_tree_entry_id(entry);
            git_tree_entry_free(entry);
        }
        git_tree_free(tree);
        // "Not found" is a valid answer and is cached; any other code is a failure and is not.
        if (rc != 0 && rc != GIT_ENOTFOUND) return std::unexpected(reader_error());
        cache_.emplace(id, answer);
        return answer;
    }

    git_repository* repo_;
    git_odb* odb_ = nullptr;
    std::string path_;
    bool first_parent_;
    std::priority_queue<Item> queue_;
    log_OidSet seen_;
    // The first map holds entries at the path by commit, the second the nearest shown ancestor; an
    // empty value in either is a stored answer, not a gap.
    std::unordered_map<git_oid, std::optional<git_oid>, log_OidHash, log_OidEq> cache_;
    std::unordered_map<git_oid, std::optional<git_oid>, log_OidHash, log_OidEq> nearest_;
    std::unordered_map<git_oid, Decision, log_OidHash, log_OidEq> decisions_;
    std::int64_t counter_ = 0;
};

// ---- filters ----

std::int64_t log_saturating_seconds(double ms, bool round_up) {
    // NaN has no place on the time line and converts to an undefined integer, so it becomes 0.
    if (std::isnan(ms)) return 0;
    // 1500 ms gives 1 rounded down and 2 rounded up.
    const double seconds = round_up ? std::ceil(ms / 1000.0) : std::floor(ms / 1000.0);
    // The constant is 2 to the 63rd, the first double above the range; converting a value outside
    // the range would be undefined, so it is held at the limits.
    if (seconds >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (seconds <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(seconds);
}

bool log_all_hex(std::string_view text) {
    // True for empty text as well; log_text_search asks for four characters itself.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The first line that is not blank, trimmed: "\n  Fix parser\r\n\nbody" gives "Fix parser", and a
// message of white space gives an empty summary.
std::string log_summary_of(std::string_view message) {
    std::size_t start = 0;
    while (start <= message.size()) {
        auto end = message.find('\n', start);
        if (end == std::string_view::npos) end = message.size();
        auto line = message.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        auto text = app::trim_unicode_space(line);
        if (!text.empty()) return std::string(text);
        // After the last line this becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return {};
}

std::string log_trim_end(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// The labels of a commit, such as "HEAD", "main" or "tag: v1", and the commits from which an
// unrestricted log starts.
struct log_Decorations {
    std::unordered_map<git_oid, std::vector<std::string>, log_OidHash, log_OidEq> by_id;
    std::vector<git_oid> tips;
};

// The decoration table and, when `want_tips`, HEAD with every local and remote-tracking branch.
Result<log_Decorations> log_read_references(git_repository* repo, bool want_tips) {
    log_Decorations out;
    log_OidSet tip_set;
    auto add_tip = [&](const git_oid& id) {
        // Several branches often stand on one commit; it becomes a tip once, at its first place in
        // the order.
        if (tip_set.insert(id).second) out.tips.push_back(id);
    };
    git_object* head = nullptr;
    // HEAD may not resolve, as in a repository without commits; that only leaves out its label and
    // tip.
    if (git_revparse_single(&head, repo, "HEAD") == 0) {
        git_object* peeled = nullptr;
        if (git_object_peel(&peeled, head, GIT_OBJECT_COMMIT) == 0) {
            const git_oid id = *git_object_id(peeled);
            // HEAD is added before the references are read, so it comes first among its commit's
            // labels.
            out.by_id[id].push_back("HEAD");
            if (want_tips) add_tip(id);
            git_object_free(peeled);
        }
        git_object_free(head);
    }
    git_odb* odb = nullptr;
    if (git_repository_odb(&odb, repo) != 0) return std::unexpected(reader_error());
    // Frees the database handle on each way out, including the error return below.
    std::unique_ptr<git_odb, void (*)(git_odb*)> odb_owned(odb, git_odb_free);
    git_reference_iterator* refs = nullptr;
    if (git_reference_iterator_new(&refs, repo) != 0) return std::unexpected(reader_error());
    for (;;) {
        git_reference* ref = nullptr;
        const int rc = git_reference_next(&ref, refs);
        if (rc == GIT_ITEROVER) break;
        if (rc != 0) continue;
        // The name is copied now because the reference that owns it is freed before the name is
        // used.
        const std::string name = app::to_valid_utf8(git_reference_name(ref));
        // The object's header tells a commit without inflating it; only a tag is read and peeled.
        // A direct reference already holds its target: resolving it would look it up again.
        git_oid id;
        // A null target marks a symbolic reference, which has to be resolved to a direct one
        // first.
        if (const git_oid* target = git_reference_target(ref)) {
            id = *target;
            git_reference_free(ref);
        } else {
            git_reference* direct = nullptr;
            const bool resolved = git_reference_resolve(&direct, ref) == 0;
            git_reference_free(ref);
            // A symbolic reference that points at nothing is skipped and does not fail the log.
            if (!resolved) continue;
            id = *git_reference_target(direct);
            git_reference_free(direct);
        }
        std::size_t size = 0;
        git_object_t type = GIT_OBJECT_INVALID;
        // A reference whose object is not in the database is passed over.
        if (git_odb_read_header(&size, &type, odb, &id) != 0) continue;
        if (type == GIT_OBJECT_TAG) {
            git_object* tag = nullptr;
            if (git_object_lookup(&tag, repo, &id, GIT_OBJECT_TAG) != 0) continue;
            git_object* target = nullptr;
            // Peeling to any type goes through nested tags to the first object that is no tag, so
            // the label lands on the commit and not on the tag object.
            const bool peeled = git_object_peel(&target, tag, GIT_OBJECT_ANY) == 0;
            git_object_free(tag);
            if (!peeled) continue;
            id = *git_object_id(target);
            type = git_object_type(target);
            git_object_free(target);
        }
        const bool is_commit = type == GIT_OBJECT_COMMIT;
        std::optional<std::string> text;
        if (name.starts_with("refs/heads/")) {
            // 11 is the length of "refs/heads/"; the 13 and 10 below cut their prefixes in the
            // same way.
            text = name.substr(11);
            if (want_tips && is_commit) add_tip(id);
        } else if (name.starts_with("refs/remotes/")) {
            // The pointer "refs/remotes/origin/HEAD" gets no label, since it only repeats a
            // branch. The size test spares "refs/remotes/HEAD", 17 characters long, which is
            // labelled "HEAD". Either way the commit may still become a tip.
            if (!(name.size() > 17 && name.ends_with("/HEAD"))) text = name.substr(13);
            if (want_tips && is_commit) add_tip(id);
        } else if (name.starts_with("refs/tags/")) {
            // Tags only decorate: they add no tip, so a commit reached from a tag alone is absent
            // from an unrestricted log.
            text = "tag: " + name.substr(10);
        }
        if (text) out.by_id[id].push_back(std::move(*text));
    }
    git_reference_iterator_free(refs);
    return out;
}

bool log_is_shallow(const RepoHandle& repo) {
    std::error_code ec;
    const fs::path file = repo.common_dir / "shallow";
    // An empty file counts as not shallow. The error_code overloads keep a missing file from
    // throwing.
    return fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    // Invalid bytes are repaired before ICU sees them, and the root locale keeps the result the
    // same on every machine, for example for the Turkish i. Needles and the texts they are sought
    // in must both pass through here to compare equal.
    const std::string valid = app::to_valid_utf8(text);
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(valid);
    wide.toLower(icu::Locale::getRoot());
    std::string out;
    wide.toUTF8String(out);
    return out;
}

namespace {

// The query's text with white space trimmed, or none when it holds nothing else.
std::optional<std::string> log_trimmed_field(const std::optional<std::string>& field) {
    if (field && !app::trimmed_unicode(*field).empty()) return app::trimmed_unicode(*field);
    return std::nullopt;
}

// The branches asked for: the one branch, then the list's; white space alone is none.
std::vector<std::string> log_branch_names(const LogQuery& query) {
    // The same branch may be named twice here; log_tips drops the repeat once the names are
    // commits.
    std::vector<std::string> names;
    if (auto branch = log_trimmed_field(query.branch)) names.push_back(*branch);
    for (const auto& name : query.branches)
        if (!app::trimmed_unicode(name).empty()) names.push_back(app::trimmed_unicode(name));
    return names;
}

// The authors asked for, lower-cased: the one author, then the list's.
std::vector<std::string> log_author_needles(const LogQuery& query) {
    // Blank names are left out because an empty needle is found in every string and would let all
    // authors through.
    std::vector<std::string> needles;
    if (auto author = log_trimmed_field(query.author)) needles.push_back(unicode_lower(*author));
    for (const auto& name : query.authors)
        if (!app::trimmed_unicode(name).empty()) needles.push_back(unicode_lower(app::trimmed_unicode(name)));
    return needles;
}

// The commits of the branches asked for, each once, or every tip when none is asked for.
Result<std::vector<git_oid>> log_tips(const Reader& reader, const std::vector<std::string>& branch_names,
                                      const std::vector<git_oid>& all_tips) {
    // The caller's HEAD-first order is kept, and those tips are already free of duplicates.
    if (branch_names.empty()) return all_tips;
    std::vector<git_oid> tips;
    log_OidSet seen;
    for (const auto& name : branch_names) {
        auto id = resolve_commit_id(reader, name);
        // One name that does not resolve fails the whole log, so a misspelt branch is not silently
        // missing from the result.
        if (!id) return std::unexpected(id.error());
        const git_oid commit_id = *id;
        if (seen.insert(commit_id).second) tips.push_back(commit_id);
    }
    return tips;
}

// The pattern of a regular-expression search of the messages.
Result<std::unique_ptr<RE2>> log_text_pattern(const std::string& text, bool match_case) {
    RE2::Options options;
    options.set_case_sensitive(match_case);
    // The error is returned to the caller below, so RE2 need not print it as well.
    options.set_log_errors(false);
    // Bounds the memory of one compiled pattern to 64 MiB.
    options.set_max_mem(64 << 20);
    // Multi-line: ^ and $ match at every line. Perl's classes and \b stay available.
    options.set_posix_syntax(true);
    // RE2 consults this setting and the two after it only in POSIX syntax; without that, ^ and $
    // would match just at the ends of the message.
    options.set_one_line(false);
    options.set_perl_classes(true);
    options.set_word_boundary(true);
    auto pattern = std::make_unique<RE2>(text, options);
    if (!pattern->ok())
        return std::unexpected(
            log_failure("invalid regular expression: " + pattern->error(), VcsErrorKind::InvalidInput));
    return pattern;
}

// The commits of a revision range as `git rev-list --topo-order` lists them (below the path when one
// is given); a token that starts with '-' is no range.
Result<std::vector<git_oid>> log_range_ids(const RepoHandle& repo, const std::string& range,
                                           const std::optional<std::string>& rel_path) {
    // --end-of-options keeps git from reading a later token as an option, in addition to the
    // refusal of a leading '-' below.
    std::vector<std::string> args{"rev-list", "--topo-order", "--end-of-options"};
    std::string_view rest = range;
    while (!rest.empty()) {
        // The text is split at white space, so "main..topic ^old" becomes two arguments; no
        // quoting is understood.
        auto start = rest.find_first_not_of(" \t\r\n\f\v");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        auto end = rest.find_first_of(" \t\r\n\f\v");
        auto token = rest.substr(0, end);
        if (token.starts_with('-'))
            return std::unexpected(
                log_failure("invalid revision range '" + range + "'", VcsErrorKind::InvalidInput));
        args.emplace_back(token);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (rel_path) {
        // Separates the path from the revisions, so a file named like a branch is not taken for
        // one.
        args.push_back("--");
        args.push_back(*rel_path);
    }
    // The whole list is read before the log begins, unlike the tips' stream, so the cost grows
    // with the range and not with the limit.
    auto output = run_git_strict(repo.root, args);
    if (!output) return std::unexpected(output.error());
    const std::string out = app::to_valid_utf8(output->out);
    std::vector<git_oid> listed;
    std::size_t start = 0;
    while (start < out.size()) {
        auto end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.pop_back();
        // Blank lines are no ids and would fail the parse.
        if (app::trimmed_unicode(line).empty()) continue;
        auto id = log_parse_id_line(line);
        if (!id) return std::unexpected(id.error());
        listed.push_back(*id);
    }
    return listed;
}

// What rev-list reads on its standard input: the tips no other tip reaches (those add no commit, and
// leaving them out keeps git from walking down to them), one a line.
std::string log_stream_input(const RepoHandle& repo, const std::vector<git_oid>& tips) {
    std::vector<Sha1Bytes> raw;
    for (const auto& tip : tips) {
        Sha1Bytes bytes;
        std::memcpy(bytes.data(), tip.id, bytes.size());
        raw.push_back(bytes);
    }
    // Only a saving: when the commit-graph file cannot be used nothing is marked as reached and
    // all tips are written, which gives the same commits.
    const auto reached = tips_reached_by_others(repo.common_dir / "objects", raw);
    std::string input;
    for (std::size_t i = 0; i < tips.size(); ++i)
        if (!reached[i]) input += oid_hex(tips[i]) + "\n";
    return input;
}

// The commits the date and merge filters hide, and how their parents are walked through.
struct log_Rewrite {
    // Everything here is borrowed from read_commit_log and must not outlive it.
    git_repository* git;
    git_odb* odb;
    const LogQuery& query;
    // Both bounds are in seconds of commit time: a commit at `since` is still shown, one at
    // `until` is not.
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
};

// The nearest shown ancestors through hidden commits.
Result<std::vector<git_oid>> log_visible_parents(const log_Rewrite& rewrite,
                                                 const std::vector<git_oid>& parents) {
    const auto& [git, odb, query, since, until] = rewrite;
    // Pushed in reverse so that the first parent is on top and the result keeps the parent order.
    std::vector<git_oid> stack(parents.rbegin(), parents.rend());
    log_OidSet seen;
    std::vector<git_oid> result;
    int visits = 0;
    while (!stack.empty()) {
        const git_oid id = stack.back();
        stack.pop_back();
        if (!seen.insert(id).second) continue;
        // Parents missing from the database, as at a shallow boundary, give no edge.
        if (!log_odb_holds(odb, id)) continue;
        // Limits the work for one commit where a filter hides a long stretch; ancestors beyond
        // 4096 visits are left out of its parents.
        if (++visits > 4096) break;
        auto commit = log_lookup_commit(git, id);
        if (!commit) return std::unexpected(commit.error());
        const auto t = static_cast<std::int64_t>(git_commit_time(commit->get()));
        const unsigned count = git_commit_parentcount(commit->get());
        // Too old: the commit is no parent, and nothing behind it is searched.
        if (since && t < *since) continue;
        // A hidden commit is replaced by its own parents. If merge M of P1 and P2 is hidden, a
        // child of M gets P1 and P2 as parents.
        if ((until && t >= *until) || (query.no_merges && count >= 2)) {
            std::vector<git_oid> next;
            for (unsigned k = 0; k < count; ++k) {
                next.push_back(*git_commit_parent_id(commit->get(), k));
                // The detour follows first parents when the log does, so no edge leads into a
                // branch the log leaves out.
                if (query.first_parent) break;
            }
            stack.insert(stack.end(), next.rbegin(), next.rend());
            continue;
        }
        if (std::none_of(result.begin(), result.end(),
                         [&](const git_oid& r) { return git_oid_equal(&r, &id); }))
            result.push_back(id);
    }
    return result;
}

// The message search: a regular expression, or a needle (lower-cased unless the case counts) that
// an id of four or more hex digits also meets by its prefix.
struct log_TextSearch {
    // None means no search, and then every commit matches.
    std::optional<std::string> text;
    // Set for a regular expression only; when it is set, the needle is not used.
    std::unique_ptr<RE2> pattern;
    std::string needle;
    bool id_needle = false;
    bool match_case = false;
};

Result<log_TextSearch> log_text_search(const LogQuery& query, const std::optional<std::string>& text) {
    log_TextSearch search{.text = text, .match_case = query.text_match_case};
    if (text) {
        if (query.text_regex) {
            // A pattern that does not compile ends the log as invalid input before a commit is
            // read.
            auto made = log_text_pattern(*text, query.text_match_case);
            if (!made) return std::unexpected(made.error());
            search.pattern = std::move(*made);
        } else {
            // The needle is folded once here; log_text_matches folds each message in the same way.
            search.needle = query.text_match_case ? *text : unicode_lower(*text);
        }
    }
    // Text such as "beef" is sought both as an id prefix and as a word in messages; three digits
    // or fewer are sought in messages only.
    search.id_needle = text && !query.text_regex && text->size() >= 4 && log_all_hex(*text);
    return search;
}

// Whether the commit's message (or its id) meets the search; no text meets every commit.
bool log_text_matches(const log_TextSearch& search, const std::string& message, const std::string& hex) {
    // A partial match: the pattern may hit anywhere in the message unless it anchors itself.
    if (search.pattern) return RE2::PartialMatch(message, *search.pattern);
    if (!search.text) return true;
    // Ids are printed in lower case, so the prefix is lowered even when the search minds the case
    // of messages.
    if (search.id_needle && hex.starts_with(log_lower_ascii(*search.text))) return true;
    const std::string haystack = search.match_case ? message : unicode_lower(message);
    return haystack.find(search.needle) != std::string::npos;
}

// The path's folder relative to the repository, or none for the whole of it.
Result<std::optional<std::string>> log_relative_path(const RepoHandle& repo, const LogQuery& query) {
    if (!query.path) return std::optional<std::string>();
    auto rel = repo_relative(repo, fs::path(*query.path));
    if (!rel) return std::unexpected(rel.error());
    // The repository's own folder comes out as "" or "." and counts as no path, so the ordinary
    // sources serve it instead of the path walk.
    if (!rel->empty() && *rel != ".") return std::optional<std::string>(*rel);
    return std::optional<std::string>();
}

// rev-list's arguments for the tips it reads on its standard input. Without a filter every listed
// commit is shown: git skips and stops by itself, and the skipped commits are never read here.
std::vector<std::string> log_stream_args(const LogQuery& query, bool unfiltered) {
    std::vector<std::string> args{"rev-list", query.order == LogOrder::date ? "--date-order" : "--topo-order",
                                  "--stdin"};
    // Inserted after "rev-list" and the order, ahead of --stdin.
    if (query.first_parent) args.insert(args.begin() + 2, "--first-parent");
    if (unfiltered) {
        // With filters neither number may go to git, which would count commits the filters drop
        // later. A limit of 0 means no limit and is left out, because --max-count=0 would list
        // nothing.
        if (query.skip > 0) args.push_back("--skip=" + std::to_string(query.skip));
        if (query.limit > 0) args.push_back("--max-count=" + std::to_string(query.limit));
    }
    return args;
}

// The commit's parents (the first alone when the query follows first parents).
std::vector<git_oid> log_parents(git_commit* c, bool first_parent) {
    const unsigned count = git_commit_parentcount(c);
    std::vector<git_oid> parents;
    for (unsigned k = 0; k < count; ++k) {
        // The id is copied, since libgit2's pointer lives only as long as the commit.
        parents.push_back(*git_commit_parent_id(c, k));
        if (first_parent) break;
    }
    return parents;
}

// The log's entry of a shown commit.
LogCommit log_record(const git_oid& id, const std::string& hex, const std::vector<git_oid>& parents,
                     const std::string& name, const std::string& email, const git_signature* author,
                     const std::string& message, std::int64_t commit_time, const log_Decorations& refs) {
    LogCommit record;
    record.id = hex;
    record.short_id = hex.substr(0, 8);
    for (const auto& parent : parents) record.parents.push_back(oid_hex(parent));
    record.author = name;
    record.email = email;
    // This is the author's time; the committer's, which the date filters use, goes into
    // commit_time_ms. They differ after a rebase, for example.
    record.time_ms = static_cast<double>(author->when.time) * 1000.0;
    record.summary = log_summary_of(message);
    record.message = log_trim_end(message);
    if (auto found = refs.by_id.find(id); found != refs.by_id.end()) record.refs = found->second;
    record.commit_time_ms = static_cast<double>(commit_time) * 1000.0;
    return record;
}

// Whether an author's name or address holds one of the lower-cased needles (none asks for no author).
bool log_author_matches(const std::vector<std::string>& needles, const std::string& name,
                        const std::string& email) {
    // One matching needle is enough, in the name or in the address. The needles come lower-cased
    // from log_author_needles, so only the commit's side is folded here.
    if (needles.empty()) return true;
    const std::string lname = unicode_lower(name), lemail = unicode_lower(email);
    return std::any_of(needles.begin(), needles.end(), [&](const std::string& n) {
        return lname.find(n) != std::string::npos || lemail.find(n) != std::string::npos;
    });
}

}  // namespace

// Reads settings first, then picks the source, then filters in one loop. An invalid branch, path
// or pattern therefore fails before the walk starts. The source, walkers and commits all use
// `git`, which belongs to `reader`, so the reader is declared first and released last.
Result<std::vector<LogCommit>> read_commit_log(const RepoHandle& repo, const LogQuery& query) {
    auto reader = repo.open_reader();
    git_repository* git = reader.get();

    const std::optional<std::string> range = log_trimmed_field(query.range);
    const std::optional<std::string> text = log_trimmed_field(query.text);
    const std::vector<std::string> branch_names = log_branch_names(query);

    // Tips and decorations.
    auto refs = log_read_references(git, !range && branch_names.empty());
    if (!refs) return std::unexpected(refs.error());
    std::vector<git_oid> tips;
    if (!range) {
        auto found = log_tips(reader, branch_names, refs->tips);
        if (!found) return std::unexpected(found.error());
        tips = std::move(*found);
        // No tips, as in a repository without commits, is an empty log and not an error.
        if (tips.empty()) return std::vector<LogCommit>{};
    }

    auto relative = log_relative_path(repo, query);
    if (!relative) return std::unexpected(relative.error());
    const std::optional<std::string> rel_path = std::move(*relative);

    const std::vector<std::string> needles = log_author_needles(query);
    auto search = log_text_search(query, text);
    if (!search) return std::unexpected(search.error());

    // The commit source.
    bool unfiltered_source = false;
    // The lambdas assigned to it capture the locals below by reference, so it must not leave this
    // function.
    log_Source source;
    RevListStream stream;
    std::optional<PathHistoryWalk> path_walk;
    std::vector<git_oid> listed;
    std::size_t listed_at = 0;
    git_revwalk* walk = nullptr;
    struct WalkFree {
        // A reference to the pointer, not its value: the walk is created later, in one branch
        // only, and is freed on whichever return follows. Freeing a null walk does nothing.
        git_revwalk*& walk;
        ~WalkFree() { git_revwalk_free(walk); }
    } walk_free{walk};
    // A range wins over the other sources, and its path is applied by git. path_walk then stays
    // empty, so the parents are not rewritten for the path.
    if (range) {
        auto ids = log_range_ids(repo, *range, rel_path);
        if (!ids) return std::unexpected(ids.error());
        listed = std::move(*ids);
        source = [&]() -> Result<std::optional<git_oid>> {
            if (listed_at == listed.size()) return std::optional<git_oid>();
            return std::optional<git_oid>(listed[listed_at++]);
        };
    } else if (rel_path) {
        path_walk.emplace(git, *rel_path, query.first_parent);
        // All tips are queued before the first next(), so the newest commit over all branches
        // comes out first.
        for (const auto& tip : tips)
            if (auto queued = path_walk->enqueue(tip); !queued) return std::unexpected(queued.error());
        source = [&] { return path_walk->next(); };
    } else if (log_is_shallow(repo)) {
        if (git_revwalk_new(&walk, git) != 0) return std::unexpected(reader_error());
        // Commits come out by commit time, newest first.
        git_revwalk_sorting(walk, GIT_SORT_TIME);
        if (query.first_parent) git_revwalk_simplify_first_parent(walk);
        for (const auto& tip : tips)
            if (git_revwalk_push(walk, &tip) != 0) return std::unexpected(reader_error());
        source = [&]() -> Result<std::optional<git_oid>> {
            git_oid id;
            const int rc = git_revwalk_next(&id, walk);
            if (rc == GIT_ITEROVER) return std::optional<git_oid>();
            if (rc != 0) return std::unexpected(reader_error());
            return std::optional<git_oid>(id);
        };
    } else {
        // True when no filter of the loop below can drop a commit. With skip 200 and limit 100 git
        // then prints just 100 ids, and the 200 before them are not looked up.
        unfiltered_source =
            needles.empty() && !text && !query.since_ms && !query.until_ms && !query.no_merges;
        const auto args = log_stream_args(query, unfiltered_source);
        if (auto started = stream.start(repo.root, args, log_stream_input(repo, tips)); !started)
            return std::unexpected(started.error());
        source = [&]() -> Result<std::optional<git_oid>> {
            for (;;) {
                auto line = stream.next_line();
                if (!line) return std::unexpected(line.error());
                if (!*line) return std::optional<git_oid>();
                // Blank lines are skipped, as an empty text would fail to parse as an id.
                if (app::trimmed_unicode(**line).empty()) continue;
                auto id = log_parse_id_line(**line);
                if (!id) return std::unexpected(id.error());
                return std::optional<git_oid>(*id);
            }
        };
    }

    // Commit times are whole seconds. A `since` of 1500 ms becomes 1 and keeps a commit at second
    // 1; an `until` of 1500 ms becomes 2, which also keeps second 1 and hides second 2.
    const std::optional<std::int64_t> since =
        query.since_ms ? std::optional(log_saturating_seconds(*query.since_ms, false)) : std::nullopt;
    const std::optional<std::int64_t> until =
        query.until_ms ? std::optional(log_saturating_seconds(*query.until_ms, true)) : std::nullopt;
    // Stopping early needs a source that runs roughly from new to old. In topological order a
    // whole old branch can come before newer commits of another, so there the walk goes on to its
    // end.
    const bool early_stop = !range && (rel_path || query.order == LogOrder::date);
    const bool rewrite = since || until || query.no_merges;

    git_odb* odb = nullptr;
    if (git_repository_odb(&odb, git) != 0) return std::unexpected(reader_error());
    std::unique_ptr<git_odb, void (*)(git_odb*)> odb_owned(odb, git_odb_free);

    const log_Rewrite hidden{git, odb, query, since, until};

    std::vector<LogCommit> answer;
    // Where the loop filters, it also skips, counting only commits that passed the filters.
    std::uint32_t to_skip = unfiltered_source ? 0 : query.skip;
    int old_run = 0;
    for (;;) {
        auto item = source();
        if (!item) return std::unexpected(item.error());
        if (!*item) break;
        const git_oid id = **item;
        auto commit = log_lookup_commit(git, id);
        if (!commit) return std::unexpected(commit.error());
        git_commit* c = commit->get();
        const unsigned count = git_commit_parentcount(c);
        std::vector<git_oid> parents = log_parents(c, query.first_parent);
        // The path walk's view replaces the real parents, which may be commits that never touch
        // the path.
        if (path_walk) {
            auto shown = path_walk->shown_parents(id);
            if (!shown) return std::unexpected(shown.error());
            parents = std::move(*shown);
        }
        const auto t = static_cast<std::int64_t>(git_commit_time(c));
        if (rewrite) {
            if (since && t < *since) {
                ++old_run;
                // Clocks differ, so one old commit proves little: the walk ends only after 64 in a
                // row, and a newer one in between starts the count again.
                if (early_stop && old_run >= 64) break;
                continue;
            }
            old_run = 0;
            // A commit hidden here is still bridged: log_visible_parents passes through it when a
            // shown child is recorded.
            if ((query.no_merges && count >= 2) || (until && t >= *until)) continue;
            // Starts from the parents as the path walk left them, so both kinds of hidden commits
            // are passed over.
            auto shown = log_visible_parents(hidden, parents);
            if (!shown) return std::unexpected(shown.error());
            parents = std::move(*shown);
        }
        const git_signature* author = git_commit_author(c);
        if (!author) return std::unexpected(reader_error());
        const std::string name = app::trimmed_unicode(app::to_valid_utf8(author->name ? author->name : ""));
        const std::string email =
            app::trimmed_unicode(app::to_valid_utf8(author->email ? author->email : ""));
        // The author and text filters only drop commits. They rewrite no parents, so a shown
        // commit may name a parent that is not in the answer.
        if (!log_author_matches(needles, name, email)) continue;
        // The message is read after the author test, which spares folding the text of commits that
        // are dropped anyway.
        const char* raw_message = git_commit_message_raw(c);
        const std::string message = app::to_valid_utf8(raw_message ? raw_message : "");
        const std::string hex = oid_hex(id);
        if (!log_text_matches(*search, message, hex)) continue;
        // Skipping comes after all filters, so a page begins at the same match however many
        // commits were filtered out before it.
        if (to_skip > 0) {
            --to_skip;
            continue;
        }
        answer.push_back(log_record(id, hex, parents, name, email, author, message, t, *refs));
        // A limit of 0 reads to the end of the source. Leaving early is fine for the stream: its
        // destructor ends the git that is still printing.
        if (query.limit != 0 && answer.size() >= query.limit) break;
    }
    return answer;
}

}  // namespace tarnwick::vcs
