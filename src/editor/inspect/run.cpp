/*
 * Resolves a scope to files, pairs each file with the linters that apply, and inspects the pairs
 * on worker threads while events go to the sink. The calling thread collects the files and builds
 * the jobs; the workers then claim jobs through an atomic index and share one mutex for the
 * counters, the summary and the "file" events. "started" is sent before the workers exist and
 * "done" after they are joined, so neither needs that mutex. The decoder at the end builds the
 * scope from a command's JSON.
 */
#include "editor/inspect/run.h"
#include "core/expected.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

#include "core/editor_error.h"
#include "core/error_log.h"
#include "core/utf8.h"
#include "editor/lsp/commands.h"

namespace tarnwick::editor::inspect {

using nlohmann::ordered_json;

// Each inner pair begins with a string, so the braces make an object rather than an array, with
// its keys kept in this order.
ordered_json to_json(const InspectSummary& summary) {
    return {{"files", summary.files},
            {"problems", summary.problems},
            {"skipped", summary.skipped},
            {"failed", summary.failed},
            {"elapsedMs", summary.elapsed_ms}};
}

ordered_json to_json(const InspectionGroup& group) {
    // Made as an array from the start, so a group without diagnostics gives [] and not null.
    auto items = ordered_json::array();
    for (const auto& item : group.items) items.push_back(item);
    return {{"source", group.source}, {"items", std::move(items)}};
}

// Whole components are compared: "src/target/x" is excluded, "targets/x" is not. Folders above the
// root are not part of the relative path and so have no say.
bool excluded_by_default(const fs::path& relative) {
    for (const auto& part : relative)
        if (part == ".git" || part == "node_modules" || part == "target") return true;
    return false;
}

// `folder` is where to read, `relative` the same place as seen from the root; both grow together
// on the way down. After an error `out` may hold part of the walk, which the callers here discard.
Expected<void, EditorIoError> collect_inspect_files(const fs::path& folder, const fs::path& relative,
                                                    std::vector<fs::path>& out) {
    struct Entry {
        std::string name;
        bool folder = false, link = false;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return std::unexpected(editor_io_error_from_io(ec));
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const auto name = it->path().filename().string();
        // The paths end up in JSON events, which carry UTF-8 text, so other names are left out.
        if (!app::is_valid_utf8(name)) continue;
        std::error_code kind;
        // Does not follow links, so a link to a folder is seen as a link and cannot lead the walk
        // out of the root or round in a circle.
        const auto status = it->symlink_status(kind);
        if (kind) continue;
        entries.push_back({name, fs::is_directory(status), fs::is_symlink(status)});
    }
    // A failed increment also makes the iterator equal to end, so ec is what tells a broken
    // listing from a finished one.
    if (ec) return std::unexpected(editor_io_error_from_io(ec));
    std::ranges::sort(entries, {}, &Entry::name);
    for (const auto& entry : entries) {
        const auto path = relative / entry.name;
        if (excluded_by_default(path) || entry.link) continue;
        if (!entry.folder) {
            out.push_back(path);
            continue;
        }
        // One unreadable subfolder ends the whole walk with its error.
        if (auto walked = collect_inspect_files(folder / entry.name, path, out); !walked) return walked;
    }
    return {};
}

namespace {

// The kind decides which fields are filled: a path outside the root is given as it was asked for,
// a foreign root with its thread, and the rest with the joined path, where "/w" and "a/../b" show
// as "/w/b".
AppError inspect_file_error(const EditorIoError& error, const std::string& thread_id, const fs::path& root,
                            const fs::path& relative) {
    EditorError out{.kind = EditorErrorKind::editor_io, .message = error.message};
    const auto display = (root / relative).lexically_normal().string();
    switch (error.kind) {
        case IoErrorClass::not_found:
            out.kind = EditorErrorKind::editor_not_found;
            out.path = display;
            break;
        case IoErrorClass::path_outside_root:
            out.kind = EditorErrorKind::editor_outside_roots;
            out.path = relative.string();
            break;
        case IoErrorClass::root_foreign:
            out.kind = EditorErrorKind::editor_root_foreign;
            out.root = root.string();
            out.thread_id = thread_id;
            break;
        default:
            out.path = display;
            break;
    }
    return errors::editor_failure(std::move(out));
}

bool within(const fs::path& path, const fs::path& root) {
    const auto p = lsp::path_components(path), r = lsp::path_components(root);
    // "/a/b" holds "/a/b/c" but not "/a/bc". The size test must come first, because std::equal
    // reads as many components from p as r has.
    return r.size() <= p.size() && std::equal(r.begin(), r.end(), p.begin());
}

// Accepts a root or a folder below one, first as spelled and then with links resolved. If "/l" is
// a link to "/d" and is the root, "/d/x" passes only by the second test. When resolving fails, the
// spelling alone decides.
bool in_roots(const std::vector<fs::path>& roots, const fs::path& folder) {
    std::error_code ec;
    const auto canonical = fs::weakly_canonical(folder, ec);
    return std::ranges::any_of(roots, [&](const fs::path& root) {
        std::error_code rc;
        const auto canonical_root = fs::weakly_canonical(root, rc);
        return within(folder, root) || (!ec && !rc && within(canonical, canonical_root));
    });
}

// Clamps instead of wrapping: 4294967296 becomes 4294967295, not 0.
std::uint32_t saturated(std::uint64_t value) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Without a sink events are dropped, and a failed send is logged without ending the run.
void send(const InspectSink& sink, const ordered_json& event) {
    if (!sink) return;
    if (auto sent = sink(event); !sent)
        app::log_error("[inspect] an event could not be sent: " + sent.error());
}

}  // namespace

Result<std::vector<fs::path>> scope_files(const lsp::ThreadRootsProvider& roots, const std::string& thread_id,
                                          const InspectScope& scope) {
    // Without a provider there are no roots: a root scope then gives an empty list, while a file
    // or folder scope fails as a foreign root.
    const auto thread_roots = roots ? roots(thread_id) : std::vector<fs::path>{};
    std::vector<fs::path> files;
    if (scope.kind == InspectScope::Kind::root) {
        for (const auto& root : thread_roots) {
            std::vector<fs::path> relative;
            if (auto walked = collect_inspect_files(root, {}, relative); !walked)
                return std::unexpected(inspect_file_error(walked.error(), thread_id, root, {}));
            for (const auto& path : relative) files.push_back(root / path);
        }
        return files;
    }
    const fs::path root(scope.root);
    if (!in_roots(thread_roots, root))
        return std::unexpected(inspect_file_error(
            {scope.root + " is not a root of thread '" + thread_id + "'", IoErrorClass::root_foreign},
            thread_id, root, {}));
    auto resolved = lsp::join_in_root(root, scope.path);
    if (!resolved) return std::unexpected(resolved.error());
    const auto relative = resolved->lexically_relative(root);
    // For the root itself the relative path is ".", which would put a "./" into each collected
    // path; an empty path joins cleanly.
    const auto relative_part = relative == "." ? fs::path() : relative;
    std::error_code ec;
    const auto status = fs::symlink_status(*resolved, ec);
    // A missing file can show as an error code or only as a not_found status. The latter has no
    // code, so one is supplied and both end in the same error.
    if (ec || !fs::exists(status))
        return std::unexpected(inspect_file_error(
            editor_io_error_from_io(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)),
            thread_id, root, relative_part));
    // A link named as the scope is an error, whereas links met during a walk are passed over
    // silently.
    if (fs::is_symlink(status))
        return std::unexpected(inspect_file_error(
            {resolved->string() + " is neither a file nor a folder", IoErrorClass::not_found}, thread_id,
            root, relative_part));
    // What is on disk decides here, not scope.kind. The walk starts from relative_part, so a scope
    // inside "node_modules" still has each of its files excluded.
    if (fs::is_directory(status)) {
        std::vector<fs::path> found;
        if (auto walked = collect_inspect_files(*resolved, relative_part, found); !walked)
            return std::unexpected(inspect_file_error(walked.error(), thread_id, root, scope.path));
        for (const auto& path : found) files.push_back(root / path);
        return files;
    }
    // A file named directly is taken even when it lies below an excluded folder.
    files.push_back(root / relative_part);
    return files;
}

// Errors come from resolving the scope alone: a linter's failure is logged and may count in the
// summary, and a cancelled run returns success.
Result<void> run_inspection(const lsp::ThreadRootsProvider& roots,
                            const std::vector<std::shared_ptr<Linter>>& linters, std::uint32_t parallelism,
                            const std::string& thread_id, const InspectScope& scope,
                            const app::CancelToken& token, const InspectSink& sink) {
    // Taken before the files are collected, so the elapsed time includes the walk and the matching
    // of linters.
    const auto start = std::chrono::steady_clock::now();
    auto files = scope_files(roots, thread_id, scope);
    if (!files) return std::unexpected(files.error());

    struct Job {
        fs::path file;
        std::vector<std::shared_ptr<Linter>> linters;
    };
    std::vector<Job> jobs;
    for (const auto& file : *files) {
        if (token.cancelled()) return {};
        Job job{file, {}};
        for (const auto& linter : linters)
            if (linter->applies_to(thread_id, file)) job.linters.push_back(linter);
        if (!job.linters.empty()) jobs.push_back(std::move(job));
    }
    if (token.cancelled()) return {};
    const auto total = saturated(jobs.size());
    send(sink, {{"type", "started"}, {"total", total}});

    std::mutex progress;
    // With 10 files of which 7 have a linter, total is 7 and skipped is 3; skipped files get no
    // event of their own.
    InspectSummary summary{.skipped = saturated(files->size() - jobs.size())};
    std::uint32_t done = 0;
    std::atomic<std::size_t> next{0};
    // A limit of 8 with 3 jobs starts 3 workers. With no jobs one worker still starts, finds
    // nothing and leaves.
    const std::size_t workers =
        parallelism == 0 ? 1 : std::min<std::size_t>(parallelism, std::max<std::size_t>(jobs.size(), 1));

    const auto work = [&] {
        while (!token.cancelled()) {
            // Hands each index to exactly one worker; those past the end just tell a worker to
            // stop.
            const auto index = next.fetch_add(1);
            if (index >= jobs.size()) return;
            const auto& job = jobs[index];
            auto results = ordered_json::array();
            std::uint32_t problems = 0;
            for (const auto& linter : job.linters) {
                if (token.cancelled()) break;
                auto found = linter->inspect(thread_id, job.file, token);
                // The file's other linters still run. A cancelled inspection also comes back as an
                // error, which is not worth a log line.
                if (!found) {
                    if (!token.cancelled())
                        app::log_error("[inspect] " + linter->name() + " could not inspect " +
                                       job.file.string() + ": " + found.error().message());
                    continue;
                }
                // Added even without diagnostics, so an empty results array means that no linter
                // succeeded.
                InspectionGroup group{linter->name(), {}};
                for (const auto& diagnostic : *found) group.items.push_back(lsp::diagnostic_json(diagnostic));
                problems += saturated(found->size());
                results.push_back(to_json(group));
            }
            // Held through the send, so `done` reaches the sink as 1, 2, 3. Cancellation is
            // checked again under it, before the file is counted or sent.
            std::lock_guard lock(progress);
            if (token.cancelled()) return;
            ++done;
            // One success is enough: if one linter fails and another finds nothing, files rises by
            // one and failed stays as it was.
            if (!results.empty()) {
                ++summary.files;
                summary.problems = saturated(std::uint64_t(summary.problems) + problems);
            } else {
                ++summary.failed;
            }
            send(sink, {{"type", "file"},
                        {"file", {{"path", job.file.string()}, {"results", std::move(results)}}},
                        {"done", done},
                        {"total", total}});
        }
    };
    {
        // The jthreads join when this block ends, so the summary can be read below without the
        // mutex.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);
    }
    if (token.cancelled()) return {};
    const auto elapsed = std::chrono::steady_clock::now() - start;
    summary.elapsed_ms = saturated(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    send(sink, {{"type", "done"}, {"summary", to_json(summary)}});
    return {};
}

}  // namespace tarnwick::editor::inspect

namespace tarnwick::app {

Result<editor::inspect::InspectScope> ArgDecoder<editor::inspect::InspectScope>::decode(
    const nlohmann::json& value, std::string_view label) {
    using editor::inspect::InspectScope;
    if (!value.is_object())
        return std::unexpected(
            errors::editor_value_invalid(invalid_type(value, "internally tagged enum InspectScope")));
    auto kind = value.find("kind");
    if (kind == value.end())
        return std::unexpected(errors::editor_value_invalid(std::string("missing field `kind`")));
    if (!kind->is_string())
        return std::unexpected(
            errors::editor_value_invalid(invalid_type(*kind, "internally tagged enum InspectScope")));
    const auto tag = kind->get<std::string>();
    // Returns before `root` and `path` are looked at, so a root scope may carry them without
    // effect.
    if (tag == "root") return InspectScope{InspectScope::Kind::root, {}, {}};
    if (tag != "file" && tag != "folder")
        return std::unexpected(errors::editor_value_invalid("unknown variant `" + tag +
                                                            "`, expected one of `file`, `folder`, `root`"));
    InspectScope scope{tag == "file" ? InspectScope::Kind::file : InspectScope::Kind::folder, {}, {}};
    // The pairs hold pointers into scope, so writing through slot fills the scope itself. `root`
    // comes first and is the one reported when both are missing.
    for (auto [key, slot] : {std::pair{"root", &scope.root}, std::pair{"path", &scope.path}}) {
        auto member = value.find(key);
        if (member == value.end())
            return std::unexpected(errors::editor_value_invalid("missing field `" + std::string(key) + "`"));
        auto text = ArgDecoder<std::string>::decode(*member, label);
        if (!text) return std::unexpected(errors::editor_value_invalid(text.error()));
        *slot = std::move(*text);
    }
    return scope;
}

}  // namespace tarnwick::app
